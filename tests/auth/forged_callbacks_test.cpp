// Callbacks that other local processes send: the state travels in the browser's command line, which
// they can read, so none of theirs may end the sign-in or keep the browser's out.
#include "auth/SignInFixture.h"

TEST_F(SignIn, WrongStateIsIgnoredUntilTheRealCallback)
{
    browser = Browser::wrongStateThenCode;
    server.enqueue("POST", "/token", tokenReply(std::nullopt));
    GoogleAuth auth(options());
    test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt}));
    EXPECT_EQ(formFields(server.requests("POST", "/token").value(0).body).at("code"), "4/0AbCode");
    const QList<QByteArray> answers = browserAnswers();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(test::bodyOf(answers[0]), "Retour de connexion invalide.");
    EXPECT_EQ(test::bodyOf(answers[1]), "Tu peux revenir dans Veltrona.");
    // No client secret: no such field at all.
    EXPECT_EQ(formFields(server.requests("POST", "/token").value(0).body).count("client_secret"), 0u);
}

// A local process that read the state in the browser's command line sends its callback first,
// with a code of its own. The token endpoint refuses that code; the sign-in does not end, and the
// browser's callback, sent only then, completes it.
TEST_F(SignIn, AForgedCallbackFirstLeavesTheWaitToTheBrowsers)
{
    browser = Browser::forgedCode;
    std::future<QByteArray> late;
    server.setHandler([&](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.path != "/token")
            return std::nullopt;
        if (formFields(request.body).at("code") != "4/0AbForged")
            return tokenReply(modifyScope);
        std::lock_guard lock(browserMutex);
        late = std::async(std::launch::async, [port = browserPort, state = browserState] {
            return test::exchangeRaw(port, {{test::getRequest("/?state=" + state + "&code=4%2F0AbCode")}});
        });
        return ScriptedResponse::json(400, R"({"error":"invalid_grant"})");
    });
    GoogleAuth auth(options());
    EXPECT_FALSE(test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt})).has_value());
    ASSERT_TRUE(auth.account());
    EXPECT_EQ(auth.account()->refreshToken, "1//refresh-from-code");
    EXPECT_EQ(activations, 1);
    const auto exchanges = server.requests("POST", "/token");
    ASSERT_EQ(exchanges.size(), 2);
    EXPECT_EQ(formFields(exchanges[0].body).at("code"), "4/0AbForged");
    EXPECT_EQ(formFields(exchanges[1].body).at("code"), "4/0AbCode");
    // The same sign-in: one page, one redirect, one verifier.
    EXPECT_EQ(pages.size(), 1);
    EXPECT_EQ(formFields(exchanges[0].body).at("redirect_uri"), formFields(exchanges[1].body).at("redirect_uri"));
    EXPECT_EQ(formFields(exchanges[0].body).at("code_verifier"), formFields(exchanges[1].body).at("code_verifier"));
    std::future<QByteArray> browserVisit;
    {
        std::lock_guard lock(browserMutex);
        browserVisit = std::move(late);
    }
    ASSERT_TRUE(browserVisit.valid());
    ASSERT_TRUE(test::spinUntil([&] { return browserVisit.wait_for(0s) == std::future_status::ready; }, 30000));
    EXPECT_EQ(test::bodyOf(browserVisit.get()), "Tu peux revenir dans Veltrona.");
    // Once signed in, nothing more is taken.
    const quint16 port = test::portOf(QUrlQuery(pages[0]).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_FALSE(test::RawConnection(port).connected());
}

// Google's refusal may come from a local process that read the state: the sign-in tells it at once
// and still takes the browser's code that follows.
TEST_F(SignIn, ARefusalFirstIsToldAndTheBrowsersCodeStillSignsIn)
{
    browser = Browser::refusalThenCode;
    server.enqueue("POST", "/token", tokenReply(modifyScope));
    GoogleAuth auth(options());
    int refusals = 0;
    std::function<void()> onRefusal = [&] { ++refusals; };
    EXPECT_FALSE(test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt}, {}, onRefusal)).has_value());
    EXPECT_EQ(refusals, 1);
    ASSERT_TRUE(auth.account());
    EXPECT_EQ(auth.account()->refreshToken, "1//refresh-from-code");
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(server.requests("POST", "/token").size(), 1);
    const QList<QByteArray> answers = browserAnswers();
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(test::bodyOf(answers[0]), "Connexion annulée. Tu peux revenir dans Veltrona.");
    EXPECT_EQ(test::bodyOf(answers[1]), "Tu peux revenir dans Veltrona.");
}

// A flood of forged codes is tried one code at a time, each once; the token endpoint closes each
// connection as soon as another request would come on it, which no exchange meets; and the
// browser's code after the flood still signs in.
TEST_F(SignIn, AFloodOfForgedCodesLeavesTheWaitToTheBrowsers)
{
    browser = Browser::floodThenCode;
    server.setHandler([](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.path != "/token")
            return std::nullopt;
        ScriptedResponse reply = formFields(request.body).at("code") == "4/0AbCode"
            ? tokenReply(modifyScope)
            : ScriptedResponse::json(400, R"({"error":"invalid_grant"})");
        reply.closesWhenReused = true;
        return reply;
    });
    GoogleAuth auth(options());
    EXPECT_FALSE(test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt})).has_value());
    ASSERT_TRUE(auth.account());
    const auto exchanges = server.requests("POST", "/token");
    ASSERT_EQ(exchanges.size(), floodSize + 1);
    QSet<QString> codes;
    for (const auto& exchange : exchanges)
        codes.insert(formFields(exchange.body).at("code"));
    EXPECT_EQ(codes.size(), floodSize + 1);
    EXPECT_EQ(formFields(exchanges.last().body).at("code"), "4/0AbCode");
    for (const QByteArray& answer : browserAnswers())
        EXPECT_EQ(test::bodyOf(answer), "Tu peux revenir dans Veltrona.");
}
