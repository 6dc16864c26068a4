/*
 * Drives signing in and out through the window and checks the dialogs, labels, notices and the
 * screen that follows. Tests that need an account stage the authorization's answer in auth before
 * open(). connectionAction() then does what the state calls for: it opens the credentials panel,
 * cancels a running sign-in, or asks before signing out. Results come after the call that starts
 * them, so the tests spin on the store or on a dialog's pointer before checking. Closing the
 * authorization's gate holds a sign-in in its waiting phase.
 */
#include "app/WindowFixture.h"
#include "auth/SignInError.h"
#include "sidebar/AccountMenu.h"
#include "welcome/GmailWelcomeView.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

class SignInActions : public WindowTest {
protected:
    // A stored account brings the window straight to the mailbox. Loading and restoring must both
    // be over, so that no late change from the start disturbs the test. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void signedIn()
    {
        auth->stored = FakeAuthorization::account(gmail.address());
        open();
        ASSERT_TRUE(waitForScreen(Screen::mailbox));
        ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && !store().restoring(); }));
    }

    // Matches the exact text on the button; null when no button has it.
    QPushButton* button(QMessageBox* alert, const QString& text)
    {
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == text)
                return qobject_cast<QPushButton*>(b);
        return nullptr;
    }

    // Types the file's name into the open panel and presses its accept button, as a user would.
    void pick(const QString& path)
    {
        QFileDialog* panel = view().credentialsPanel();
        ASSERT_TRUE(panel);
        // Only the file's name is typed below, so the panel must already be in its folder.
        panel->setDirectory(QFileInfo(path).path());
        // "fileNameEdit" and "buttonBox" are object names inside Qt's own file dialog; a native
        // panel would have neither, so this helper depends on DontUseNativeDialog.
        auto* name = panel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        name->clear();
        QTest::keyClicks(name, QFileInfo(path).fileName());
        auto* box = panel->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_TRUE(box);
        // Found by its standard role, as its text has been replaced by "Connecter".
        QPushButton* accept = box->button(QDialogButtonBox::Open);
        ASSERT_TRUE(accept);
        EXPECT_EQ(accept->text(), QStringLiteral("Connecter"));
        ASSERT_TRUE(accept->isEnabled());
        QTest::mouseClick(accept, Qt::LeftButton);
    }
};

TEST_F(SignInActions, SignOutAlertTextsAndButtons)
{
    signedIn();
    EXPECT_EQ(view().connectionLabel(), QStringLiteral("Déconnexion"));
    view().connectionAction();
    QMessageBox* alert = view().disconnectionAlert();
    ASSERT_TRUE(alert);
    // Waits until the alert is on screen, since its buttons are grabbed and keys are sent to it
    // below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    EXPECT_EQ(alert->text(), QStringLiteral("Se déconnecter du compte Gmail ?"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Veltrona reviendra à l’écran de connexion. Tes brouillons resteront sur cet ordinateur."));
    ASSERT_EQ(alert->buttons().size(), 2);
    QPushButton* cancel = button(alert, QStringLiteral("Annuler"));
    QPushButton* signOut = button(alert, QStringLiteral("Se déconnecter"));
    ASSERT_TRUE(cancel && signOut);
    EXPECT_EQ(alert->buttonRole(cancel), QMessageBox::RejectRole);
    EXPECT_EQ(alert->buttonRole(signOut), QMessageBox::DestructiveRole);
    // Return and Escape both lead to "Annuler", so signing out takes a deliberate press on the
    // other button.
    EXPECT_EQ(alert->defaultButton(), cancel);
    EXPECT_EQ(alert->escapeButton(), cancel);
    // The result of save is not looked at: a missing folder costs the picture and does not fail
    // the test.
    alert->grab().save(QDir::currentPath() + "/screenshots/sign-out-alert.png");

    // Return means "Annuler": nothing changes.
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !view().disconnectionAlert(); }));
    // The alert is gone, but a sign-out started by mistake could still be on its way; this gives
    // it time to show before the store is checked.
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(store().connected());
    EXPECT_EQ(view().rootScreen(), Screen::mailbox);

    // Escape too; the focus is back on the control that asked.
    AccountButton* account = view().shownMailboxScreen()->accountButton();
    // Focus is put on a known control first, so there is something definite to come back to.
    account->setFocus(Qt::TabFocusReason);
    view().connectionAction();
    ASSERT_TRUE(view().disconnectionAlert());
    QTest::keyClick(view().disconnectionAlert(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !view().disconnectionAlert(); }));
    EXPECT_TRUE(store().connected());
    // The application has no focus widget while none of its windows is active, so the window is
    // made active directly.
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(spinUntil([&] { return QApplication::focusWidget() == account; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName().toStdString() : "none");

    // Leaves the inbox on purpose: without this, the checks after signing out could not tell a
    // return to the inbox from never having left it.
    view().selectDestination(MailboxDestination::sent);
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading(); }));
    view().connectionAction();
    ASSERT_TRUE(view().disconnectionAlert());
    QTest::mouseClick(button(view().disconnectionAlert(), QStringLiteral("Se déconnecter")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !store().connected(); }));
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    // The view's destination and the store's folder are separate values, and both must be back at
    // the inbox for the next account.
    EXPECT_EQ(view().destination(), MailboxDestination::inbox);
    EXPECT_EQ(store().folder(), MailFolder::inbox);
    EXPECT_TRUE(spinUntil([&] { return !view().disconnectionAlert(); }));
}

TEST_F(SignInActions, ShortcutsDoNothingUnderTheSignOutAlert)
{
    signedIn();
    view().connectionAction();
    ASSERT_TRUE(view().disconnectionAlert());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view().disconnectionAlert()));
    // Keys are sent to the main window itself, past the alert. Ctrl+B must leave the sidebar shown
    // and Ctrl+N must open no composer.
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(view().sidebarVisible());
    EXPECT_FALSE(view().composerDraft());
    view().disconnectionAlert()->reject();
}

TEST_F(SignInActions, CredentialsPanelIsOursWithItsTitleButtonAndFilter)
{
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    EXPECT_EQ(view().connectionLabel(), QStringLiteral("Connexion"));
    view().connectionAction();
    QFileDialog* panel = view().credentialsPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choisir les identifiants OAuth Google"));
    // Qt's own dialog is required: the checks below, like pick(), reach into its child widgets.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Connecter"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(panel->nameFilters(), QStringList{"JSON (*.json)"});
    // Passes for either way of being modal, the flag or a window modality.
    EXPECT_TRUE(panel->isModal() || panel->windowModality() != Qt::NonModal);
    auto* box = panel->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->button(QDialogButtonBox::Cancel));
    EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annuler"));
    EXPECT_EQ(QLocale().name(), QStringLiteral("fr_FR"));

    // Cancelling changes nothing.
    panel->reject();
    // The view's pointer to the panel becomes null some time after the rejection, so it is waited
    // for.
    ASSERT_TRUE(spinUntil([&] { return !view().credentialsPanel(); }));
    EXPECT_FALSE(store().connecting());
    EXPECT_EQ(store().notice(), std::nullopt);
    EXPECT_EQ(view().rootScreen(), Screen::welcome);
}

TEST_F(SignInActions, BadClientFilesGiveTheNoticeAndLeaveTheWindowUsable)
{
    // Five ways for the file to be no use: a web client in place of an installed one, an installed
    // client whose ID has another ending, text that is not JSON, no text, and no file. All must
    // end in the same notice.
    struct Case {
        const char* name;
        std::optional<QByteArray> contents;  // none: the file is gone when read
    } cases[] = {
        {"web-client.json", R"({"web":{"client_id":"123-abc.apps.googleusercontent.com","client_secret":"s"}})"},
        {"foreign-id.json", R"({"installed":{"client_id":"123-abc.example.com"}})"},
        {"not-json.json", "client_id = 123"},
        {"empty.json", ""},
        {"vanished.json", std::nullopt},
    };
    // A working account is staged, so the notice comes from the chosen file and not from a refused
    // sign-in, and the good file at the end can connect.
    auth->signInResult = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    const QString expected = SignInError::desktopCredentials().description();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/" + c.name;
        QFile file(path);
        // Written for the vanished case too, with "{}" in it: the panel takes existing files only,
        // so the file has to be there until it is chosen.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents.value_or(QByteArray("{}")));
        file.close();
        view().connectionAction();
        ASSERT_TRUE(view().credentialsPanel());
        if (!c.contents) {
            // Chosen, then removed before the sign-in reads it.
            QObject::connect(view().credentialsPanel(), &QFileDialog::fileSelected, [path] { QFile::remove(path); });
        }
        if (QString(c.name) == "web-client.json")
            view().credentialsPanel()->grab().save(QDir::currentPath() + "/screenshots/credentials-panel.png");
        pick(path);
        ASSERT_TRUE(spinUntil([&] { return !store().connecting() && store().notice() == expected; }));
        EXPECT_FALSE(store().connected());
        EXPECT_EQ(view().rootScreen(), Screen::welcome);
        // Refreshed before the menu item's state is read, so that it reflects the failed attempt.
        window->commands()->refresh();
        EXPECT_TRUE(item(Item::showDemo)->isEnabled());
        EXPECT_TRUE(view().canUseConnectionAction());
        EXPECT_TRUE(window->isEnabled());
    }
    saveScreenshot("welcome-bad-client-file");

    // Still usable: a good file signs in.
    view().connectionAction();
    // Signs in through the same panel after five failures in a row, so none of them may leave
    // anything that blocks the next try.
    pick(clientFile());
    ASSERT_TRUE(spinUntil([&] { return store().connected() && !store().connecting(); }));
    EXPECT_EQ(view().rootScreen(), Screen::mailbox);
}

TEST_F(SignInActions, ConnectionLabelAndCancellingFollowTheSignInPhases)
{
    auth->signInResult = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    // Closed before the sign-in starts, so it stays in the connecting phase while the labels are
    // read.
    auth->connectGate.close();
    // Hands the file over directly; the panel has its own tests above.
    view().connectGmail(clientFile());
    ASSERT_TRUE(spinUntil([&] { return store().connecting(); }));
    EXPECT_TRUE(view().canCancelAuthorization());
    EXPECT_TRUE(view().canUseConnectionAction());
    EXPECT_EQ(view().connectionLabel(), QStringLiteral("Annuler l’autorisation"));

    // The connection action cancels; a cancelled sign-in shows nothing.
    view().connectionAction();
    // Lets the held sign-in run to its end after the cancelling. The staged account is valid, yet
    // the store must stay disconnected and without a notice.
    auth->connectGate.release();
    ASSERT_TRUE(spinUntil([&] { return !store().connecting(); }));
    EXPECT_FALSE(store().connected());
    EXPECT_EQ(store().notice(), std::nullopt);
    EXPECT_EQ(view().connectionLabel(), QStringLiteral("Connexion"));

    // The gate stays open from here, so the second attempt goes through without a wait and shows
    // that cancelling left nothing behind.
    view().connectGmail(clientFile());
    ASSERT_TRUE(spinUntil([&] { return store().connected() && !store().connecting(); }));
    EXPECT_EQ(view().connectionLabel(), QStringLiteral("Déconnexion"));
}

// Google's refusal while the sign-in still waits (it may be forged, and the browser's code can
// follow): the welcome screen says it under the cancel button; a sign-in that follows takes it away.
TEST_F(SignInActions, ARefusalShowsOnTheWelcomeScreenWhileTheSignInWaits)
{
    auth->signInResult = FakeAuthorization::account(gmail.address());
    // One refusal is reported while the gate holds the sign-in; the staged account still follows
    // once it is released.
    auth->refusalsWhileWaiting = 1;
    open();
    ASSERT_TRUE(waitForScreen(Screen::welcome));
    auto* welcome = window->findChild<GmailWelcomeView*>();
    ASSERT_TRUE(welcome);
    auth->connectGate.close();
    view().connectGmail(clientFile());
    const QString refusal = QStringLiteral("Google n’a pas autorisé la lecture des mails.");
    // Both at once is the point: the notice is visible and the store is still connecting, so the
    // refusal has not ended the sign-in.
    ASSERT_TRUE(spinUntil([&] { return store().connecting() && welcome->noticeLabel()->isVisible(); }));
    EXPECT_EQ(welcome->noticeLabel()->text(), refusal);
    EXPECT_TRUE(welcome->cancelButton()->isVisible());
    auth->connectGate.release();
    ASSERT_TRUE(spinUntil([&] { return store().connected() && !store().connecting(); }));
    EXPECT_EQ(store().notice(), std::nullopt);
}
