// Not a test: the README's screenshots, made again by scripts/screenshots. Disabled in test runs.
#include "app/WindowFixture.h"
#include "look/VeltronaAppearance.h"

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;

// Runs on the window fixture of the tests, so the pictures show the same window the tests open.
class Screenshots : public WindowTest {};

TEST_F(Screenshots, DISABLED_WelcomeAndDemoMailbox)
{
    // The variable picks the folder, else "screenshots" under the current directory; mkpath makes
    // missing parents and accepts a folder that is there.
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    VeltronaApp::configureApplication();
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        // Applied before the window opens, so the first paint is already in this appearance.
        applyAppearance(appearance);
        open();
        ASSERT_TRUE(waitForScreen(Screen::welcome));
        // Let the welcome animation play a little.
        spinUntil([] { return false; }, 2500);
        window->grab().save(folder + "/welcome-" + name + ".png");
        window->commands()->action(MailboxCommands::Item::showDemo)->trigger();
        ASSERT_TRUE(waitForScreen(Screen::mailbox));
        // The condition is never true, so this runs to its limit and the mailbox can settle before
        // the grab.
        spinUntil([] { return false; }, 300);
        window->grab().save(folder + "/demo-" + name + ".png");
        closeWindow();
    }
}
