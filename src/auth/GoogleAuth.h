#pragma once

#include "auth/GoogleCredentials.h"
#include "auth/GoogleUserProfile.h"
#include "auth/MailAuthorization.h"
#include "model/JsonCoding.h"
#include "platform/AppIdentity.h"
#include "platform/Cancellation.h"
#include "platform/Desktop.h"
#include "platform/Keyring.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace veltrona {

// The sign-in session of the one Gmail account: Google's authorization-code flow with PKCE for a
// desktop client, answered on a loopback server; the access token lives in memory only, the
// account (client, refresh token, rights, address) in the keyring.
//
// Bound to the GUI thread. Its operations may outlive it: destroying it ends their waits (the
// browser, Google's answers) and each then ends with CancellationError without touching it.
class GoogleAuth final : public MailAuthorization {
public:
    // Everything needed to resume a session. Stored as JSON in two keyring items under the
    // application id: "gmail" for the window, "gmail-notifications" for the background helper.
    struct Account {
        GoogleCredentials credentials;
        QString refreshToken;
        std::optional<bool> sendGranted;
        std::optional<bool> modifyGranted;
        std::optional<bool> profileGranted;
        std::optional<QString> cacheKey;
        std::optional<QString> email;

        static constexpr char mainAccount[] = "gmail";
        static constexpr char notificationsAccount[] = "gmail-notifications";
        static constexpr char notificationsLabel[] = "Veltrona Notifications";

        json::Json toJson() const;
        // Throws DecodingError.
        static Account fromJson(const json::Json& value);

        // The main item: the service (our application id) and the account "gmail". Tests give
        // their own service so that they never meet each other's items.
        static keyring::ItemKey keychainQuery(const QString& service = applicationIdentifier());
        static keyring::ItemKey notificationsQuery(const QString& service = applicationIdentifier());

        // Writes the main item (updates it, or adds it when missing). Throws KeychainFailure.
        QCoro::Task<void> save(QString service = applicationIdentifier()) const;
        // The main item's record; none when there is no item. Throws KeychainFailure (unreadable
        // when the stored data is not a record).
        static QCoro::Task<std::optional<Account>> load(QString service = applicationIdentifier());
        // Starts the keyring read that the next `load` of `service` answers from, so the launch
        // restore does not wait for it after the window is built. The future tells whether an
        // account was found.
        static QFuture<bool> readAhead(const QString& service = applicationIdentifier());

        // Writes the helper's copy tagged with `revision`: the same revision updates the copy in
        // place, another one replaces it. `helperPath` names the helper program; the Secret
        // Service has no per-program access list (every program of the user's session may read
        // an unlocked item), so it is not recorded. Throws KeychainFailure.
        QCoro::Task<void> saveForNotifications(QString helperPath, QString revision,
                                               QString service = applicationIdentifier()) const;
        // The helper's copy, read without ever prompting: a locked keyring is a refusal.
        static QCoro::Task<std::optional<Account>> loadForNotifications(QString service = applicationIdentifier());
        // Deletes the helper's copy; a missing copy counts as done.
        static QCoro::Task<void> removeNotificationAccess(QString service = applicationIdentifier());

        friend bool operator==(const Account&, const Account&) = default;
    };

    struct Access {
        QString token;
        QDateTime expires;
    };

    // Google's endpoints, the browser, the clock and the keyring service; tests replace them.
    struct Options {
        QUrl authorizationHost = defaultAuthorizationHost();
        QUrl tokenHost = defaultTokenHost();
        QUrl userInfoHost = defaultUserInfoHost();
        desktop::UrlOpener openBrowser = desktop::openUrl;
        std::function<void()> activateApplication = desktop::activateApplication;
        std::chrono::milliseconds signInTimeout = std::chrono::seconds(180);
        std::function<QDateTime()> clock = QDateTime::currentDateTimeUtc;
        QString keychainService = applicationIdentifier();
    };

    static QUrl defaultAuthorizationHost();  // https://accounts.google.com
    static QUrl defaultTokenHost();          // https://oauth2.googleapis.com
    static QUrl defaultUserInfoHost();       // https://openidconnect.googleapis.com
    static constexpr char authorizationPath[] = "/o/oauth2/v2/auth";
    static constexpr char tokenPath[] = "/token";
    static constexpr char userInfoPath[] = "/v1/userinfo";
    static constexpr char scopePrefix[] = "https://www.googleapis.com/auth/";
    static constexpr std::chrono::milliseconds requestTimeout{60000};
    static constexpr qint64 refreshMarginSeconds = 60;

    // gmail.readonly, gmail.send, gmail.modify, "openid", userinfo.profile.
    static QStringList requestedScopes();
    // The PKCE challenge (S256) of a verifier: base64url of its SHA-256, without padding.
    static QString challenge(const QString& verifier);

    GoogleAuth();
    explicit GoogleAuth(Options options);
    ~GoogleAuth() override;
    GoogleAuth(const GoogleAuth&) = delete;
    GoogleAuth& operator=(const GoogleAuth&) = delete;

    std::optional<QString> cacheKey() const override;
    std::optional<QString> email() const override;
    bool canSend() const override;
    bool canModify() const override;

    QCoro::Task<bool> restore() override;
    QCoro::Task<std::optional<QString>> connect(std::optional<GoogleCredentials> credentials,
                                                Cancellation cancellation = {},
                                                std::function<void()> onRefusal = {}) override;
    QCoro::Task<void> disconnect() override;
    QCoro::Task<void> remember(QString email) override;
    QCoro::Task<QString> token(bool forceRefresh) override;
    QCoro::Task<std::optional<GoogleUserProfile>> userProfile() override;

    const Options& options() const { return options_; }
    const std::optional<Account>& account() const { return account_; }
    // The background helper fills the account from its keyring copy before asking for a token.
    void setAccount(std::optional<Account> account) { account_ = std::move(account); }
    const std::optional<Access>& access() const { return access_; }

private:
    struct Tokens {
        QString accessToken;
        qint64 expiresIn = 0;
        std::optional<QString> refreshToken;
        std::optional<QString> scope;
    };

    static QUrl authorizationPage(const QUrl& host, const GoogleCredentials& client, const QString& redirect,
                                  const QString& scope, const QString& state, const QString& challenge);
    // One request to the token endpoint. A transport failure throws the platform's URL error, a
    // server error (5xx) GoogleServerError, "invalid_grant" to a refresh SignInError::expired, a
    // refusal of the code alone to a code exchange RefusedCode (in GoogleAuth.cpp), and any other
    // refusal SignInError::token.
    QCoro::Task<Tokens> exchange(GoogleCredentials credentials, std::map<QString, QString> fields,
                                 Cancellation cancellation = {});
    QDateTime now() const { return options_.clock(); }

    // Cancelled when the session object goes; its operations check it after each wait.
    Cancellation lifetime_;
    Options options_;
    std::optional<Access> access_;
    std::optional<Account> account_;
    QUuid authorizationID_ = QUuid::createUuid();
};

}  // namespace veltrona
