/*
 * Drives the mailbox window with simulated clicks and keystrokes on demo mail and checks that the
 * sidebar, the list, the view state and the store agree. The tests share one path: open the
 * window, enter the demo from the welcome screen, act on a widget, then compare what is shown with
 * what the store holds. Results that may need the event loop are awaited with spinUntil, while
 * plain expectations must already hold when the click or call returns.
 */
#include "app/WindowFixture.h"
#include "list/ConversationListView.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"
#include "store/DemoMail.h"
#include "store/Drafts.h"

#include <QLineEdit>
#include <QPushButton>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

namespace {

class MailboxScreenTest : public WindowTest {
protected:
    // Returns null when the current screen is not a MailboxScreen, because qobject_cast fails
    // softly. The waits use EXPECT since a fatal ASSERT cannot be used in a function that returns
    // a value, so callers must assert the pointer before using it.
    MailboxScreen* showDemoMailbox()
    {
        open();
        EXPECT_TRUE(waitForScreen(Screen::welcome));
        item(Item::showDemo)->trigger();
        EXPECT_TRUE(waitForScreen(Screen::mailbox));
        return qobject_cast<MailboxScreen*>(view().currentScreen());
    }

    // The rows the store shows, as the fixture reads them off the list.
    QStringList storeRows(bool unreadOnly) const
    {
        // List equality compares order as well as content, so rows keep the store's order. A row
        // from "Lea" about "Lunch" becomes "Lea\nLunch".
        QStringList rows;
        for (const Conversation& row : store().conversations())
            if (!unreadOnly || row.unread)
                rows.append(row.correspondent + QLatin1Char('\n') + row.subject);
        return rows;
    }
};

}  // namespace

TEST_F(MailboxScreenTest, SidebarRowsSelectTheFolderAndTheListFollows)
{
    MailboxScreen* screen = showDemoMailbox();
    ASSERT_TRUE(screen);
    Sidebar* sidebar = screen->sidebar();
    EXPECT_TRUE(sidebar->row(MailboxDestination::inbox)->isSelected());
    EXPECT_EQ(shownRows(), storeRows(false));

    // Inbox is selected at the start, so it comes last, where clicking it is a real change. Unread
    // and inbox share one folder and differ only in the unreadOnly filter, which is why the
    // destination is checked as well as the folder.
    struct Case {
        MailboxDestination destination;
        MailFolder folder;
        bool unreadOnly;
    } cases[] = {
        {MailboxDestination::sent, MailFolder::sent, false},
        {MailboxDestination::unread, MailFolder::inbox, true},
        {MailboxDestination::archived, MailFolder::archived, false},
        {MailboxDestination::inbox, MailFolder::inbox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.destination));
        QTest::mouseClick(sidebar->row(c.destination), Qt::LeftButton);
        EXPECT_EQ(view().destination(), c.destination);
        EXPECT_EQ(store().folder(), c.folder);
        EXPECT_TRUE(sidebar->row(c.destination)->isSelected());
        EXPECT_EQ(screen->listArea()->context().destination, c.destination);
        EXPECT_TRUE(spinUntil([&] { return shownRows() == storeRows(c.unreadOnly); }));
        // Two empty lists would also compare equal, so this keeps the row comparison from passing
        // on nothing.
        EXPECT_FALSE(shownRows().isEmpty());
    }
}

TEST_F(MailboxScreenTest, TheSearchFieldDrivesTheStoreSearchAndEmptiesWhenItEnds)
{
    MailboxScreen* screen = showDemoMailbox();
    ASSERT_TRUE(screen);
    SearchField* field = screen->sidebar()->searchField();
    // Held by value, since the search and the folder click that follow can change the store's
    // conversations.
    const Conversation first = store().conversations().first();
    QTest::keyClicks(field->lineEdit(), first.subject);
    EXPECT_EQ(view().searchText(), first.subject);
    // Waiting for the search to finish as well keeps the later checks from reading partial
    // results.
    ASSERT_TRUE(spinUntil([&] { return store().showsSearchResults() && !store().searching(); }));
    EXPECT_EQ(store().searchText(), first.subject);
    EXPECT_FALSE(screen->sidebar()->row(MailboxDestination::inbox)->isSelected());
    EXPECT_TRUE(spinUntil([&] { return shownRows().contains(first.correspondent + QLatin1Char('\n') + first.subject); }));

    // Choosing a folder ends the search; the field empties with it.
    QTest::mouseClick(screen->sidebar()->row(MailboxDestination::inbox), Qt::LeftButton);
    EXPECT_FALSE(store().showsSearchResults());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(view().searchText().isEmpty());

    // Clearing the field ends a search too.
    QTest::keyClicks(field->lineEdit(), first.subject);
    // Does not wait for searching() to end, so the field may be cleared while the search is still
    // running.
    ASSERT_TRUE(spinUntil([&] { return store().showsSearchResults(); }));
    field->lineEdit()->clear();
    EXPECT_TRUE(spinUntil([&] { return !store().showsSearchResults(); }));
    EXPECT_TRUE(screen->sidebar()->row(MailboxDestination::inbox)->isSelected());
}

TEST_F(MailboxScreenTest, TheDraftsRowShowsTheDraftsAndARowOpensTheComposer)
{
    MailboxScreen* screen = showDemoMailbox();
    ASSERT_TRUE(screen);
    Sidebar* sidebar = screen->sidebar();
    EXPECT_TRUE(sidebar->draftsRow()->isHidden());

    MailComposition composition;
    DraftFields fields;
    fields.recipients = QStringLiteral("lea@exemple.fr");
    fields.subject = QStringLiteral("Brouillon du test");
    store().drafts().update(composition, fields);
    // The row starts hidden and appears once the store holds a draft; clicking it before then
    // would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return !sidebar->draftsRow()->isHidden(); }));

    QTest::mouseClick(sidebar->draftsRow(), Qt::LeftButton);
    EXPECT_TRUE(view().showingDrafts());
    EXPECT_TRUE(sidebar->draftsRow()->isSelected());
    EXPECT_FALSE(sidebar->row(MailboxDestination::inbox)->isSelected());
    // Fatal on purpose: the next line indexes row 0, which must exist.
    ASSERT_TRUE(spinUntil([&] { return shownRows().size() == 1; }));
    EXPECT_TRUE(shownRows()[0].contains(fields.subject));

    ConversationListView* list = screen->listArea()->view();
    const QRect row = list->rowRect(0);
    // Aims 10 pixels inside the right edge at mid-height: a row spanning x 0 to 299 is clicked at
    // x 289. The event goes to the viewport, the widget that receives mouse input in a scroll
    // area.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
    ASSERT_TRUE(view().composerDraft().has_value());
    EXPECT_EQ(view().composerDraft()->composition.id, composition.id);
    // With a composer open the sidebar takes no clicks.
    EXPECT_FALSE(sidebar->row(MailboxDestination::sent)->isEnabled());
    // The drafts must still be showing afterwards, which shows that the click on the disabled row
    // changed nothing.
    QTest::mouseClick(sidebar->row(MailboxDestination::sent), Qt::LeftButton);
    EXPECT_TRUE(view().showingDrafts());

    // A second draft opened while the composer is open is ignored.
    MailComposition other;
    view().presentComposer(other);
    EXPECT_EQ(view().composerDraft()->composition.id, composition.id);
    view().closeComposer();
    EXPECT_TRUE(sidebar->row(MailboxDestination::sent)->isEnabled());
}

TEST_F(MailboxScreenTest, TheListHeaderButtonStartsTheSignIn)
{
    MailboxScreen* screen = showDemoMailbox();
    ASSERT_TRUE(screen);
    // Set before the click so the fake already has an answer if the sign-in gets as far as asking
    // for one.
    auth->signInResult = FakeAuthorization::account(gmail.address());
    QPushButton* button = screen->listArea()->header()->connectionButton();
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // Without a packaged client file the window asks for one.
    EXPECT_TRUE(spinUntil([&] { return view().credentialsPanel() != nullptr; }));
    // Dismisses the panel so that it is not left open when the test ends.
    view().credentialsPanel()->reject();
}
