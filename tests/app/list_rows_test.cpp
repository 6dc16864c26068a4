// Rows of the list area as a user and a screen reader meet them: days and dates in Paris time with
// a fixed "now", row buttons in the context menu, assistive names and actions, the notices column
// and the next-page row, over the demo mailbox and an account on the loopback Gmail server.
#include "app/MenuWatch.h"
#include "list/ConversationListArea.h"
#include "list/ConversationListView.h"
#include "notices/MailboxNotices.h"
#include "store/DomainLogo.h"
#include "store/Mailbox.h"
#include "store/StoreFixture.h"
#include "support/TestServer.h"

#include <functional>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// One zone for both sides: at() builds the mail dates in it and Area hands it to the list, so day
// breaks do not depend on the machine's own zone.
const QTimeZone paris("Europe/Paris");

QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), paris);
}

// The id names the thread; add() derives the message id and subject from it, so "t2" gives message
// "m-t2" with subject "Objet t2". Without a date the message keeps what Mail gives it.
struct Row {
    const char* id;
    std::optional<QDateTime> date;
    bool unread = false;
};

// Puts one message in one thread, so a row of the list stands for one message and the tests can
// check its labels under "m-" and the row's id.
void add(GmailMailbox& gmail, const Row& row)
{
    QStringList labels{"INBOX"};
    if (row.unread)
        labels << "UNREAD";
    Mail mail = Mail(QString("m-%1").arg(row.id)).thread(row.id).labels(labels).from("Alice <alice@exemple.fr>")
                    .subject(QString("Objet %1").arg(row.id));
    if (row.date)
        mail = mail.date(*row.date);
    gmail.add(mail);
}

// Stores an account with the given rights, then waits for the store to start. Callers add their
// mail first. A failed ASSERT here returns from this helper, not from the test that called it.
void open(StoreFixture& f, bool send = true, bool modify = true)
{
    f.storeAccount(send, modify);
    test::waitFor(f.store->start());
    ASSERT_TRUE(f.store->connected());
}

// A list area on screen with its zone and clock fixed. Declare it after the StoreFixture whose
// store it is given, so that it is destroyed first.
struct Area {
    ConversationListArea area;

    explicit Area(Mailbox& store, QSize size = {900, 700}) : area(store)
    {
        area.setTimeZone(paris);
        // Set before show(), so the first layout already uses this "now". A message dated 10:00
        // that day is later than the clock but still falls on today.
        area.setClock([] { return at(2026, 12, 16, 9, 30); });
        area.resize(size);
        area.show();
        // EXPECT rather than ASSERT: a constructor cannot hold the return statement that ASSERT
        // expands to.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        settle();
    }
    // The condition never holds, so this handles events until the limit of 30 runs out.
    void settle() { spinUntil([] { return false; }, 30); }
    ConversationListView* view() const { return area.view(); }
    // Qt keeps the interface in its accessibility cache; callers must not delete it.
    QAccessibleInterface* list() const { return QAccessible::queryAccessibleInterface(area.view()); }
    // The assistive item of row `row`.
    QAccessibleInterface* item(int row) const
    {
        // The local variable hides the method of the same name, hence this->.
        QAccessibleInterface* list = this->list();
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            // Children with another role are passed over without being counted, since row-- runs
            // after the role has matched. For row 1 the first list item takes the count to 0 and
            // the second is returned; with too few items the result is null.
            if (child && child->role() == QAccessible::ListItem && row-- == 0)
                return child;
        }
        return nullptr;
    }
    int rowIndex(const QString& id) const { return area.conversations()->rowOf(id); }
};

}  // namespace

TEST(ListRows, DaysAndDatesInParisTimeWithAFixedNow)
{
    StoreFixture f;
    // Newest first once listed. 00:30 in Paris on 16 December is still 15 December in UTC. (Gmail
    // dates every message; undated rows are the model's own test.)
    const Row rows[] = {
        {"t9", at(2026, 12, 16, 10)},
        {"t8", at(2026, 12, 16, 0, 30)},
        {"t7", at(2026, 12, 15, 23, 50)},
        {"t6", at(2026, 3, 2, 8)},
        {"t5", at(2025, 11, 5, 8)},
    };
    for (const Row& row : rows)
        add(f.gmail, row);
    open(f);
    Area a(*f.store);
    ASSERT_EQ(a.area.conversations()->rowCount(), 5);
    // A gap of 10 marks the first row of a day. "t8" shares 16 December with "t9", so it has no
    // gap and no date of its own, though its status still names the day.
    struct Expected {
        const char* id;
        bool showsDate;
        int gapAbove;  // points between this row and the one before
        const char* status;
    } expected[] = {
        {"t9", true, 0, "Lu, 16 décembre"},
        {"t8", false, 0, "Lu, 16 décembre"},
        {"t7", true, 10, "Lu, 15 décembre"},
        {"t6", true, 10, "Lu, 2 mars"},
        {"t5", true, 10, "Lu, 5 novembre 2025"},
    };
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.id);
        const int row = a.rowIndex(e.id);
        EXPECT_EQ(row, i);
        EXPECT_EQ(a.area.conversations()->rowData(row).showsDate, e.showsDate);
        if (row > 0) {
            // QRect::bottom() is the last line inside the rectangle, hence the extra 1: a 30-point
            // row at 100 has bottom 129, and a next row at 130 gives 130 - 129 - 1 = 0.
            EXPECT_EQ(a.view()->rowRect(row).top() - a.view()->rowRect(row - 1).bottom() - 1, e.gapAbove);
        }
        QAccessibleInterface* item = a.item(row);
        ASSERT_NE(item, nullptr);
        // The name carries the status too: not every screen reader reads the value.
        EXPECT_EQ(item->text(QAccessible::Name), QString("Alice, Objet %1, ").arg(e.id) + QString::fromUtf8(e.status));
        EXPECT_EQ(item->text(QAccessible::Value), QString::fromUtf8(e.status));
    }
    // The shown texts: day and short month, the year only before this year.
    const auto dateText = [&](const char* id) {
        // Looks the row up again at each call, so the same lambda also reads the texts after the
        // clock has moved.
        return a.area.conversations()->index(a.rowIndex(id)).data(MailboxRowsModel::DateTextRole).toString();
    };
    EXPECT_EQ(dateText("t9"), QString::fromUtf8("16 déc."));
    // Empty because "t9" just above already shows this day.
    EXPECT_EQ(dateText("t8"), QString());
    EXPECT_EQ(dateText("t5"), QString::fromUtf8("5 nov. 2025"));
    // A new year makes this year's dates last year's.
    a.area.setClock([] { return at(2027, 1, 1, 0, 5); });
    // With "now" in 2027 the year appears on a date of 2026; the status of "t9" below gains it as
    // well, without reloading the mail.
    EXPECT_EQ(dateText("t6"), QString::fromUtf8("2 mars 2026"));
    EXPECT_EQ(a.item(a.rowIndex("t9"))->text(QAccessible::Value), QString::fromUtf8("Lu, 16 décembre 2026"));
}

// Two unread rows, "t2" first as the newer. The first is changed through assistive actions and the
// second through the menu, and both results are checked in the list and in the labels on the
// server.
TEST(ListRows, AssistiveActionsAndTheContextMenuActThroughTheStore)
{
    StoreFixture f;
    add(f.gmail, {"t2", at(2026, 12, 16, 8), true});
    add(f.gmail, {"t1", at(2026, 12, 15, 8), true});
    open(f);
    Area a(*f.store);
    EXPECT_EQ(a.list()->text(QAccessible::Name), "Conversations");
    QAccessibleInterface* first = a.item(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Value), QString::fromUtf8("Non lu, 16 décembre"));
    QAccessibleActionInterface* actions = first->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), "Marquer comme lu", "Archiver"}));

    // Pressing opens the row.
    QStringList opened;
    // The check comes right after doAction without running the event loop, so the signal has to be
    // emitted during the call.
    QObject::connect(&a.area, &ConversationListArea::conversationOpened, [&](const QString& id) { opened << id; });
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, QStringList{"t2"});

    // "Marquer comme lu" as a screen reader's action.
    actions->doAction("Marquer comme lu");
    // Waits for the change to finish as well as for the row to be read, so the server's labels are
    // not checked while a request may still be under way.
    spinUntil([&] { return !f.store->modifying() && !f.store->conversations().first().unread; });
    EXPECT_FALSE(f.gmail.labels("m-t2").contains("UNREAD"));
    EXPECT_EQ(a.item(0)->text(QAccessible::Value), QString::fromUtf8("Lu, 16 décembre"));

    // "Archiver" from the real context menu of the second row.
    const QRect rect = a.view()->rowRect(1);
    QStringList titles;
    // Registered before the event is sent: sendEvent delivers it at once, and the titles are
    // compared straight afterwards.
    whenMenuOpens(a.view(), [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            titles << action->text();
            if (action->text() == "Archiver")
                action->trigger();
        }
    });
    // The event takes the point twice, in the viewport's coordinates and in the screen's.
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), a.view()->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(a.view()->viewport(), &event);
    EXPECT_EQ(titles, (QStringList{"Marquer comme lu", "Archiver"}));
    spinUntil([&] { return !f.store->modifying() && f.store->conversations().size() == 1; });
    EXPECT_EQ(a.area.conversations()->rowCount(), 1);
    // Archiving takes the INBOX label off the message, which is why the row has left the list.
    EXPECT_FALSE(f.gmail.labels("m-t1").contains("INBOX"));
}

TEST(ListRows, WithoutTheModifyRightEveryWayToChangeARowIsDisabled)
{
    StoreFixture f;
    add(f.gmail, {"t1", at(2026, 12, 16, 8), true});
    open(f, true, false);
    Area a(*f.store);
    ASSERT_FALSE(f.store->canChangeConversation());
    // Forgets the requests served during start-up, so the last check of this test sees those made
    // from here on.
    f.gmail.clearServed();
    const QList<RowAction> buttons = a.view()->rowActions(0);
    // The buttons stay in place without the right; they are disabled, not removed.
    ASSERT_EQ(buttons.size(), 2);
    for (const RowAction& button : buttons)
        EXPECT_FALSE(button.enabled) << button.title.toStdString();
    // The menu's items are disabled, and the screen reader's action does nothing.
    bool allDisabled = false;
    // allDisabled starts false, so the test also fails if no menu opens.
    whenMenuOpens(a.view(), [&](QMenu* menu) {
        // actions() returns a copy: both ends must come from the same list.
        const QList<QAction*> items = menu->actions();
        allDisabled = std::none_of(items.begin(), items.end(), [](QAction* item) { return item->isEnabled(); });
    });
    const QRect rect = a.view()->rowRect(0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), a.view()->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(a.view()->viewport(), &event);
    EXPECT_TRUE(allDisabled);
    a.item(0)->actionInterface()->doAction("Marquer comme lu");
    // Gives a wrongly sent change time to reach the server before the checks that nothing
    // happened.
    a.settle();
    EXPECT_TRUE(f.store->conversations().first().unread);
    EXPECT_TRUE(f.gmail.served("threads/*/modify").isEmpty());
}

// No account is stored here, so the store starts unconnected and the rows come from the demo
// mailbox.
TEST(ListRows, TheSentFolderOffersOneButtonAndTheDraftsListIsNamedForIt)
{
    StoreFixture f;
    test::waitFor(f.store->start());
    ASSERT_FALSE(f.store->connected());
    Area a(*f.store);
    ASSERT_GT(a.area.conversations()->rowCount(), 0);
    EXPECT_EQ(a.view()->rowActions(0).size(), 2);
    f.store->select(MailFolder::sent);
    // The context is read, changed in one field and put back, so its other fields keep their
    // values.
    ConversationListArea::Context context = a.area.context();
    context.destination = MailboxDestination::sent;
    a.area.setContext(context);
    a.settle();
    ASSERT_GT(a.area.conversations()->rowCount(), 0);
    EXPECT_EQ(a.view()->rowActions(0).size(), 1);
    // The count held in the row's data must agree with the buttons the view offers.
    EXPECT_EQ(a.area.conversations()->rowData(0).actionCount, 1);
    // The same copy is used again, so the destination stays the sent folder while the list's name
    // turns to the drafts.
    context.showingDrafts = true;
    a.area.setContext(context);
    a.settle();
    EXPECT_EQ(a.list()->text(QAccessible::Name), "Brouillons");
}

TEST(ListRows, AFolderWithoutFurtherPagesHasNoNextPageRow)
{
    StoreFixture f;
    add(f.gmail, {"t1", at(2026, 12, 16, 8)});
    open(f);
    Area a(*f.store);
    ASSERT_FALSE(f.store->hasMoreConversations());
    EXPECT_EQ(a.area.conversations()->rowCount(), 1);
    // isHidden() reads the widget's own state, whereas isVisible() would also be false because of
    // a hidden parent.
    EXPECT_TRUE(a.area.bottomState()->isHidden());
    EXPECT_TRUE(a.area.topState()->isHidden());
}

TEST(ListRows, TheNoticesColumnFollowsTheStoreInItsOrder)
{
    StoreFixture f;
    add(f.gmail, {"t1", at(2026, 12, 16, 8)});
    open(f);
    // Built with the store, as the reading page builds it.
    MailboxNotices notices(*f.store);
    notices.resize(500, 200);
    EXPECT_TRUE(notices.texts().isEmpty());
    EXPECT_TRUE(notices.isHidden());
    // Makes the refresh fail so that the store has a notice to show. The fault is cleared before
    // the last refresh, which must take the notice away again.
    f.gmail.fail("*", Fault::serverError(503), -1);
    test::waitFor(f.store->refresh());
    f.gmail.clearFaults();
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(f.store->notice().has_value());
    EXPECT_EQ(notices.texts(), QStringList{*f.store->notice()});
    // Nothing in the test shows the widget, so it must have shown itself when the text arrived.
    EXPECT_FALSE(notices.isHidden());

    // The header's column shows the same, under the badge, in the order drafts, authorisation,
    // account, session.
    MailboxNotices::State state;
    // The fields are filled in the reverse of the expected order, so the order of the texts has to
    // come from the column itself.
    state.sessionNotice = "Session";
    state.notice = "Compte";
    state.authorizing = true;
    state.draftFailure = "Disque plein";
    MailboxNotices column;
    column.setState(state);
    EXPECT_EQ(column.texts(), (QStringList{QString::fromUtf8("Brouillons · Disque plein"),
                                           QString::fromUtf8("Autorisation dans le navigateur…"), "Compte", "Session"}));
    test::waitFor(f.store->refresh());
    EXPECT_TRUE(notices.texts().isEmpty());
}

TEST(ListRows, RowsShowTheSenderLogoOnceTheLogoServiceHasIt)
{
    StoreFixture f;
    add(f.gmail, {"t1", at(2026, 12, 16, 8)});
    open(f);
    TestServer logos;
    // The service asks the loopback server, whose single queued answer is for the domain of the
    // sender's address, "/exemple.fr".
    DomainLogoService service(logos.url());
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    ScriptedResponse answer;
    answer.status = 200;
    answer.headers = {{"Content-Type", "image/png"}};
    answer.body = png;
    logos.enqueue("GET", "/exemple.fr", answer);

    Area a(*f.store);
    const MailboxRowData row = a.area.conversations()->rowData(0);
    ASSERT_EQ(row.logoDomain, QString("exemple.fr"));
    a.view()->setLogoService(&service);
    // Without a key no logo is asked for.
    EXPECT_FALSE(a.view()->logo(row).has_value());
    // The area has already been shown by now, so painting without a key has sent nothing either.
    EXPECT_TRUE(logos.requests().isEmpty());
    ConversationListArea::Context context = a.area.context();
    context.logoKey = DomainLogoService::publishableKeyPrefix() + "test123";
    a.area.setContext(context);
    // Painting the row asks for the logo once; it shows once stored.
    spinUntil([&] { return a.view()->logo(row).has_value(); });
    ASSERT_TRUE(a.view()->logo(row).has_value());
    EXPECT_EQ(a.view()->logo(row)->pixelColor(10, 10), QColor(Qt::red));
    a.view()->viewport()->repaint();
    // The repaint above draws the row again with the logo already stored; a second request here
    // would mean the stored one was not used.
    EXPECT_EQ(logos.requests().size(), 1);
    // Grabs the logo's part of the painted row. Its middle pixel is taken in the image's own size,
    // which holds at any device pixel ratio and keeps clear of the edges.
    const QImage shown = a.view()->viewport()->grab(MailboxRow::logoRect(a.view()->rowRect(0))).toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
}
