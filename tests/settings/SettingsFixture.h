#pragma once

#include "app/WindowFixture.h"
#include "settings/AccountSettingsSheet.h"
#include "settings/AccountSettingsState.h"
#include "sidebar/Sidebar.h"

#include <QDir>
#include <QScrollArea>
#include <QTest>

namespace veltrona::test {

inline void choose(AccountSettingsSheet* sheet, AccountPreference preference)
{
    QTest::mouseClick(sheet->row(preference), Qt::LeftButton);
    QApplication::processEvents();
}

// What the user sees of the sheet, kept beside the test program for a look.
inline void saveSheet(AccountSettingsSheet* sheet, const QString& name)
{
    const QString folder = QDir::currentPath() + "/screenshots";
    QDir().mkpath(folder);
    QApplication::processEvents();
    sheet->grab().save(folder + "/" + name + ".png");
}

// The real window with its settings sheet, opened the way the user opens it.
class SettingsTest : public WindowTest {
protected:
    // Opens the window on a signed-in account (or the demo mailbox), then the sheet.
    AccountSettingsSheet* openSheet()
    {
        if (!window)
            open();
        item(MailboxCommands::Item::settings)->trigger();
        AccountSettingsSheet* sheet = nullptr;
        spinUntil([&] {
            sheet = view().settingsSheet();
            return sheet && sheet->isVisible();
        });
        return sheet;
    }

    void signedIn()
    {
        auth->stored = FakeAuthorization::account(gmail.address());
        open();
        EXPECT_TRUE(waitForScreen(InboxView::RootScreen::mailbox));
    }

    void demo()
    {
        open();
        EXPECT_TRUE(waitForScreen(InboxView::RootScreen::welcome));
        item(MailboxCommands::Item::showDemo)->trigger();
        EXPECT_TRUE(waitForScreen(InboxView::RootScreen::mailbox));
    }
};

}  // namespace veltrona::test
