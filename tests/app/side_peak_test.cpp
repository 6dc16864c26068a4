// The side-peak panel's widths: bounds per window width, the chosen width kept and clamped,
// dragging the handle and the adjust steps of assistive technology.
#include "reading/SidePeakPanel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;

TEST(SidePeakWidths, BoundsPerAreaWidth)
{
    // The expected values fit a maximum of 60% of the area, stopped at 760, and a minimum of 400
    // that gives way to a smaller maximum. 700 gives 420; 1600 would give 960 and stops at 760;
    // 600 gives 360, below 400, so both bounds become 360.
    struct Case {
        qreal area, minimum, maximum;
    } cases[] = {{700, 400, 420}, {900, 400, 540}, {1600, 400, 760}, {600, 360, 360}, {2000, 400, 760}};
    for (const Case& c : cases) {
        const SidePeakWidths w = SidePeakWidths::forArea(c.area);
        EXPECT_DOUBLE_EQ(w.minimum, c.minimum) << c.area;
        EXPECT_DOUBLE_EQ(w.maximum, c.maximum) << c.area;
    }
}

namespace {

// A panel laid over a plain area, with a label standing for the reading page. The area is declared
// first because the panel is built as its child.
struct PanelFixture {
    QWidget area;
    SidePeakPanel* panel = new SidePeakPanel(&area);
    QLabel* page = new QLabel("page");

    PanelFixture(int width = 1600)
    {
        area.resize(width, 600);
        panel->setGeometry(area.rect());
        panel->setReadingPage(page);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    // No layout ties the panel to the area, so its geometry has to be set again after each resize
    // or it would keep the old width.
    void resize(int width)
    {
        area.resize(width, 600);
        panel->setGeometry(area.rect());
    }
};

}  // namespace

TEST(SidePeakPanel, OpensAtTheMaximumAndKeepsTheChosenWidthWithinTheBounds)
{
    PanelFixture f;
    // No width has been chosen yet, so the panel takes the maximum for a 1600 area.
    EXPECT_EQ(f.panel->panelGeometry().width(), 760);
    f.panel->setChosenWidth(450);
    // One panel goes through all the steps, so each starts from the last one's clamping. At 700
    // the maximum is 420 and cuts the chosen 450; at 900 it is 540 and 450 comes back.
    struct Step {
        int window;
        int shown;
    } steps[] = {{1600, 450}, {700, 420}, {900, 450}, {1600, 450}};
    for (const Step& s : steps) {
        f.resize(s.window);
        EXPECT_EQ(f.panel->panelGeometry().width(), s.shown) << s.window;
        EXPECT_EQ(f.page->width(), s.shown) << s.window;
    }
    // The stored width is not rewritten by clamping.
    EXPECT_EQ(f.panel->chosenWidth(), 450);
}

TEST(SidePeakPanel, DraggingTheHandleWidensAndNarrowsWithinTheBounds)
{
    PanelFixture f;
    f.panel->setChosenWidth(500);
    SidePeakResizeHandle* handle = f.panel->handle();
    ASSERT_TRUE(handle->isVisible());
    const QPoint start(4, 100);
    // The handle is on the panel's left side, so a move to the left widens. From 500, -100 gives
    // 600 and 50 gives 450; -400 would give 900 and stops at 760, 200 would give 300 and stops at
    // 400.
    struct Case {
        int dx;
        qreal expected;
    } cases[] = {{-100, 600}, {50, 450}, {-400, 760}, {200, 400}};
    // Positions are given in the area's coordinates, which stay still, and mapped into the handle
    // at the moment of sending, because the handle moves during the drag. On release no button is
    // held any more.
    const auto send = [&](QEvent::Type type, QPointF scene) {
        const QPointF local = handle->mapFrom(&f.area, scene);
        QMouseEvent event(type, local, scene, handle->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(handle, &event);
    };
    for (const Case& c : cases) {
        // Back to 500 for each case, as the expected widths are reckoned from there.
        f.panel->setChosenWidth(500);
        const QPointF scene = handle->mapTo(&f.area, QPointF(start));
        send(QEvent::MouseButtonPress, scene);
        // The panel (and the handle with it) moves under the pointer; each step counts from the start.
        send(QEvent::MouseMove, scene + QPointF(c.dx / 2, 0));
        // The full offset, not the rest of it. For -100 the first move gives 550; adding this one
        // to that would give 650, while counting from the press gives the expected 600.
        send(QEvent::MouseMove, scene + QPointF(c.dx, 0));
        send(QEvent::MouseButtonRelease, scene + QPointF(c.dx, 0));
        EXPECT_EQ(f.panel->chosenWidth(), c.expected) << c.dx;
        EXPECT_EQ(f.panel->panelGeometry().width(), int(c.expected)) << c.dx;
    }
    // After the release, moving does nothing.
    send(QEvent::MouseMove, QPointF(10, 10));
    // 400 is what the last case left.
    EXPECT_EQ(f.panel->chosenWidth(), 400);
}

TEST(SidePeakPanel, AdjustStepsOfTwentyStopAtTheBounds)
{
    PanelFixture f;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(f.panel->handle());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8("Largeur du volet de lecture"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    // A step is 20, cut at the bounds for a 1600 area: 750 would go to 770 and stops at 760, 410
    // would go to 390 and stops at 400. The two other cases have room for the whole step.
    struct Case {
        qreal from;
        QString action;
        qreal expected;
    } cases[] = {
        {750, QAccessibleActionInterface::increaseAction(), 760},
        {700, QAccessibleActionInterface::increaseAction(), 720},
        {410, QAccessibleActionInterface::decreaseAction(), 400},
        {500, QAccessibleActionInterface::decreaseAction(), 480},
    };
    for (const Case& c : cases) {
        f.panel->setChosenWidth(c.from);
        actions->doAction(c.action);
        EXPECT_EQ(f.panel->chosenWidth(), c.expected) << c.from;
        // Read from the same interface after the action, so the announced value has to follow the
        // width.
        EXPECT_EQ(accessible->text(QAccessible::Value), QString("%1 points").arg(int(c.expected)));
    }
}

TEST(SidePeakPanel, AComposerTakesTheMaximumAndHidesThePageBeneath)
{
    PanelFixture f;
    f.panel->setChosenWidth(450);
    QLabel composer("composer");
    f.panel->setComposer(&composer);
    EXPECT_EQ(f.panel->panelGeometry().width(), 760);
    EXPECT_FALSE(f.page->isVisible());
    EXPECT_FALSE(f.panel->handle()->isVisible());
    // A click on the backdrop is only told; what it closes is the window's choice.
    int clicks = 0;
    QObject::connect(f.panel, &SidePeakPanel::backdropClicked, [&] { ++clicks; });
    // The panel is 760 wide on the right of a 1600 area, so x = 50 falls on the backdrop and x =
    // 1500 on the panel. Only the first may count.
    QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(f.panel, Qt::LeftButton, {}, QPoint(1500, 50));  // inside the panel
    EXPECT_EQ(clicks, 1);
    f.panel->setComposer(nullptr);
    // The label lives on the stack, so it must not stay a child that Qt would delete with its
    // parent.
    composer.setParent(nullptr);
    // The composer's 760 was not stored as a choice: the reader's 450 is back.
    EXPECT_EQ(f.panel->panelGeometry().width(), 450);
    EXPECT_TRUE(f.page->isVisible());
    // With neither page nor composer there is nothing to show, and the whole panel hides.
    f.panel->setReadingPage(nullptr);
    EXPECT_FALSE(f.panel->isVisible());
}
