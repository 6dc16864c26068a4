#pragma once

#include "platform/Autostart.h"
#include "platform/Errors.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <optional>

namespace veltrona {

class GoogleAuth;

// A helper command ended abnormally or refused the change.
class BackgroundMailError final : public Error {
public:
    enum class Kind { registration };
    explicit BackgroundMailError(Kind kind = Kind::registration) : kind_(kind) {}
    Kind kind() const { return kind_; }
    QString description() const override;

private:
    Kind kind_;
};

// Both sides of the background helper arrangement. In the helper it answers the small command
// line ("--notification-service status|register|unregister") about its own autostart entry, or
// runs the background checks. In the window it runs that command line as a child process, so
// every registration change is made by the helper about itself, and starts or stops the helper.
class BackgroundMailService {
public:
    // The command words; `register` is a C++ keyword, hence the underscore.
    enum class Command { status, register_, unregister };
    using LoginItemStatus = AutostartEntry::Status;

    static QString rawValue(Command command);
    static std::optional<Command> command(const QString& word);

    // How long a helper command may take before it counts as failed.
    static constexpr std::chrono::seconds commandTimeout{10};

    // --- In the helper process ---

    // Runs the command line when the arguments ask for it, otherwise the background checks until
    // the helper is asked to quit. Returns the process's exit status.
    static int runHelper(int argc, char** argv);

    // --- In the window application ---

    // The helper's file: "veltrona-notifications" beside the running program, unless another
    // location was set.
    static QString helperExecutable();
    // Points the operations below at another helper file (an unusual installation, or tests).
    static void setHelperExecutable(QString path);

    // Where running helpers are found and asked to quit (the session bus unless set).
    static QDBusConnection bus();
    static void setBus(std::optional<QDBusConnection> bus);

    // The revision of the helper's keyring copy: a new value makes the next refresh replace the
    // copy rather than update it in place.
    static QString revision();

    // Runs the helper with one command and returns its exit status. Throws BackgroundMailError
    // when it exits with 64 or more, is killed, crashes or hangs, and ProcessLaunchError when it
    // cannot be started.
    static QCoro::Task<int> run(Command command);
    // The helper's registration; notFound when it cannot be read.
    static QCoro::Task<LoginItemStatus> status();
    // Starts the helper when it is registered and enabled and not running yet; never throws.
    static QCoro::Task<void> startIfEnabled();
    // Asks a running helper to quit; does not wait for it.
    static void stopRunningHelpers();

    // Shares the account with the helper, registers the helper and starts it. A refused
    // registration still counts when the helper reads as enabled (or, on a second reading, as
    // switched off by the user); otherwise the copy is removed again and the error thrown.
    static QCoro::Task<void> enable(GoogleAuth& auth);
    // Unregisters the helper when registered, removes its keyring copy (under
    // `keychainService`), asks it to quit and removes its checkpoint. Stops at the first failure.
    static QCoro::Task<void> disable(QString keychainService);
    static QCoro::Task<void> disable();
    // Nothing registers the helper the older way on this system: there is nothing to migrate.
    static QCoro::Task<void> migrateLoginItem(GoogleAuth& auth);
    // Brings the helper's copy of the account up to date and starts the helper if it should run.
    static QCoro::Task<void> refresh(GoogleAuth& auth);
    // Writes or refreshes the helper's keyring copy. Throws FileError when the helper's file is
    // missing, SignInError::expired without an account key, and the keyring's failures.
    static QCoro::Task<void> updateKeychain(GoogleAuth& auth);

    // The helper's own autostart entry (for the helper's command line and for tests).
    static AutostartEntry helperEntry(const QString& program);
};

}  // namespace veltrona
