// States of the window that only show when the user gets there by the mouse: the account menu
// after a cancelled sign-out, the floating sidebar toggle over a side-peak conversation, a long
// account address.
#include "app/WindowFixture.h"
#include "list/ConversationListArea.h"
#include "list/ConversationListView.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAppearance.h"
#include "reading/ReadingView.h"
#include "reading/SidePeakPanel.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"
#include "support/Ink.h"
#include "welcome/GmailWelcomeView.h"

#include <QCursor>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

namespace {

class WindowStates : public WindowTest {
protected:
    ~WindowStates() override { setReduceMotionOverride(std::nullopt); }

    MailboxScreen* screen() const { return qobject_cast<MailboxScreen*>(view().currentScreen()); }

    // A click where the user points: the window decides which widget is under the pointer.
    void clickAt(QWidget* widget, QPoint local = QPoint(-1, -1))
    {
        if (local == QPoint(-1, -1))
            local = widget->rect().center();
        const QPoint inWindow = widget->mapTo(window.get(), local);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
    }
};

}  // namespace

TEST_F(WindowStates, TheAccountMenuClosesForGoodWhenTheSignOutIsCancelled)
{
    auth->stored = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && !store().restoring(); }));
    MailboxScreen* s = screen();
    ASSERT_TRUE(s);
    AccountButton* button = s->accountButton();

    clickAt(button);
    ASSERT_TRUE(s->accountMenu());
    ASSERT_TRUE(s->accountMenu()->isVisible());
    clickAt(s->accountMenu()->connectionRow());
    QMessageBox* alert = view().disconnectionAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == QStringLiteral("Annuler"))
            cancel = b;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !view().disconnectionAlert(); }));
    EXPECT_TRUE(store().connected());

    // The menu is gone from the screen, not only from the window's state.
    EXPECT_FALSE(view().accountMenuOpen());
    EXPECT_TRUE(spinUntil([&] { return !s->accountMenu() || !s->accountMenu()->isVisible(); }));
    EXPECT_FALSE(button->menuOpen());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Ouvrir le menu du compte"));

    // One click opens it again.
    clickAt(button);
    EXPECT_TRUE(view().accountMenuOpen());
    ASSERT_TRUE(s->accountMenu());
    EXPECT_TRUE(s->accountMenu()->isVisible());
    // And a click elsewhere closes it.
    clickAt(s->listArea());
    EXPECT_FALSE(view().accountMenuOpen());
    EXPECT_TRUE(spinUntil([&] { return !s->accountMenu(); }));
}

// The credentials panel hangs from the top of the window: the welcome screen's sign-in button
// stays in sight below it, whichever the appearance.
TEST_F(WindowStates, TheWelcomeScreenStaysInSightBelowTheCredentialsPanel)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    auto* button = window->findChild<GmailConnectButton*>();
    ASSERT_NE(button, nullptr);
    view().selectCredentials();
    ASSERT_TRUE(spinUntil([&] { return view().credentialsPanel() && view().credentialsPanel()->isVisible(); }));
    QWidget* panel = view().credentialsPanel();
    const QRect covered = panel->frameGeometry();
    const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_FALSE(covered.intersects(shown)) << "panel " << covered.y() << "-" << covered.bottom() << ", button at "
                                            << shown.y();
    EXPECT_EQ(panel->geometry().top(), view().mapToGlobal(QPoint(0, 0)).y());
    const QRect frame = window->frameGeometry();
    EXPECT_LE(qAbs(covered.center().x() - frame.center().x()), 1);
    view().credentialsPanel()->reject();
}

TEST_F(WindowStates, TheFloatingSidebarToggleStaysAboveASidePeakConversationOpenedByTheMouse)
{
    setReduceMotionOverride(false);
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    view().setDisplayMode(MailDisplay::sidePeak);
    view().setSidebarVisible(false);
    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    MailboxScreen* s = screen();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->floatingToggle()->isVisible());

    // A click on the first row opens the conversation; the panel slides in.
    ConversationListView* list = s->listArea()->view();
    clickAt(list->viewport(), list->rowRect(0).center());
    ASSERT_FALSE(view().path().isEmpty());
    const QStringList opened = view().path();
    SidePeakPanel* panel = s->sidePeakPanel();
    EXPECT_TRUE(panel->sliding());
    ASSERT_TRUE(spinUntil([&] { return !panel->sliding(); }));
    ASSERT_TRUE(panel->isVisible());

    // The toggle is what the pointer finds over the backdrop, and clicking it shows the sidebar
    // while the conversation stays open.
    SidebarToggleButton* toggle = s->floatingToggle()->button();
    const QPoint centre = toggle->mapTo(s, toggle->rect().center());
    EXPECT_EQ(s->childAt(centre), toggle);
    clickAt(toggle);
    EXPECT_TRUE(view().sidebarVisible());
    EXPECT_EQ(view().path(), opened);
    EXPECT_TRUE(panel->isShowingPanel());
}

TEST(AccountButtonName, ALongNameEndsWithAnEllipsisWithinItsTwoLines)
{
    AccountButton button;
    button.resize(188, 36);
    const int textWidth = 188 - 8 - 24 - 8 - 8 - 18 - 8;
    struct Case {
        const char* name;
        QString text;
        int lines;
        bool elided;
    } cases[] = {
        {"short", QStringLiteral("Mode démo"), 1, false},
        {"one long address", QStringLiteral("tester.with.a.long.name@example.com"), 1, true},
        {"two words", QStringLiteral("Marie-Claire Dupont-Lefebvre"), 2, false},
        {"long words", QStringLiteral("Marie-Claire Dupont-Lefebvre de la Roche-Guyon-sur-Seine"), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = MailboxStyle::limitedLines(c.text, button.font(), textWidth, 2);
        ASSERT_EQ(lines.size(), c.lines) << lines.join(QLatin1Char('|')).toStdString();
        const QFontMetrics metrics(button.font());
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), textWidth) << line.toStdString();
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.elided) << lines.last().toStdString();
        // Every letter shown is the name's own, in order, up to the ellipsis.
        QString shown = lines.join(QLatin1Char(' '));
        if (c.elided)
            shown.chop(1);
        EXPECT_TRUE(QString(c.text).simplified().startsWith(shown.simplified())) << shown.toStdString();
    }
}

TEST(AccountButtonName, TheDrawnAddressEndsWithAnEllipsis)
{
    // The button at the width the sidebar gives it, with the address of the report.
    Sidebar sidebar;
    sidebar.resize(212, 600);
    AccountButton* button = sidebar.accountButton();
    button->setName(QStringLiteral("tester@example.com"));
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    const int textWidth = button->width() - (8 + 24 + 8) - (8 + 18 + 8);
    const QStringList lines = MailboxStyle::limitedLines(button->name(), button->font(), textWidth, 2);
    ASSERT_GT(QFontMetrics(button->font()).horizontalAdvance(button->name()), textWidth);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QChar(0x2026))) << lines.first().toStdString();
    QDir().mkpath(QDir::currentPath() + "/screenshots");
    sidebar.grab().save(QDir::currentPath() + "/screenshots/account-button-long-address.png");
}

TEST_F(WindowStates, PicturesOfTheChangedScreensInBothAppearances)
{
    // The demo mailbox in side peak, switched between appearances while it runs: the floating
    // toggle over an open conversation, then the sidebar and the drafts list with the pointer on a
    // draft (its delete button).
    setReduceMotionOverride(true);
    applyAppearance(VeltronaAppearance::light);
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    view().setDisplayMode(MailDisplay::sidePeak);
    view().setSidebarVisible(false);
    item(Item::showDemo)->trigger();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    MailboxScreen* s = screen();
    ASSERT_TRUE(s);
    ASSERT_TRUE(spinUntil([&] { return store().drafts().loaded(); }));
    MailComposition composition;
    DraftFields fields;
    fields.recipients = QStringLiteral("alice@exemple.fr");
    fields.subject = QStringLiteral("Brouillon du compte rendu");
    fields.note = QStringLiteral("Premières lignes.");
    store().drafts().update(composition, fields);

    ConversationListView* list = s->listArea()->view();
    clickAt(list->viewport(), list->rowRect(0).center());
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::dark, "dark"}, std::pair{VeltronaAppearance::light, "light"}}) {
        applyAppearance(appearance);
        spinUntil([] { return false; }, 50);
        saveScreenshot(QStringLiteral("side-peak-floating-toggle-") + name);
    }
    clickAt(s->floatingToggle()->button());
    ASSERT_TRUE(view().sidebarVisible());
    view().closeConversation();
    view().showDrafts();
    ASSERT_TRUE(spinUntil([&] { return s->listArea()->draftsVisible(); }));
    ConversationListView* drafts = s->listArea()->view();
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::dark, "dark"}, std::pair{VeltronaAppearance::light, "light"}}) {
        applyAppearance(appearance);
        QTest::mouseMove(window->windowHandle(), drafts->viewport()->mapTo(window.get(), drafts->rowRect(0).center()));
        spinUntil([] { return false; }, 80);
        saveScreenshot(QStringLiteral("drafts-hovered-") + name);
    }
    EXPECT_FALSE(drafts->rowActions(0).isEmpty());
}

TEST_F(WindowStates, AHoveredRowKeepsItsSubjectUntilWhereItsButtonsStand)
{
    const QString longSubject = "Re: Security review of the contract renewal for the coming year, with every annex";
    const QDateTime day = QDateTime::currentDateTime().addDays(-2);
    const auto mail = [&](const char* id, const QString& subject, const QStringList& labels) {
        gmail.add(Mail(QString("m-%1").arg(id)).thread(id).labels(labels).from("Alice <alice@exemple.fr>")
                      .subject(subject).text("Bonjour").date(day));
    };
    mail("long", longSubject, {"INBOX"});
    mail("short", "Court", {"INBOX", "UNREAD"});
    mail("sent", longSubject, {"SENT"});
    auth->stored = FakeAuthorization::account(gmail.address());
    const QPoint away(1270, 1010);
    QCursor::setPos(away);
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    struct Case {
        const char* name;
        MailboxDestination destination;
        const char* id;
        int buttons;
        bool reachesButtons;
    };
    const Case cases[] = {
        {"a long subject beside two buttons", MailboxDestination::inbox, "long", 2, true},
        {"a short subject", MailboxDestination::inbox, "short", 2, false},
        {"a long subject beside one button", MailboxDestination::sent, "sent", 1, true},
    };
    int place = 0;
    for (const MailDisplay layout : {MailDisplay::compact, MailDisplay::sidePeak}) {
        view().setDisplayMode(layout);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            view().selectDestination(c.destination);
            ConversationListArea* area = screen()->listArea();
            ConversationListView* list = area->view();
            ASSERT_TRUE(spinUntil([&] { return area->conversations()->rowOf(c.id) >= 0 && !store().isLoading(); }));
            spinUntil([] { return false; }, 50);
            const int row = area->conversations()->rowOf(c.id);
            // The row where the window shows it: the list stands beside the sidebar.
            const QRect rect = list->rowRect(row).translated(list->viewport()->mapTo(window.get(), QPoint()));
            MailboxRow::Geometry geometry;
            geometry.containerWidth = list->viewport()->width();
            const QRect subject = MailboxRow::subjectRect(rect, geometry);
            const QImage still = window->grab().toImage();

            // The real pointer over the row, at a place of its own for each case: Qt passes on no
            // move to the place where it last saw the pointer.
            QCursor::setPos(window->mapToGlobal(QPoint(rect.center().x() - 20 * place++, rect.center().y())));
            ASSERT_TRUE(spinUntil([&] { return list->hoveredRow() == row; }));
            spinUntil([] { return false; }, 50);
            const QImage hovered = window->grab().toImage();
            ASSERT_EQ(list->rowActions(row).size(), c.buttons);
            const int buttonsLeft = MailboxRow::buttonRect(rect, 0, c.buttons).left();
            // The text's band of the row, up to the row's trailing padding or to the first button.
            const QRect band(subject.x(), rect.top() + 4, subject.width(), rect.height() - 8);
            const int stillEnd = lastInkColumn(still, band, still.pixelColor(buttonsLeft - 2, rect.center().y()))
                                     .value_or(-1);
            const int hoveredEnd = lastInkColumn(hovered, band.adjusted(0, 0, buttonsLeft - band.right() - 1, 0),
                                                 hovered.pixelColor(buttonsLeft - 2, rect.center().y()))
                                       .value_or(-1);
            if (c.reachesButtons) {
                EXPECT_GT(stillEnd, buttonsLeft);
                // Whole up to 16 points of fading, which end 4 points before the first button.
                EXPECT_GE(hoveredEnd, buttonsLeft - 4 - 16 - 6);
                EXPECT_LT(hoveredEnd, buttonsLeft - 4);
            } else {
                EXPECT_GT(stillEnd, subject.x());
                EXPECT_EQ(hoveredEnd, stillEnd);
            }
            QCursor::setPos(away);
            ASSERT_TRUE(spinUntil([&] { return list->hoveredRow() == -1; }));
        }
    }
}

TEST_F(WindowStates, TheReadingPageStaysInPlaceFromAFailedLoadToALongConversation)
{
    openOnALongQuote();
    if (HasFatalFailure())
        return;
    for (const MailDisplay layout : {MailDisplay::compact, MailDisplay::sidePeak}) {
        SCOPED_TRACE(layout == MailDisplay::compact ? "compact" : "side peak");
        view().setDisplayMode(layout);
        ReadingView* reading = openOnAFailedReading();
        ASSERT_NE(reading, nullptr);
        ASSERT_TRUE(spinUntil([&] { return reading->retryButton()->isVisible(); }));
        spinUntil([] { return false; }, 300);
        const QPoint failed = reading->subjectLabel()->mapTo(window.get(), QPoint(0, 0));
        // "Réessayer" is a rounded, filled shape on the page: its corners show the page, its inside
        // does not.
        for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, "light"}, std::pair{VeltronaAppearance::dark, "dark"}}) {
            SCOPED_TRACE(name);
            applyAppearance(appearance);
            spinUntil([] { return false; }, 50);
            const QImage picture = window->grab().toImage();
            const QRect button(reading->retryButton()->mapTo(window.get(), QPoint(0, 0)), reading->retryButton()->size());
            const QColor page = picture.pixelColor(button.left() - 3, button.center().y());
            EXPECT_EQ(picture.pixelColor(button.left() + 1, button.top() + 1), page);
            EXPECT_EQ(picture.pixelColor(button.right() - 1, button.bottom() - 1), page);
            EXPECT_NE(picture.pixelColor(button.left() + 3, button.center().y()), page);
        }
        applyAppearance(VeltronaAppearance::light);
        clickAt(reading->retryButton());
        ASSERT_TRUE(spinUntil([&] { return reading->letterBlocks().size() == 1; }));
        spinUntil([] { return false; }, 300);
        // The letter is longer than the pane: the page scrolls, and its column has not moved.
        EXPECT_GT(reading->scrollArea()->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(reading->subjectLabel()->mapTo(window.get(), QPoint(0, 0)), failed);
        view().closeConversation();
        ASSERT_TRUE(spinUntil([&] { return view().path().isEmpty(); }));
        spinUntil([] { return false; }, 400);
    }
}
