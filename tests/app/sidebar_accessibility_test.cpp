// What assistive technology reads of the sidebar: the chosen destination announced selected, the
// search field without its decoration and "/" hint, the account button with the account as its
// value.
#include "app/VeltronaApp.h"
#include "sidebar/AccountMenu.h"
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"
#include "sidebar/SidebarToggleButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/AccessibleTree.h"

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// A sidebar shown by itself, without the app's window. It is really exposed, because the tests
// below read visibility as well as names.
struct SidebarFixture {
    Sidebar sidebar;

    SidebarFixture()
    {
        VeltronaApp::configureApplication();
        sidebar.resize(212, 600);
        // Shown without asking for activation, as no test here needs the keyboard focus.
        sidebar.setAttribute(Qt::WA_ShowWithoutActivating);
        // The drafts row is visible only when drafts exist, and the tests read it along with the
        // four destinations.
        sidebar.setDraftsExist(true);
        sidebar.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    }

    // Qt makes the interface on the first request and keeps it, so nothing here deletes it.
    static QAccessibleInterface* element(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }
};

}  // namespace

TEST(SidebarAccessibility, TheChosenDestinationIsAnnouncedSelected)
{
    SidebarFixture f;
    // The cases run in order on one sidebar, so each must also clear the row chosen before it.
    // Drafts win over the destination: inbox with drafts gives row 4, not 0. A search selects
    // nothing, and the last case shows the same destination selected again once the search is
    // over.
    struct Case {
        const char* name;
        MailboxDestination destination;
        bool drafts, search;
        // Which row is selected: 0-3 the destinations, 4 the drafts, -1 none.
        int selected;
    } cases[] = {
        {"inbox", MailboxDestination::inbox, false, false, 0},
        {"sent", MailboxDestination::sent, false, false, 2},
        {"drafts", MailboxDestination::inbox, true, false, 4},
        {"search", MailboxDestination::archived, false, true, -1},
        {"archived", MailboxDestination::archived, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.sidebar.setSelection(c.destination, c.drafts, c.search);
        for (int i = 0; i < 5; ++i) {
            // The cast relies on the enum's values matching the row numbers in the table: inbox 0,
            // sent 2, archived 3.
            SidebarRow* row = i < 4 ? f.sidebar.row(MailboxDestination(i)) : f.sidebar.draftsRow();
            QAccessibleInterface* element = f.element(row);
            ASSERT_TRUE(element);
            EXPECT_EQ(element->role(), QAccessible::Button) << i;
            EXPECT_EQ(element->text(QAccessible::Name), row->text()) << i;
            // Every row says it can be selected, even when it is not, and at most one says it is.
            EXPECT_TRUE(element->state().selectable) << i;
            EXPECT_EQ(bool(element->state().selected), i == c.selected) << i;
            // The row stays a plain button: no toggle of its own to announce.
            EXPECT_FALSE(element->state().checkable) << i;
        }
    }
    // Pressing a row through assistive technology chooses it.
    QList<int> clicked;
    // The press must arrive by the signal that a mouse click sends, so the window needs no second
    // path for assistive technology.
    QObject::connect(&f.sidebar, &Sidebar::destinationClicked, [&](MailboxDestination d) { clicked << int(d); });
    QAccessibleInterface* unread = f.element(f.sidebar.row(MailboxDestination::unread));
    ASSERT_TRUE(unread->actionInterface());
    unread->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked, QList<int>{int(MailboxDestination::unread)});
}

TEST(SidebarAccessibility, WhatIsReadAndWhatIsNot)
{
    SidebarFixture f;
    AccountButton* account = f.sidebar.accountButton();
    account->setName(QStringLiteral("Marie Dupont"));
    SearchField* search = f.sidebar.searchField();
    // The hint is on screen at this point, so its absence below comes from what is told to
    // assistive technology and not from a hidden widget.
    ASSERT_TRUE(search->keycap()->isVisible());

    // For a widget that is not read, the name and value columns stay empty and only the invisible
    // state and the empty name are checked.
    struct Case {
        const char* name;
        QWidget* widget;
        bool read;
        QString accessibleName;
        QString value;
    } cases[] = {
        {"search field", search->lineEdit(), true, QStringLiteral("Rechercher dans les e-mails"), {}},
        {"\"/\" hint", search->keycap(), false, {}, {}},
        {"account button", account, true, QStringLiteral("Ouvrir le menu du compte"), QStringLiteral("Marie Dupont")},
        {"sidebar toggle", f.sidebar.toggleButton(), true, QStringLiteral("Masquer la barre latérale"), {}},
        {"new message", f.sidebar.newMessageButton(), true, QStringLiteral("Nouvel email"), {}},
    };
    // Gathered once, before the account is renamed below, so it holds the names of the sidebar's
    // first state.
    const QStringList names = test::reachableNames(&f.sidebar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* element = f.element(c.widget);
        ASSERT_TRUE(element);
        // The "/" label still has an interface; its invisible state is what marks it as not to be
        // read.
        EXPECT_EQ(!element->state().invisible, c.read);
        if (!c.read) {
            EXPECT_TRUE(element->text(QAccessible::Name).isEmpty());
            continue;
        }
        EXPECT_EQ(element->text(QAccessible::Name), c.accessibleName);
        // A right name on the widget's own interface is not enough: it must also be found by
        // walking down from the sidebar.
        EXPECT_TRUE(names.contains(c.accessibleName));
        EXPECT_EQ(element->text(QAccessible::Value), c.value);
    }
    // Nothing reachable reads "/", nor a nameless picture of the magnifier.
    EXPECT_FALSE(names.contains(QStringLiteral("/")));

    // The account's value follows a new name, and the menu's state its name.
    account->setName(QStringLiteral("tester@example.com"));
    // Opening the menu turns the name from "Ouvrir" to "Fermer", while the value goes on giving
    // the account.
    account->setMenuOpen(true);
    QAccessibleInterface* element = f.element(account);
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("tester@example.com"));
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Fermer le menu du compte"));
}
