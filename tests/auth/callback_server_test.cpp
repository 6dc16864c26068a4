#include "auth/OAuthCallback.h"
#include "auth/SignInCase.h"
#include "auth/SignInError.h"
#include "auth/RawHttp.h"
#include "support/Async.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <vector>

using namespace veltrona;
using test::signInCase;
using namespace std::chrono_literals;

namespace {

const QString state = QStringLiteral("Zt9-state_value");

struct Outcome {
    std::optional<OAuthCallback::Callback> callback;
    std::exception_ptr error;
    QList<QByteArray> answers;  // one per request, in order
    QString redirect;
};

// Waits for the one callback while a "browser" thread sends `requests` one connection after the
// other, once the page is opened.
Outcome runServer(QList<test::RawRequest> requests, std::chrono::milliseconds timeout = 20s)
{
    Outcome outcome;
    OAuthCallback server(state, timeout);
    std::future<QList<QByteArray>> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        outcome.redirect = redirect;
        browser = std::async(std::launch::async, [port = test::portOf(redirect), requests] {
            QList<QByteArray> answers;
            for (const auto& request : requests)
                answers.append(test::exchangeRaw(port, request));
            return answers;
        });
        return true;
    });
    try {
        outcome.callback = test::waitFor(std::move(wait));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // Keep serving events until the browser is done: late connections are judged here.
    EXPECT_TRUE(test::spinUntil([&] { return !browser.valid() || browser.wait_for(0s) == std::future_status::ready; }, 30000));
    if (browser.valid())
        outcome.answers = browser.get();
    return outcome;
}

test::RawRequest get(const QByteArray& target)
{
    return {{test::getRequest(target)}};
}

QByteArray expectedAnswer(const QByteArray& status, const QString& message)
{
    const QByteArray body = message.toUtf8();
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size())
        + "\r\nConnection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n\r\n" + body;
}

}  // namespace

TEST(OAuthCallback, SplitHeadDeliversDecodedCode)
{
    const Outcome outcome = runServer({{{"GET /?state=Zt9-state_value&co", "de=4%2F0Ab%C3%A9+x HTTP/1.1\r\nHo",
                                         "st: 127.0.0.1\r\n", "\r\n"}}});
    ASSERT_TRUE(outcome.callback) << "no callback";
    EXPECT_EQ(outcome.callback->code, QStringLiteral("4/0Abé+x"));
    EXPECT_EQ(outcome.callback->redirect, outcome.redirect);
    EXPECT_TRUE(outcome.redirect.startsWith("http://127.0.0.1:"));
    EXPECT_TRUE(outcome.redirect.endsWith("/"));
    EXPECT_GT(test::portOf(outcome.redirect), 0);
    ASSERT_EQ(outcome.answers.size(), 1);
    EXPECT_EQ(outcome.answers[0], expectedAnswer("200 OK", "Tu peux revenir dans Veltrona."));
}

// Everything that is not the one good callback is refused with 400 and the wait goes on, so the
// good callback at the end still succeeds.
TEST(OAuthCallback, RefusesForeignRequestsAndKeepsWaiting)
{
    const QString invalid = QStringLiteral("Retour de connexion invalide.");
    struct Case {
        const char* name;
        test::RawRequest request;
        QByteArray expected;  // a complete answer, or empty for a close without answer
    };
    const std::vector<Case> cases = {
        {"favicon", get("/favicon.ico"), expectedAnswer("400 Bad Request", invalid)},
        {"root without query", get("/"), expectedAnswer("400 Bad Request", invalid)},
        {"POST", {{"POST /?state=Zt9-state_value&code=C HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}},
         expectedAnswer("400 Bad Request", invalid)},
        {"lower-case method", {{"get /?state=Zt9-state_value&code=C HTTP/1.1\r\n\r\n"}},
         expectedAnswer("400 Bad Request", invalid)},
        {"two-piece request line", {{"GET /?state=Zt9-state_value&code=C\r\n\r\n"}},
         expectedAnswer("400 Bad Request", invalid)},
        {"repeated state", get("/?state=Zt9-state_value&state=Zt9-state_value&code=C"),
         expectedAnswer("400 Bad Request", invalid)},
        {"wrong state", get("/?state=other&code=C"), expectedAnswer("400 Bad Request", invalid)},
        {"no state", get("/?code=C"), expectedAnswer("400 Bad Request", invalid)},
        {"state without value", get("/?state&code=C"), expectedAnswer("400 Bad Request", invalid)},
        {"bad escape", get("/?state=Zt9-state_value&code=%zz"), expectedAnswer("400 Bad Request", invalid)},
        {"empty query", get("/?"), expectedAnswer("400 Bad Request", invalid)},
        {"empty code", get("/?state=Zt9-state_value&code="),
         expectedAnswer("400 Bad Request", QStringLiteral("Code de connexion manquant."))},
        {"oversized head", {{QByteArray(16385, 'a')}}, expectedAnswer("400 Bad Request", QStringLiteral("Requête invalide."))},
        {"head at the limit, then cut", {{QByteArray(16384, 'a')}, true}, QByteArray()},
        {"incomplete head, then cut", {{"GET /?state=Zt9-state_value&code=C HTTP/1.1\r\n"}, true}, QByteArray()},
        {"the good one", get("/?code=GOOD&state=Zt9-state_value"), expectedAnswer("200 OK", "Tu peux revenir dans Veltrona.")},
        // Taken too, should the token endpoint refuse the first one's code.
        {"a second good one", get("/?code=LATE&state=Zt9-state_value"), expectedAnswer("200 OK", "Tu peux revenir dans Veltrona.")},
    };
    QList<test::RawRequest> requests;
    for (const auto& c : cases)
        requests.append(c.request);

    const Outcome outcome = runServer(requests);
    ASSERT_TRUE(outcome.callback);
    EXPECT_EQ(outcome.callback->code, "GOOD");
    ASSERT_EQ(outcome.answers.size(), static_cast<qsizetype>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(outcome.answers[static_cast<qsizetype>(i)], cases[i].expected) << cases[i].name;
}

// Anyone who read the state can send Google's refusal: the sign-in is told of it, answered as the
// browser would be, and a code that follows is still taken.
TEST(OAuthCallback, GoogleErrorIsToldAndTheWaitGoesOn)
{
    OAuthCallback server(state, 20s);
    std::promise<void> told;
    std::future<QList<QByteArray>> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        browser = std::async(std::launch::async, [port = test::portOf(redirect), telling = told.get_future()] {
            QList<QByteArray> answers;
            answers.append(test::exchangeRaw(port, get("/?state=Zt9-state_value&code=&error=access_denied")));
            telling.wait();
            answers.append(test::exchangeRaw(port, get("/?state=Zt9-state_value&code=BROWSER")));
            return answers;
        });
        return true;
    });
    const OAuthCallback::Callback refusal = test::waitFor(std::move(wait));
    EXPECT_TRUE(refusal.refusal);
    EXPECT_EQ(refusal.code, QString());
    told.set_value();
    const OAuthCallback::Callback code = test::waitFor(server.another());
    EXPECT_FALSE(code.refusal);
    EXPECT_EQ(code.code, "BROWSER");
    EXPECT_EQ(code.redirect, server.redirect().value_or(QString()));
    server.close();
    ASSERT_TRUE(test::spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 30000));
    const QList<QByteArray> answers = browser.get();
    ASSERT_EQ(answers.size(), 2);
    const QString message = QStringLiteral("Connexion annulée. Tu peux revenir dans Veltrona.");
    EXPECT_EQ(answers[0], expectedAnswer("200 OK", message));
    // The accented letter counts two bytes.
    EXPECT_NE(answers[0].indexOf("Content-Length: " + QByteArray::number(message.size() + 1) + "\r\n"), -1);
    EXPECT_EQ(test::bodyOf(answers[1]), "Tu peux revenir dans Veltrona.");
}

// Refusals come as often as they are sent, but one waiting to be told stands for them all; when
// no code follows, the wait ends as the refusal rather than as a time-out that names no cause.
TEST(OAuthCallback, ARefusalWithoutCodeEndsAsTheRefusal)
{
    OAuthCallback server(state, 400ms);
    std::future<QList<QByteArray>> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        browser = std::async(std::launch::async, [port = test::portOf(redirect)] {
            QList<QByteArray> answers;
            for (int i = 0; i < 3; ++i)
                answers.append(test::exchangeRaw(port, get("/?error=access_denied&state=Zt9-state_value")));
            return answers;
        });
        return true;
    });
    // (Answered before the first is taken or not: a loaded machine decides.)
    int told = 0;
    std::exception_ptr end;
    try {
        const OAuthCallback::Callback first = test::waitFor(std::move(wait));
        EXPECT_TRUE(first.refusal);
        ++told;
        for (;;) {
            EXPECT_TRUE(test::waitFor(server.another()).refusal);
            ++told;
        }
    } catch (...) {
        end = std::current_exception();
    }
    EXPECT_LE(told, 3);
    // (A machine slow enough may bring the first refusal after the time-out, or let the time-out
    // come before the refusal is taken.)
    if (told > 0)
        EXPECT_EQ(signInCase(end), SignInError::Case::refused);
    else
        EXPECT_TRUE(signInCase(end) == SignInError::Case::refused || signInCase(end) == SignInError::Case::timeout);
    ASSERT_TRUE(test::spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 30000));
    browser.get();
}

// Once the sign-in has its callback, a connection opened before gets no answer and nothing new
// is accepted.
TEST(OAuthCallback, NothingIsTakenOnceClosed)
{
    OAuthCallback server(state, 20s);
    std::promise<void> closed;
    std::future<std::pair<QByteArray, QByteArray>> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        browser = std::async(std::launch::async, [port = test::portOf(redirect), closing = closed.get_future()] {
            test::RawConnection early(port);
            early.send("GET /?state=Zt9-state_value&code=EARLY HTTP/1.1\r\n");
            const QByteArray good = test::exchangeRaw(port, get("/?state=Zt9-state_value&code=C"));
            closing.wait();
            early.send("\r\n");
            const QByteArray late = early.readAll();
            const bool refused = !test::RawConnection(port).connected();
            return std::pair(good, refused ? late : QByteArray("<accepted>"));
        });
        return true;
    });
    const OAuthCallback::Callback callback = test::waitFor(std::move(wait));
    EXPECT_EQ(callback.code, "C");
    server.close();
    closed.set_value();
    ASSERT_TRUE(test::spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 30000));
    const auto [good, late] = browser.get();
    EXPECT_EQ(test::bodyOf(good), "Tu peux revenir dans Veltrona.");
    EXPECT_EQ(late, QByteArray());
    EXPECT_FALSE(server.redirect().has_value());
}

// A callback whose code the token endpoint refused does not end the wait: the next one is taken,
// whether it came meanwhile or comes later, within the one time-out of the sign-in.
TEST(OAuthCallback, AnotherCallbackAfterARefusedCode)
{
    OAuthCallback server(state, 20s);
    std::promise<void> refused;
    std::future<QList<QByteArray>> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        browser = std::async(std::launch::async, [port = test::portOf(redirect), refusing = refused.get_future()] {
            QList<QByteArray> answers;
            answers.append(test::exchangeRaw(port, get("/?state=Zt9-state_value&code=FORGED")));
            answers.append(test::exchangeRaw(port, get("/?state=Zt9-state_value&code=SECOND")));
            refusing.wait();
            answers.append(test::exchangeRaw(port, get("/?state=Zt9-state_value&code=BROWSER")));
            return answers;
        });
        return true;
    });
    EXPECT_EQ(test::waitFor(std::move(wait)).code, "FORGED");
    EXPECT_EQ(test::waitFor(server.another()).code, "SECOND");
    refused.set_value();
    const OAuthCallback::Callback last = test::waitFor(server.another());
    EXPECT_EQ(last.code, "BROWSER");
    EXPECT_EQ(last.redirect, server.redirect().value_or(QString()));
    server.close();
    ASSERT_TRUE(test::spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 30000));
    for (const QByteArray& answer : browser.get())
        EXPECT_EQ(test::bodyOf(answer), "Tu peux revenir dans Veltrona.");
}

// Waiting for another callback ends with the sign-in's time-out.
TEST(OAuthCallback, AnotherCallbackEndsWithTheTimeOut)
{
    QElapsedTimer waited;
    waited.start();
    OAuthCallback server(state, 400ms);
    std::future<QByteArray> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        browser = std::async(std::launch::async, [port = test::portOf(redirect)] {
            return test::exchangeRaw(port, get("/?state=Zt9-state_value&code=FORGED"));
        });
        return true;
    });
    std::optional<OAuthCallback::Callback> first;
    try {
        first = test::waitFor(std::move(wait));
    } catch (const SignInError& error) {
        // A machine slow enough to bring the callback after the time-out.
        EXPECT_EQ(error, SignInError::timeout());
    }
    if (first) {
        EXPECT_EQ(first->code, "FORGED");
        try {
            test::waitFor(server.another());
            ADD_FAILURE() << "no time-out";
        } catch (const SignInError& error) {
            EXPECT_EQ(error, SignInError::timeout());
        }
    }
    EXPECT_GE(waited.nsecsElapsed(), 400'000'000);
    EXPECT_FALSE(server.redirect().has_value());
    ASSERT_TRUE(test::spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 30000));
    browser.get();
}

// Idle connections beyond the limit push out the oldest ones instead of locking the browser out.
TEST(OAuthCallback, IdleConnectionsCannotExhaustIt)
{
    OAuthCallback server(state, 20s);
    std::future<QByteArray> browser;
    auto wait = server.authorize([&](const QString& redirect) {
        browser = std::async(std::launch::async, [port = test::portOf(redirect)] {
            std::vector<std::unique_ptr<test::RawConnection>> idle;
            for (int i = 0; i < 3 * OAuthCallback::maximumConnections; ++i) {
                idle.push_back(std::make_unique<test::RawConnection>(port));
                idle.back()->send("GET /");
            }
            std::this_thread::sleep_for(100ms);
            return test::exchangeRaw(port, get("/?state=Zt9-state_value&code=C"));
        });
        return true;
    });
    EXPECT_EQ(test::waitFor(std::move(wait)).code, "C");
    ASSERT_TRUE(test::spinUntil([&] { return browser.wait_for(0s) == std::future_status::ready; }, 30000));
    EXPECT_EQ(test::statusLineOf(browser.get()), "HTTP/1.1 200 OK");
}

TEST(OAuthCallback, EndsWithoutCallback)
{
    // Nobody comes back within the time-out.
    {
        OAuthCallback server(state, 150ms);
        QString redirect;
        EXPECT_THROW(test::waitFor(server.authorize([&](const QString& r) { redirect = r; return true; })), SignInError);
        EXPECT_FALSE(redirect.isEmpty());
        EXPECT_FALSE(test::RawConnection(test::portOf(redirect)).connected());
    }
    // The page cannot be opened.
    {
        OAuthCallback server(state, 20s);
        try {
            test::waitFor(server.authorize([](const QString&) { return false; }));
            ADD_FAILURE() << "no error";
        } catch (const SignInError& error) {
            EXPECT_EQ(error, SignInError::browser());
        }
    }
    // The waiting task is cancelled; a later time-out changes nothing.
    {
        OAuthCallback server(state, 300ms);
        Cancellation cancellation;
        QTimer::singleShot(50, [cancellation] { cancellation.cancel(); });
        EXPECT_THROW(test::waitFor(server.authorize([](const QString&) { return true; }, cancellation)), CancellationError);
        EXPECT_FALSE(server.redirect().has_value());
        test::spinUntil([] { return false; }, 400);
    }
    // Already cancelled: the page is never opened.
    {
        OAuthCallback server(state, 20s);
        Cancellation cancellation;
        cancellation.cancel();
        bool opened = false;
        EXPECT_THROW(test::waitFor(server.authorize([&](const QString&) { return opened = true; }, cancellation)),
                     CancellationError);
        EXPECT_FALSE(opened);
    }
}

TEST(OAuthCallback, TimeOutIsSignInTimeout)
{
    OAuthCallback server(state, 100ms);
    try {
        test::waitFor(server.authorize([](const QString&) { return true; }));
        ADD_FAILURE() << "no error";
    } catch (const SignInError& error) {
        EXPECT_EQ(error, SignInError::timeout());
    }
}
