// The sidebar's destination rows: which one is selected, what a click tells, and when they are off.
#include "sidebar/SearchField.h"
#include "sidebar/Sidebar.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;

TEST(Sidebar, SelectionFollowsDestinationDraftsAndSearch)
{
    Sidebar sidebar;
    sidebar.setDraftsExist(true);
    // Search outranks drafts, and drafts outrank the destination: unread with drafts selects only
    // row 4, and inbox with drafts and a search selects none.
    struct Case {
        MailboxDestination destination;
        bool drafts, search;
        int selected;  // 0..3 a destination, 4 the drafts row, -1 none
    } cases[] = {
        {MailboxDestination::inbox, false, false, 0},
        {MailboxDestination::sent, false, false, 2},
        {MailboxDestination::unread, true, false, 4},
        {MailboxDestination::archived, false, true, -1},
        {MailboxDestination::inbox, true, true, -1},
    };
    // One sidebar serves all the cases, so each also checks that the previous row was let go, such
    // as sent when drafts take over.
    for (const Case& c : cases) {
        sidebar.setSelection(c.destination, c.drafts, c.search);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sidebar.row(MailboxDestination(i))->isSelected(), i == c.selected) << c.selected << " row " << i;
        EXPECT_EQ(sidebar.draftsRow()->isSelected(), c.selected == 4);
    }
}

TEST(Sidebar, ClicksTellTheRowAndNothingWhileAComposerIsOpen)
{
    Sidebar sidebar;
    sidebar.resize(212, 400);
    // Shown first, as a child of an unshown window is never visible and the check on the drafts
    // row would then prove nothing.
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    QList<int> clicked;
    QObject::connect(&sidebar, &Sidebar::destinationClicked, [&](MailboxDestination d) { clicked << int(d); });
    // Drafts are noted as 4 in the same list as the destinations, so the order of the clicks is
    // checked too.
    QObject::connect(&sidebar, &Sidebar::draftsClicked, [&] { clicked << 4; });
    EXPECT_FALSE(sidebar.draftsRow()->isVisible());
    sidebar.setDraftsExist(true);
    QTest::mouseClick(sidebar.row(MailboxDestination::sent), Qt::LeftButton);
    QTest::mouseClick(sidebar.draftsRow(), Qt::LeftButton);
    EXPECT_EQ(clicked, (QList<int>{2, 4}));
    // The list is not emptied, so one signal from either row would make it differ from {2, 4}.
    sidebar.setComposerOpen(true);
    QTest::mouseClick(sidebar.row(MailboxDestination::inbox), Qt::LeftButton);
    QTest::mouseClick(sidebar.draftsRow(), Qt::LeftButton);
    EXPECT_EQ(clicked, (QList<int>{2, 4}));
    EXPECT_EQ(sidebar.row(MailboxDestination::unread)->accessibleName(), "Non lus");
}
