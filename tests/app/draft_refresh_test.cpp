// Typing in a composer changes one draft: the window shows the change where that draft shows (its
// row in the drafts list, the drafts row of the sidebar, the draft store's notice) and leaves the
// rest of the window alone.
#include "app/WindowFixture.h"
#include "compose/ComposeView.h"
#include "list/ConversationListArea.h"
#include "list/ConversationListView.h"
#include "list/ListHeader.h"
#include "sidebar/Sidebar.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;

namespace {

class DraftRefresh : public WindowTest {
protected:
    MailboxScreen* screen() const { return qobject_cast<MailboxScreen*>(view().currentScreen()); }

    void openAccount()
    {
        for (int i = 1; i <= 3; ++i)
            gmail.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).from("Alice <alice@exemple.fr>")
                          .subject(QString("Sujet %1").arg(i)).text("Bonjour"));
        auth->stored = FakeAuthorization::account(gmail.address());
        open();
        ASSERT_TRUE(waitForScreen(Screen::mailbox));
        ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && !store().restoring() && store().drafts().loaded(); }));
    }

    // A click where the user points: the window decides which widget is under the pointer.
    void clickAt(QWidget* widget)
    {
        const QPoint inWindow = widget->mapTo(window.get(), widget->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    }
};

// What a model told its views, as text: "changed 0-0", "inserted 0-0", "moved 1>0", "reset".
struct ModelWatch {
    QStringList told;

    explicit ModelWatch(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
            told << QString("changed %1-%2").arg(a.row()).arg(b.row());
        });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int a, int b) {
            told << QString("inserted %1-%2").arg(a).arg(b);
        });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            told << QString("removed %1-%2").arg(a).arg(b);
        });
        QObject::connect(model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int a, int, const QModelIndex&, int to) {
                             told << QString("moved %1>%2").arg(a).arg(to);
                         });
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { told << "reset"; });
    }
    std::string take() { return std::exchange(told, {}).join(", ").toStdString(); }
};

}  // namespace

TEST_F(DraftRefresh, KeysInAComposerRefreshOnlyTheirDraftsRow)
{
    openAccount();
    MailComposition older;
    DraftFields olderFields;
    olderFields.recipients = "bob@exemple.fr";
    olderFields.subject = "Brouillon plus ancien";
    store().drafts().update(older, olderFields);
    MailboxScreen* s = screen();
    ASSERT_TRUE(s);
    ASSERT_TRUE(spinUntil([&] { return !s->sidebar()->draftsRow()->isHidden(); }));
    clickAt(s->sidebar()->draftsRow());
    ASSERT_TRUE(view().draftsVisible());

    view().setDisplayMode(MailDisplay::sidePeak);
    view().startNewMessage();
    auto* composer = window->findChild<ComposeView*>();
    ASSERT_TRUE(composer);
    ASSERT_TRUE(spinUntil([&] { return composer->subjectField()->isVisible(); }));
    spinUntil([] { return false; }, 300);
    composer->subjectField()->setFocus();
    ASSERT_TRUE(spinUntil([&] { return composer->subjectField()->hasFocus(); }));

    // The composer's arrival has ended before the keys come.
    QSignalSpy windowRefreshes(&view(), &InboxView::stateChanged);
    for (int quiet = 0; quiet < 20; ++quiet) {
        windowRefreshes.clear();
        spinUntil([] { return false; }, 200);
        if (windowRefreshes.isEmpty())
            break;
    }
    ModelWatch rows(s->listArea()->drafts());
    // The first key gives the new message content: its draft comes in above the older one, which
    // loses the date it showed as the first row of its day.
    QTest::keyClick(window->windowHandle(), Qt::Key_P, {}, 'p');
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 2; }));
    EXPECT_EQ(rows.take(), "inserted 0-0, changed 1-1");
    // Each further key repaints that row alone.
    for (const char key : QByteArray("oint")) {
        QTest::keyClick(window->windowHandle(), Qt::Key(Qt::Key_A + (key - 'a')), {}, key);
        EXPECT_EQ(rows.take(), "changed 0-0") << key;
    }
    EXPECT_TRUE(shownRows()[0].endsWith("\npoint"));
    EXPECT_TRUE(shownRows()[1].endsWith("\nBrouillon plus ancien"));
    // The window itself was not refreshed for any of these keys.
    EXPECT_EQ(windowRefreshes.count(), 0);
    saveScreenshot("draft-typed-beside-the-drafts-list");

    // The older draft changed elsewhere moves to the top; the other row only follows it.
    olderFields.note = "Une ligne de plus.";
    store().drafts().update(older, olderFields);
    // Moved, then told apart: the moved row's own data and the dates of the rows around it.
    EXPECT_EQ(rows.take(), "moved 1>0, changed 0-0, changed 1-1");
    EXPECT_TRUE(shownRows()[0].endsWith("\nBrouillon plus ancien"));
    EXPECT_EQ(windowRefreshes.count(), 0);
    view().closeComposer();
}

TEST_F(DraftRefresh, TheWindowFollowsWhenDraftsAppearAndAllGo)
{
    openAccount();
    MailboxScreen* s = screen();
    ASSERT_TRUE(s);
    Sidebar* sidebar = s->sidebar();
    EXPECT_TRUE(sidebar->draftsRow()->isHidden());
    MailComposition composition;
    DraftFields fields;
    fields.recipients = "lea@exemple.fr";
    store().drafts().update(composition, fields);
    EXPECT_FALSE(sidebar->draftsRow()->isHidden());
    clickAt(sidebar->draftsRow());
    ASSERT_TRUE(view().draftsVisible());
    ASSERT_EQ(shownRows().size(), 1);
    EXPECT_TRUE(shownRows()[0].startsWith("lea@exemple.fr\n"));

    // A reply to an open conversation: the drafts list shows it, the conversation stays open.
    view().openConversation("t2");
    MailComposition reply;
    Letter letter;
    letter.id = "m2";
    letter.sender = "Alice <alice@exemple.fr>";
    reply.thread = MailComposition::Thread{"t2", MailAction::reply, letter, MailEnvelope{}};
    DraftFields replyFields = DraftFields::initial(reply);
    replyFields.note = "Merci";
    store().drafts().update(reply, replyFields);
    EXPECT_EQ(shownRows().size(), 2);
    ASSERT_TRUE(view().openedConversation());
    EXPECT_EQ(view().openedConversation()->id, "t2");

    // The last draft gone: the drafts list closes and the sidebar's row goes.
    store().drafts().remove(reply.id);
    store().drafts().remove(composition.id);
    EXPECT_FALSE(view().showingDrafts());
    EXPECT_TRUE(sidebar->draftsRow()->isHidden());
}

TEST_F(DraftRefresh, TheDraftStoresFailureReachesTheListHeader)
{
    openAccount();
    MailboxScreen* s = screen();
    ASSERT_TRUE(s);
    ListHeader* header = s->listArea()->header();
    // Something that is not a folder stands where the account's drafts go.
    QFile blocker(store().drafts().directory());
    QDir().mkpath(QFileInfo(blocker.fileName()).path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    MailComposition composition;
    DraftFields fields;
    fields.recipients = "lea@exemple.fr";
    store().drafts().update(composition, fields);
    store().drafts().flush(composition.id);
    ASSERT_TRUE(spinUntil([&] { return store().drafts().failure().has_value(); }));
    ASSERT_EQ(header->noticeTexts().size(), 1);
    EXPECT_TRUE(header->noticeTexts()[0].startsWith(QStringLiteral("Brouillons · ")));

    // Once the cause is gone the next write clears it.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    store().drafts().flushAll();
    ASSERT_TRUE(spinUntil([&] { return !store().drafts().failure(); }));
    EXPECT_TRUE(header->noticeTexts().isEmpty());
}
