/*
 * Plays a sign-in with neither Google nor a real browser. A test picks a `browser` behaviour and
 * hands options() to the code under test; the openBrowser hook leads to openPage(), which takes
 * the redirect address and the state out of the page's URL and starts a thread that sends the
 * matching callbacks. Their answers stay in `visits` until browserAnswers() collects them. Clock,
 * activation count and opened pages are fields reached through the hooks, so a test can set or
 * read them between steps.
 */
#pragma once

// The sign-in fixture: Google's token and user-info endpoints on the loopback TestServer, the
// browser played by a thread, and the helpers the sign-in tests share.

#include "auth/GoogleAuth.h"
#include "auth/KeychainFailure.h"
#include "auth/KeyringFixture.h"
#include "auth/RawHttp.h"
#include "auth/SignInCase.h"
#include "auth/SignInError.h"
#include "store/ConversationCache.h"
#include "support/Async.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

using namespace veltrona;
using test::signInCase;
using namespace std::chrono_literals;
using Account = GoogleAuth::Account;
using test::ScriptedResponse;

namespace {

const QString prefix = QStringLiteral("https://www.googleapis.com/auth/");
const QString readonlyScope = prefix + "gmail.readonly";
const QString sendScope = prefix + "gmail.send";
const QString modifyScope = prefix + "gmail.modify";
const QString profileScope = prefix + "userinfo.profile";
const QString clientID = QStringLiteral("42-desk.apps.googleusercontent.com");

// Splits each pair at its first '=', so a value may hold more of them, and decodes the value only:
// "code=4%2F0AbCode" gives "4/0AbCode". A '+' stays a '+', and of a repeated name the last value
// wins.
inline std::map<QString, QString> formFields(const QByteArray& body)
{
    std::map<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        fields[QString::fromUtf8(pair.left(equals))] = QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1)));
    }
    return fields;
}

inline ScriptedResponse tokenReply(std::optional<QString> scope, QString accessToken = QStringLiteral("ya29.first"),
                            bool withRefreshToken = true, qint64 expiresIn = 3599)
{
    json::Json reply = json::Json::object();
    reply["access_token"] = json::string(accessToken);
    reply["expires_in"] = expiresIn;
    if (withRefreshToken)
        reply["refresh_token"] = "1//refresh-from-code";
    // Without a scope the key is left out altogether, which is a different reply from one with an
    // empty scope.
    if (scope)
        reply["scope"] = json::string(*scope);
    reply["token_type"] = "Bearer";
    return ScriptedResponse::json(200, json::serialize(reply));
}

// 43 characters are what 32 bytes take in unpadded base64url: 42 characters carry 252 of the 256
// bits, and one more carries the last 4.
inline bool isBase64Url43(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return pattern.match(text).hasMatch();
}

// What an error is, in a word a table can hold: "expired", "token", ... for a SignInError,
// "server 503" for Google's server error, "network" for a transport failure, "decoding" for an
// answer that was not understood.
inline std::string failureKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GoogleServerError& e) {
        return "server " + std::to_string(e.httpStatus());
    } catch (const UrlError&) {
        return "network";
    } catch (const DecodingError&) {
        return "decoding";
    } catch (const SignInError&) {
    } catch (...) {
        return "other";
    }
    // Only a SignInError gets this far, since its handler is empty and the others return; so
    // signInCase() holds a value here.
    switch (*test::signInCase(error)) {
    case SignInError::Case::desktopCredentials:
        return "desktopCredentials";
    case SignInError::Case::browser:
        return "browser";
    case SignInError::Case::timeout:
        return "timeout";
    case SignInError::Case::refused:
        return "refused";
    case SignInError::Case::token:
        return "token";
    case SignInError::Case::expired:
        return "expired";
    }
    return "other";
}

// An address on this machine where nothing listens: the port of a server that has just closed.
inline QUrl unreachableHost()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // Port 0 let the system choose, and the choice must be read before close(), after which
    // serverPort() is 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

inline Account storedAccount()
{
    Account account{{QStringLiteral("7-old.apps.googleusercontent.com"), std::nullopt}, QStringLiteral("1//old")};
    account.modifyGranted = true;
    account.cacheKey = QStringLiteral("oldkey");
    account.email = QStringLiteral("old@example.com");
    return account;
}

}  // namespace

// Google's token and user-info endpoints are the loopback TestServer; the browser is played by
// a thread that calls our callback server the way Google's page would redirect.
class SignIn : public test::KeyringTest {
protected:
    // What openPage() does with the page. `refuses` reports that it could not be opened, `never`
    // opens it and sends nothing; the rest send their callbacks in order on one thread, so
    // floodThenCode makes 12 + 1 = 13 requests. `denied` and `forgedCode` send no good code.
    enum class Browser { code, wrongStateThenCode, denied, never, refuses, forgedCode, refusalThenCode, floodThenCode };
    static constexpr int floodSize = 12;  // forged codes before the browser's

    test::TestServer server;
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    int activations = 0;
    Browser browser = Browser::code;
    QList<QUrl> pages;
    std::vector<std::future<QList<QByteArray>>> visits;
    // Where the browser's callback goes, for a visit that starts later.
    std::mutex browserMutex;
    quint16 browserPort = 0;
    QByteArray browserState;

    GoogleAuth::Options options()
    {
        GoogleAuth::Options options;
        options.authorizationHost = QUrl(QStringLiteral("https://accounts.google.test"));
        options.tokenHost = server.url();
        options.userInfoHost = server.url();
        options.openBrowser = [this](const QUrl& page) { return openPage(page); };
        options.activateApplication = [this] { ++activations; };
        options.signInTimeout = 20s;
        options.clock = [this] { return now; };
        options.keychainService = service;
        return options;
    }

    bool openPage(const QUrl& page)
    {
        pages.append(page);
        if (browser == Browser::refuses)
            return false;
        if (browser == Browser::never)
            return true;
        const QUrlQuery query(page);
        const QString redirect = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        // The decoded state is encoded again before it goes into the callback, because a '&' or
        // '=' inside it would otherwise split the query.
        const QByteArray state = QUrl::toPercentEncoding(query.queryItemValue("state", QUrl::FullyDecoded));
        QList<QByteArray> targets;
        if (browser == Browser::wrongStateThenCode)
            targets.append("/?state=forged&code=4%2F0AbForged");
        if (browser == Browser::denied || browser == Browser::refusalThenCode)
            targets.append("/?error=access_denied&state=" + state);
        if (browser == Browser::floodThenCode)
            for (int i = 0; i < floodSize; ++i)
                targets.append("/?state=" + state + "&code=4%2F0AbForged" + QByteArray::number(i));
        // The good code goes in last, after any forged or refused callback queued above; only
        // `denied` ends without a code of either kind.
        if (browser == Browser::forgedCode)
            targets.append("/?state=" + state + "&code=4%2F0AbForged");
        else if (browser != Browser::denied)
            targets.append("/?state=" + state + "&code=4%2F0AbCode&scope=ignored");
        {
            std::lock_guard lock(browserMutex);
            browserPort = test::portOf(redirect);
            browserState = state;
        }
        // The exchange blocks until the callback server answers, and that server needs the main
        // thread, so openPage() has to return first. The thread works on copies of the port and
        // the targets and touches no field of the fixture.
        visits.push_back(std::async(std::launch::async, [port = test::portOf(redirect), targets] {
            QList<QByteArray> answers;
            for (const QByteArray& target : targets)
                answers.append(test::exchangeRaw(port, {{test::getRequest(target)}}));
            return answers;
        }));
        return true;
    }

    QList<QByteArray> browserAnswers()
    {
        QList<QByteArray> answers;
        for (auto& visit : visits) {
            // Calling get() straight away would block the very event loop that has to answer the
            // visit, so the loop is spun until the thread is done.
            EXPECT_TRUE(test::spinUntil([&] { return visit.wait_for(0s) == std::future_status::ready; }, 30000));
            answers += visit.get();
        }
        visits.clear();
        return answers;
    }

    // A future from std::async blocks in its destructor until its thread ends, with no events
    // served meanwhile; collecting the visits here avoids that wait.
    void TearDown() override { browserAnswers(); }
};
