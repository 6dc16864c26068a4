// The account menu closes on presses outside its panel, in any window, never taking the click.
#include "sidebar/AccountMenu.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// The panel and both buttons are children of `window`, which frees them; `other` is a second
// top-level window, so a press there reaches a widget outside the panel's window.
struct MenuFixture {
    QWidget window;
    QWidget* panel = new QWidget(&window);
    QPushButton* button = new QPushButton("Mode démo", &window);
    QPushButton* elsewhere = new QPushButton("ailleurs", &window);
    QWidget other;
    int dismissals = 0;
    int buttonClicks = 0;
    // Turns null by itself when the monitor is destroyed, so a test can check its lifetime without
    // owning it.
    QPointer<AccountMenuClickMonitor> monitor;

    MenuFixture()
    {
        window.resize(400, 400);
        panel->setGeometry(20, 100, 200, 150);
        // The panel covers y 100 to 249 and the button starts at 256, which leaves a six-pixel
        // strip of bare window: the press at (100, 253) lands there.
        button->setGeometry(14, 256, 212, 36);
        elsewhere->setGeometry(250, 20, 100, 30);
        other.resize(100, 100);
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
        monitor = new AccountMenuClickMonitor(panel, button, [this] { ++dismissals; });
        window.show();
        other.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&other));
    }
};

}  // namespace

TEST(AccountMenu, PressesInsideKeepItOpenPressesOutsideCloseIt)
{
    MenuFixture f;
    struct Case {
        const char* name;
        QWidget* target;
        QPoint pos;
        Qt::MouseButton button;
        int dismissals;
    } cases[] = {
        {"inside the panel", f.panel, {100, 75}, Qt::LeftButton, 0},
        {"inside, right button", f.panel, {100, 75}, Qt::RightButton, 0},
        {"just outside a rounded corner", f.panel, {1, 1}, Qt::LeftButton, 1},
        {"in the gap above the button", &f.window, {100, 253}, Qt::LeftButton, 1},
        {"left click on the account button", f.button, {100, 18}, Qt::LeftButton, 0},
        {"right click on the account button", f.button, {100, 18}, Qt::RightButton, 1},
        {"another control", f.elsewhere, {10, 10}, Qt::LeftButton, 1},
        {"another window", &f.other, {50, 50}, Qt::LeftButton, 1},
    };
    for (const Case& c : cases) {
        f.dismissals = 0;
        // `pos` is in the target's own coordinates: {1, 1} on the panel is (21, 101) in the
        // window.
        QTest::mouseClick(c.target, c.button, {}, c.pos);
        // Compared as none or some, since one click may call the callback more than once.
        EXPECT_EQ(f.dismissals > 0 ? 1 : 0, c.dismissals) << c.name;
    }
    // The click still reached the account button: the monitor consumes nothing.
    EXPECT_EQ(f.buttonClicks, 1);
}

TEST(AccountMenu, TheMonitorGoesWithThePanel)
{
    MenuFixture f;
    // Deleting a child also takes it off its parent's list, so `window` won't free it again.
    delete f.panel;
    EXPECT_TRUE(f.monitor.isNull());
    QTest::mouseClick(f.elsewhere, Qt::LeftButton);
    EXPECT_EQ(f.dismissals, 0);
}
