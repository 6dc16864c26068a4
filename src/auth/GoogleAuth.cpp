/*
 * Signs one Gmail account in through the browser, keeps its access token fresh and keeps its
 * record in the keyring. connect trades a code from the loopback callback for tokens through
 * exchange, which token also uses to refresh; restore, remember and disconnect keep memory and
 * keyring in step. These coroutines share account_, access_ and authorizationID_, which another
 * call may change during a wait. So they copy what they need first, check lifetime_ before using
 * members again, and a changed id makes a refresh drop its result. token can refresh only once an
 * account is in memory.
 */
#include "auth/GoogleAuth.h"

#include "auth/KeychainFailure.h"
#include "auth/OAuthCallback.h"
#include "auth/SignInError.h"
#include "model/AccountKey.h"
#include "platform/Errors.h"
#include "platform/HttpSession.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace veltrona {

namespace {

// The granted list that connect reads back uses the same prefixed names, so requests and checks
// both go through here; a bare "gmail.send" would match nothing.
QString scope(const char* name)
{
    return QString::fromLatin1(GoogleAuth::scopePrefix) + QLatin1String(name);
}

// 32 bytes from the system's secure generator, base64url without padding: 43 characters.
QString randomToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Holds no client fields: exchange adds client_id and, when there is one, client_secret.
std::map<QString, QString> refreshFields(const QString& refreshToken)
{
    return {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}, {QStringLiteral("refresh_token"), refreshToken}};
}

// Takes the host by value, so the one in options_ stays as it is; a path already in it is
// replaced, not extended.
QUrl endpoint(QUrl host, const char* path)
{
    host.setPath(QLatin1String(path));
    return host;
}

// The token endpoint refused an authorization code for the code itself: anyone who read the state
// can send a callback with such a code, so it says nothing of the browser's.
class RefusedCode final : public std::exception {};

}  // namespace

QUrl GoogleAuth::defaultAuthorizationHost()
{
    return QUrl(QStringLiteral("https://accounts.google.com"));
}

QUrl GoogleAuth::defaultTokenHost()
{
    return QUrl(QStringLiteral("https://oauth2.googleapis.com"));
}

QUrl GoogleAuth::defaultUserInfoHost()
{
    return QUrl(QStringLiteral("https://openidconnect.googleapis.com"));
}

QStringList GoogleAuth::requestedScopes()
{
    return {scope("gmail.readonly"), scope("gmail.send"), scope("gmail.modify"), QStringLiteral("openid"),
            scope("userinfo.profile")};
}

QString GoogleAuth::challenge(const QString& verifier)
{
    // The hash runs over the verifier's text, not over the 32 random bytes behind it, because the
    // token endpoint receives and hashes that same text: 43 characters in, a 32-byte digest, 43
    // characters out.
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

GoogleAuth::GoogleAuth() : GoogleAuth(Options{}) {}

GoogleAuth::GoogleAuth(Options options) : options_(std::move(options)) {}

GoogleAuth::~GoogleAuth()
{
    // Suspended operations hold copies of this token and see the cancellation through them, so
    // they stop before reaching a member of the destroyed object.
    lifetime_.cancel();
}

std::optional<QString> GoogleAuth::cacheKey() const
{
    return account_ ? account_->cacheKey : std::nullopt;
}

std::optional<QString> GoogleAuth::email() const
{
    return account_ ? account_->email : std::nullopt;
}

// The modify right also covers sending, so an account granted modify without send can still send.
// A right the record leaves unset counts as not granted.
bool GoogleAuth::canSend() const
{
    return account_ && (account_->modifyGranted.value_or(false) || account_->sendGranted.value_or(false));
}

bool GoogleAuth::canModify() const
{
    return account_ && account_->modifyGranted.value_or(false);
}

QCoro::Task<bool> GoogleAuth::restore()
{
    const Cancellation alive = lifetime_;
    const QString service = options_.keychainService;
    std::optional<Account> loaded = co_await Account::load(service);
    alive.check();
    // Replaces the account even when the keyring held none, so a false result also means that no
    // account remains in memory.
    account_ = std::move(loaded);
    co_return account_.has_value();
}

QUrl GoogleAuth::authorizationPage(const QUrl& host, const GoogleCredentials& client, const QString& redirect,
                                   const QString& scope, const QString& state, const QString& challenge)
{
    const QueryItems items{
        {QStringLiteral("client_id"), client.clientID},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    const QByteArray query = encodeQuery(items);
    QUrl url = endpoint(host, authorizationPath);
    // The query is already percent-encoded; strict mode keeps QUrl from correcting it as if it
    // were loosely typed input.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<std::optional<QString>> GoogleAuth::connect(std::optional<GoogleCredentials> credentials,
                                                         Cancellation cancellation, std::function<void()> onRefusal)
{
    std::optional<GoogleCredentials> client = credentials;
    // Credentials given by the caller win; without them, signing in again reuses the client of the
    // present account.
    if (!client && account_)
        client = account_->credentials;
    if (!client)
        throw SignInError::expired();
    // The browser wait and the token request also end when this object goes.
    const Cancellation alive = lifetime_;
    const LinkedCancellation linked{cancellation, alive};
    // From here on the caller's token is the linked one, so the waits below end on either cause.
    cancellation = linked.token();

    const QString scopeText = requestedScopes().join(QLatin1Char(' '));
    const QString state = randomToken();
    const QString verifier = randomToken();
    OAuthCallback callback(state, options_.signInTimeout);
    const desktop::UrlOpener openBrowser = options_.openBrowser;
    const QString challengeText = challenge(verifier);
    // The page is made when the listener is ready, maybe after this object went: copies only.
    const auto page = [host = options_.authorizationHost, client, scopeText, state, challengeText](const QString& redirect) {
        return authorizationPage(host, *client, redirect, scopeText, state, challengeText);
    };
    // (Named locals, not temporaries, go into co_await: GCC 12 destroys such temporaries twice.)
    OAuthCallback::BrowserOpener opener = [openBrowser, page](const QString& redirect) {
        return openBrowser(page(redirect));
    };
    OAuthCallback::Callback answer = co_await callback.authorize(std::move(opener), cancellation);
    // A refusal, or a code the token endpoint refuses, may come from another local process that
    // read the state: the browser's own callback can still come, within the same time. Codes are
    // tried one at a time, however many come.
    Tokens tokens;
    // Ends by break once a code has bought tokens. An exception other than RefusedCode leaves
    // connect with the previous session untouched, since members are assigned only after the loop.
    for (;;) {
        alive.check();
        if (answer.refusal) {
            if (onRefusal)
                onRefusal();
            answer = co_await callback.another(cancellation);
            continue;
        }
        std::map<QString, QString> fields;
        fields[QString::fromLatin1("grant_type")] = QString::fromLatin1("authorization_code");
        fields[QString::fromLatin1("code")] = answer.code;
        // The token endpoint compares this with the redirect of the authorization request, so it
        // comes from the answer that carried the code.
        fields[QString::fromLatin1("redirect_uri")] = answer.redirect;
        fields[QString::fromLatin1("code_verifier")] = verifier;
        // C++ allows no co_await inside a catch handler, so the refusal is just noted there and
        // the wait for another callback comes after it.
        bool refused = false;
        try {
            tokens = co_await exchange(*client, std::move(fields), cancellation);
        } catch (const RefusedCode&) {
            refused = true;
        }
        if (!refused)
            break;
        answer = co_await callback.another(cancellation);
    }
    callback.close();
    alive.check();
    // Without a refresh token the session would end with its first access token, and nothing could
    // be stored to resume it.
    if (!tokens.refreshToken)
        throw SignInError::token();

    // A reply without a scope list means that everything asked for was granted. If the list holds
    // just openid and gmail.modify, modify is true while readonly and send are false: the sign-in
    // passes, and canSend still answers true.
    const QStringList granted = tokens.scope.value_or(scopeText).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool modify = granted.contains(scope("gmail.modify"));
    const bool readonly = granted.contains(scope("gmail.readonly"));
    const bool send = granted.contains(scope("gmail.send"));
    const bool profile = granted.contains(scope("userinfo.profile")) || granted.contains(QString::fromLatin1("profile"));
    if (!modify && !readonly)
        throw SignInError::refused();
    // The last point where cancelling stops the sign-in: next the old session is replaced, and a
    // failed save does not undo that.
    cancellation.check();

    // The new session is installed in one go: a refresh still running for the previous
    // authorization sees another id and drops its result.
    authorizationID_ = QUuid::createUuid();
    account_ = Account{*client, *tokens.refreshToken, send, modify, profile, std::nullopt, std::nullopt};
    access_ = Access{tokens.accessToken, now().addSecs(tokens.expiresIn)};
    if (options_.activateApplication)
        options_.activateApplication();

    // The save runs on a local copy, because account_ may be replaced or this object destroyed
    // while the keyring is written.
    const Account installed = *account_;
    try {
        co_await installed.save(options_.keychainService);
    } catch (const std::exception& error) {
        // The session works until the program quits; the store says a new sign-in will be needed.
        co_return describe(error);
    }
    co_return std::nullopt;
}

// Adds the client to the caller's fields, posts them as a form and turns the reply into Tokens or
// an exception. No member is read once the request is sent, so it can finish after the object has
// gone.
QCoro::Task<GoogleAuth::Tokens> GoogleAuth::exchange(GoogleCredentials credentials, std::map<QString, QString> fields,
                                                      Cancellation cancellation)
{
    fields[QString::fromLatin1("client_id")] = credentials.clientID;
    if (credentials.clientSecret)
        fields[QString::fromLatin1("client_secret")] = *credentials.clientSecret;
    else
        fields.erase(QString::fromLatin1("client_secret"));
    // The kind of grant decides what invalid_grant means below: a dead refresh token, or one bad
    // code among possibly several.
    const bool refreshing = fields[QString::fromLatin1("grant_type")] == QLatin1String("refresh_token");

    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Values are encoded because codes and redirects can contain reserved characters: the code
        // 4/x goes out as code=4%2Fx. The names are plain literals and need no encoding.
        body += name.toUtf8() + '=' + QUrl::toPercentEncoding(value);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint(options_.tokenHost, tokenPath);
    request.timeout = requestTimeout;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = std::move(body);

    const HttpResponse response = co_await HttpSession::shared().send(std::move(request), cancellation);
    if (response.status == 200) {
        const json::Json reply = json::parse(response.body);
        const json::Json& object = json::requireObject(reply);
        Tokens tokens;
        tokens.accessToken = json::requiredString(object, "access_token");
        tokens.expiresIn = json::requiredInteger(object, "expires_in");
        // Optional here because a refresh reply usually brings none; connect insists on it itself.
        tokens.refreshToken = json::optionalString(object, "refresh_token");
        tokens.scope = json::optionalString(object, "scope");
        co_return tokens;
    }

    // An outage on Google's side says nothing of the client or of the account.
    if (response.status >= 500 && response.status <= 599)
        throw GoogleServerError(response.status);

    // Stays empty when the body has no readable "error"; neither comparison below then matches,
    // and SignInError::token is thrown.
    std::optional<QString> errorCode;
    try {
        errorCode = json::requiredString(json::requireObject(json::parse(response.body)), "error");
    } catch (const DecodingError&) {
    }
    if (errorCode == QLatin1String("invalid_grant") && refreshing)
        throw SignInError::expired();
    // A code that is not one Google gave (or one already used); a refused client, or anything
    // else no forged code can cause, ends the sign-in with its cause.
    if (!refreshing && (errorCode == QLatin1String("invalid_grant") || errorCode == QLatin1String("invalid_request")))
        throw RefusedCode();
    throw SignInError::token();
}

// Answers from memory while the token outlives the margin, otherwise refreshes. With expires_in
// 3600, a token obtained at 12:00:00 is reused until 12:58:59; at 12:59:00 exactly 60 seconds
// remain, which is not more than the margin, so a new one is fetched.
QCoro::Task<QString> GoogleAuth::token(bool forceRefresh)
{
    // A copy: QCoro's co_return moves from any lvalue it is given, members included.
    if (!forceRefresh && access_ && access_->expires > now().addSecs(refreshMarginSeconds))
        co_return QString(access_->token);
    if (!account_)
        throw SignInError::expired();

    // The id marks which sign-in this refresh belongs to; it is compared after the wait.
    const QUuid authorization = authorizationID_;
    const Account account = *account_;
    const Cancellation alive = lifetime_;
    Tokens tokens;
    try {
        std::map<QString, QString> fields = refreshFields(account.refreshToken);
        tokens = co_await exchange(account.credentials, std::move(fields), alive);
    } catch (const SignInError& error) {
        if (error.value() != SignInError::Case::expired)
            throw;
        alive.check();
        // The refusal concerns a previous refresh token; going on would clear the access token of
        // a newer sign-in.
        if (authorization != authorizationID_)
            throw CancellationError();
        // The refresh token was revoked: the account stays until a new sign-in or a sign-out.
        access_.reset();
        throw;
    }
    alive.check();
    // A sign-in or sign-out during the wait changed the id. Storing this token would give the new
    // session the old account's access, or leave access behind after a sign-out.
    if (authorization != authorizationID_)
        throw CancellationError();
    access_ = Access{tokens.accessToken, now().addSecs(tokens.expiresIn)};
    co_return tokens.accessToken;
}

QCoro::Task<void> GoogleAuth::remember(QString email)
{
    if (!account_)
        throw SignInError::expired();
    // Memory changes before the keyring: if the save throws, the address still holds for this run.
    // The id is left alone, so a refresh under way keeps its result.
    account_->cacheKey = accountKey(email);
    account_->email = email;
    const Account changed = *account_;
    co_await changed.save(options_.keychainService);
}

QCoro::Task<void> GoogleAuth::disconnect()
{
    const Cancellation alive = lifetime_;
    const keyring::ItemKey query = Account::keychainQuery(options_.keychainService);
    // The keyring goes first: if it refuses, the session in memory stays usable and the caller can
    // try again. An item already missing counts as removed.
    const int status = co_await keyring::remove(query);
    alive.check();
    if (status != keyring::success && status != keyring::itemNotFound)
        throw KeychainFailure::access(KeychainFailure::deleteAction(), status);
    authorizationID_ = QUuid::createUuid();
    account_.reset();
    access_.reset();
}

QCoro::Task<std::optional<GoogleUserProfile>> GoogleAuth::userProfile()
{
    // An unset profile right is treated like a refused one, so no request is made.
    if (!account_ || account_->profileGranted != true)
        co_return std::nullopt;
    const Cancellation alive = lifetime_;
    QString accessToken;
    // The profile is optional to the caller: failures here, cancellation included, become an empty
    // result instead of an exception.
    try {
        accessToken = co_await token(false);
    } catch (...) {
        co_return std::nullopt;
    }
    // Needed before options_ is read again, as the object may have gone during the wait.
    if (alive.isCancelled())
        co_return std::nullopt;
    HttpRequest request;
    request.url = endpoint(options_.userInfoHost, userInfoPath);
    request.timeout = requestTimeout;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    HttpResponse response;
    try {
        response = co_await HttpSession::shared().send(std::move(request), alive);
    } catch (...) {
        co_return std::nullopt;
    }
    if (response.status != 200)
        co_return std::nullopt;
    co_return GoogleUserProfile::decode(response.body);
}

}  // namespace veltrona
