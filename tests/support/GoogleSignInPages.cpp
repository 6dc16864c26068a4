/*
 * Plays the sign-in side of Google: a request first passes the gate in handle(), then goes by
 * method and path to the consent redirect, the token exchange or the profile, and otherwise to the
 * mailbox. The steps chain through two fixed constants: the code in the redirect is what the token
 * exchange accepts, and the refresh token it returns is what later renewals must present. One
 * mutex guards the gate flag and both counters, because requests arrive on the server's thread
 * while other threads hold, release and read.
 */
#include "support/GoogleSignInPages.h"

#include <QUrl>
#include <QUrlQuery>

#include <chrono>

namespace veltrona::test {

namespace {

const QString scopes = QStringLiteral(
    "https://www.googleapis.com/auth/gmail.readonly https://www.googleapis.com/auth/gmail.send "
    "https://www.googleapis.com/auth/gmail.modify openid https://www.googleapis.com/auth/userinfo.profile");

std::map<QString, QString> formFields(const QByteArray& body)
{
    std::map<QString, QString> fields;
    const QUrlQuery query(QString::fromUtf8(body));
    // A name given twice keeps its last value.
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        fields[name] = value;
    return fields;
}

ScriptedResponse consent(const RecordedRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    const QString state = query.queryItemValue("state", QUrl::FullyDecoded);
    if (!redirect.isValid() || redirect.host() != "127.0.0.1" || state.isEmpty())
        return ScriptedResponse::text(400, "bad authorization request");
    QUrl back = redirect;
    QUrlQuery answer;
    // QUrlQuery expects values already encoded and leaves a bare "+" alone, so each is encoded
    // first: state "a+b" travels as "a%2Bb".
    answer.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(state)));
    answer.addQueryItem("code", QString::fromLatin1(QUrl::toPercentEncoding(GoogleSignInPages::code)));
    answer.addQueryItem("scope", QString::fromLatin1(QUrl::toPercentEncoding(scopes)));
    back.setQuery(answer);
    ScriptedResponse response;
    response.status = 302;
    response.headers.emplace_back("Location", back.toEncoded());
    return response;
}

}  // namespace

GoogleSignInPages::GoogleSignInPages(GmailMailbox& mailbox) : mailbox_(mailbox) {}

GoogleSignInPages::~GoogleSignInPages()
{
    release();
}

void GoogleSignInPages::serve(TestServer& server)
{
    server.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

void GoogleSignInPages::hold()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void GoogleSignInPages::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

int GoogleSignInPages::answered() const
{
    std::lock_guard lock(mutex_);
    return answered_;
}

int GoogleSignInPages::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::optional<ScriptedResponse> GoogleSignInPages::handle(const RecordedRequest& request)
{
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        // The wait gives up the mutex, so release() and waiting() can get in. It blocks the thread
        // that called, so one server's later requests are not even counted until this one moves
        // on.
        released_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; });
        --waiting_;
        ++answered_;
    }
    if (request.method == "GET" && request.path == "/o/oauth2/v2/auth")
        return consent(request);
    if (request.method == "POST" && request.path == "/token") {
        const std::map<QString, QString> fields = formFields(request.body);
        const auto grant = fields.find("grant_type");
        json::Json reply = json::Json::object();
        reply["access_token"] = mailbox_.token().toStdString();
        reply["expires_in"] = 3599;
        reply["scope"] = scopes.toStdString();
        reply["token_type"] = "Bearer";
        // Only a code exchange hands out a refresh token; a renewal gets just the access token,
        // and any other grant or value ends in the 400.
        if (grant != fields.end() && grant->second == "authorization_code" && fields.count("code")
            && fields.at("code") == code) {
            reply["refresh_token"] = refreshToken;
        } else if (!(grant != fields.end() && grant->second == "refresh_token" && fields.count("refresh_token")
                     && fields.at("refresh_token") == refreshToken)) {
            return ScriptedResponse::json(400, R"({"error":"invalid_grant"})");
        }
        return ScriptedResponse::json(200, QByteArray::fromStdString(reply.dump()));
    }
    if (request.method == "GET" && request.path == "/v1/userinfo")
        return ScriptedResponse::json(200, R"({"sub":"1","name":"Moi Exemple"})");
    return mailbox_.handle(request);
}

}  // namespace veltrona::test
