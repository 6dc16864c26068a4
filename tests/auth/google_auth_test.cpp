/*
 * Drives GoogleAuth through sign-in, token refresh, profile fetch, restore and sign-out, with a
 * scripted server in Google's place and a scripted browser that follows the sign-in page. The
 * fixture's state ties a test together: `browser` picks how the visit goes, `server` hands out
 * queued replies and records requests, `pages` keeps the opened addresses, and `now` is the clock
 * that token expiry is measured against. The browser mode and the replies must be set before the
 * operation that meets them starts. test::waitFor then runs that operation to its end and passes
 * on its result or its exception.
 */
#include "auth/SignInFixture.h"

// The stages build on each other: the account that connect() stores is the one `restarted`
// restores, the address it remembers is the one `third` finds, and the last sign-out removes what
// all of them shared.
TEST_F(SignIn, EndToEnd)
{
    // Grants reading, sending and the profile but not modify, which is why modifyGranted and
    // canModify() must be false further down. The "openid" in the middle sets no flag and must not
    // disturb the others.
    server.enqueue("POST", "/token", tokenReply(readonlyScope + " " + sendScope + " openid " + profileScope));
    GoogleAuth auth(options());
    const GoogleCredentials client{clientID, QStringLiteral("GOCSPX-secret")};
    EXPECT_EQ(test::waitFor(auth.connect(client)), std::nullopt);

    // The page: nine items, in order.
    ASSERT_EQ(pages.size(), 1);
    const QUrl page = pages[0];
    EXPECT_EQ(page.scheme(), "https");
    EXPECT_EQ(page.host(), "accounts.google.test");
    EXPECT_EQ(page.path(), "/o/oauth2/v2/auth");
    const auto items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
    // Fatal on a mismatch, because the loop and the checks below index the items up to 8.
    ASSERT_EQ(items.size(), 9);
    const QStringList names = {"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                               "state", "code_challenge", "code_challenge_method"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(items[i].first, names[i]);
    EXPECT_EQ(items[0].second, clientID);
    // The port differs from run to run, so only the shape is matched: plain http, the literal
    // loopback address, a port and a bare slash.
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/$").match(items[1].second).hasMatch()) << items[1].second.toStdString();
    EXPECT_EQ(items[2].second, "code");
    EXPECT_EQ(items[3].second, GoogleAuth::requestedScopes().join(' '));
    // The items above were read decoded, where an encoded space and a raw one look alike, so this
    // looks at the encoded query itself.
    EXPECT_TRUE(page.query(QUrl::FullyEncoded).contains("%20")) << "spaces of the scope encoded";
    EXPECT_EQ(items[4].second, "offline");
    EXPECT_EQ(items[5].second, "consent");
    EXPECT_TRUE(isBase64Url43(items[6].second));
    // An S256 challenge is a SHA-256 digest: 32 bytes are 256 bits, which unpadded base64url
    // writes at 6 bits a character in 43 characters.
    EXPECT_TRUE(isBase64Url43(items[7].second));
    EXPECT_EQ(items[8].second, "S256");
    // The page address is handed to the browser, so the client secret must stay out of it and
    // appear only in the token request checked below.
    EXPECT_FALSE(page.toString().contains("GOCSPX"));

    // The code exchange.
    const auto exchanges = server.requests("POST", "/token");
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The client identifies itself by form fields alone, never by a Basic header as well.
    EXPECT_FALSE(exchanges[0].header("Authorization"));
    const auto fields = formFields(exchanges[0].body);
    // The exact count makes an extra field fail too. It is six because this client has a secret;
    // without one the client_secret field is left out and five remain.
    EXPECT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields.at("grant_type"), "authorization_code");
    EXPECT_EQ(fields.at("code"), "4/0AbCode");
    // OAuth requires the exchange to repeat the redirect address of the page exactly, port
    // included, so it is compared with the page's item and not with a constant.
    EXPECT_EQ(fields.at("redirect_uri"), items[1].second);
    EXPECT_TRUE(isBase64Url43(fields.at("code_verifier")));
    // Ties the two halves of PKCE together: hashing the verifier sent here must give the challenge
    // that the page carried earlier.
    EXPECT_EQ(GoogleAuth::challenge(fields.at("code_verifier")), items[7].second);
    // The state is visible in the page address. A verifier equal to it would be known to whoever
    // sees that address, and PKCE would protect nothing.
    EXPECT_NE(fields.at("code_verifier"), items[6].second);
    EXPECT_EQ(fields.at("client_id"), clientID);
    EXPECT_EQ(fields.at("client_secret"), "GOCSPX-secret");

    // The session.
    ASSERT_TRUE(auth.account());
    EXPECT_EQ(auth.account()->credentials, client);
    EXPECT_EQ(auth.account()->refreshToken, "1//refresh-from-code");
    EXPECT_EQ(auth.account()->sendGranted, true);
    EXPECT_EQ(auth.account()->modifyGranted, false);
    EXPECT_EQ(auth.account()->profileGranted, true);
    // Signing in does not tell the user's address. The address and the cache key derived from it
    // stay empty until remember() supplies one.
    EXPECT_FALSE(auth.cacheKey());
    EXPECT_FALSE(auth.email());
    EXPECT_TRUE(auth.canSend());
    EXPECT_FALSE(auth.canModify());
    EXPECT_EQ(activations, 1);
    // The exchange already brought an access token, so this is answered from memory and the number
    // of token requests stays at one.
    EXPECT_EQ(test::waitFor(auth.token(false)), "ya29.first");
    EXPECT_EQ(server.requests("POST", "/token").size(), 1);

    const QList<QByteArray> answers = browserAnswers();
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(test::bodyOf(answers[0]), "Tu peux revenir dans Veltrona.");

    // The user's profile, with the access token.
    server.enqueue("GET", "/v1/userinfo",
                   ScriptedResponse::json(200, R"({"sub":"1","name":"Alice","picture":"https://lh3.googleusercontent.com/a/x"})"));
    const auto profile = test::waitFor(auth.userProfile());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Alice");
    EXPECT_EQ(profile->photoURL(), QUrl("https://lh3.googleusercontent.com/a/x"));
    EXPECT_EQ(server.requests("GET", "/v1/userinfo").value(0).header("Authorization"), QByteArray("Bearer ya29.first"));

    // A new session object (the next launch) finds the account in the keyring.
    GoogleAuth restarted(options());
    // restore() brings back the whole account, but the access token is not part of what is stored:
    // the new object has none and would have to refresh before its first call.
    EXPECT_TRUE(test::waitFor(restarted.restore()));
    EXPECT_EQ(restarted.account(), auth.account());
    EXPECT_FALSE(restarted.access());
    test::waitFor(restarted.remember("Alice.Martin@Example.com"));
    EXPECT_EQ(restarted.email(), "Alice.Martin@Example.com");
    // The key is made from the lower-case address while email() keeps the capitals as given, so
    // one mailbox written in two ways still leads to one cache.
    EXPECT_EQ(restarted.cacheKey(), ConversationCache::accountKey("alice.martin@example.com"));

    // A further object proves that remember() wrote the address to the keyring and did not just
    // keep it in `restarted`.
    GoogleAuth third(options());
    EXPECT_TRUE(test::waitFor(third.restore()));
    EXPECT_EQ(third.email(), "Alice.Martin@Example.com");
    EXPECT_EQ(third.cacheKey(), restarted.cacheKey());

    // Sign-out removes it for good.
    test::waitFor(third.disconnect());
    EXPECT_FALSE(third.account());
    // Asked of a fresh object, since `third` forgetting its own copy would not show that the
    // keyring entry is gone.
    EXPECT_FALSE(test::waitFor(GoogleAuth(options()).restore()));
    // With no account left there is nothing to attach an address to, so remember() fails and does
    // not bring an entry back.
    EXPECT_THROW(test::waitFor(third.remember("a@b.c")), SignInError);
}

// Each case signs in over an existing account and checks how the reply's scope string becomes the
// granted flags, or a refusal that leaves the old account in place.
TEST_F(SignIn, GrantedScopes)
{
    struct Case {
        const char* name;
        std::optional<QString> scope;
        bool refused;
        bool send, modify, profile;
    };
    // A reply without a scope counts as everything requested, as OAuth prescribes. Otherwise the
    // string is split at spaces and whole names are compared: the readonly scope with an "x" added
    // matches nothing. Reading or modify is the minimum, so "send alone" is refused even though
    // sending was granted.
    const Case cases[] = {
        {"no scope in the reply", std::nullopt, false, true, true, true},
        {"read and send", readonlyScope + " " + sendScope, false, true, false, false},
        {"modify alone", modifyScope, false, false, true, false},
        {"bare profile", readonlyScope + " profile", false, false, false, true},
        {"several spaces", "  " + readonlyScope + "   " + sendScope + "  ", false, true, false, false},
        {"send alone", sendScope, true, false, false, false},
        {"prefix match only", readonlyScope + "x " + modifyScope + ".more", true, false, false, false},
    };
    QStringList states;
    for (const auto& c : cases) {
        server.enqueue("POST", "/token", tokenReply(c.scope));
        GoogleAuth auth(options());
        // An account is there beforehand so that the refused cases can show it untouched, not
        // merely that none was made.
        auth.setAccount(storedAccount());
        try {
            test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt}));
            EXPECT_FALSE(c.refused) << c.name;
            if (!auth.account()) {
                ADD_FAILURE() << c.name << ": no account";
                continue;
            }
            EXPECT_EQ(auth.account()->sendGranted, c.send) << c.name;
            EXPECT_EQ(auth.account()->modifyGranted, c.modify) << c.name;
            EXPECT_EQ(auth.account()->profileGranted, c.profile) << c.name;
            // Modify includes sending: in "modify alone" sendGranted is false and canSend() is
            // still true.
            EXPECT_EQ(auth.canSend(), c.send || c.modify) << c.name;
            EXPECT_EQ(auth.canModify(), c.modify) << c.name;
        } catch (const SignInError& error) {
            EXPECT_TRUE(c.refused) << c.name;
            EXPECT_EQ(error, SignInError::refused()) << c.name;
            EXPECT_EQ(auth.account(), storedAccount()) << c.name;
            EXPECT_FALSE(auth.access()) << c.name;
        }
        // `pages` grows through the whole loop, so the last entry is this case's page. Refused
        // cases are recorded too, since their page was opened before the refusal.
        states.append(QUrlQuery(pages.last()).queryItemValue("state"));
        browserAnswers();
    }
    // Seven sign-ins leave seven entries only if each drew a state of its own; a repeated one
    // would shrink the list.
    states.removeDuplicates();
    EXPECT_EQ(states.size(), static_cast<qsizetype>(std::size(cases)));
}

// Whatever ends the sign-in, the account from before must be unchanged, no access token may be
// left and `activations` must not move. The table pairs each way to fail with the kind of error it
// must end as.
TEST_F(SignIn, FailuresLeaveTheSessionAsItWas)
{
    struct Case {
        const char* name;
        Browser browser;
        std::optional<ScriptedResponse> reply;  // none: no request, or nothing listens
        std::string expected;
        bool unreachable = false;
        bool waitsOut = false;  // ends at the sign-in's time-out
    };
    const Case cases[] = {
        {"browser cannot open", Browser::refuses, std::nullopt, "browser"},
        // Anyone who read the state can send the refusal: the wait goes on, to end as the refusal.
        {"user denies", Browser::denied, std::nullopt, "refused", false, true},
        {"no refresh token", Browser::code, tokenReply(std::nullopt, "ya29.x", false), "token"},
        // A code the token endpoint refuses may be a forged one: the wait goes on to its end.
        {"invalid_grant to a code", Browser::code, ScriptedResponse::json(400, R"({"error":"invalid_grant"})"), "timeout", false, true},
        {"invalid_request to a code", Browser::code, ScriptedResponse::json(400, R"({"error":"invalid_request"})"), "timeout", false, true},
        // No forged code makes Google refuse the client: that ends the sign-in at once, with its cause.
        {"client refused", Browser::code, ScriptedResponse::json(401, R"({"error":"invalid_client"})"), "token"},
        {"client not allowed", Browser::code, ScriptedResponse::json(400, R"({"error":"unauthorized_client"})"), "token"},
        {"unreadable refusal", Browser::code, ScriptedResponse::text(400, "<html>Bad Request</html>"), "token"},
        // An outage on Google's side is one, not a refused client.
        {"HTML server error", Browser::code, ScriptedResponse::text(500, "<html>oops</html>"), "server 500"},
        {"bad gateway", Browser::code, ScriptedResponse::text(502, "Bad Gateway"), "server 502"},
        {"unavailable, with an error code", Browser::code, ScriptedResponse::json(503, R"({"error":"invalid_client"})"),
         "server 503"},
        {"token endpoint unreachable", Browser::code, std::nullopt, "network", true},
        {"success without expires_in", Browser::code,
         ScriptedResponse::json(200, R"({"access_token":"a","refresh_token":"r"})"), "decoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser = c.browser;
        // The request counts below are per case. A case that ends at once with a reply must show
        // exactly one exchange, so a 500 is not retried; the unreachable case shows none, because
        // its request goes to another host.
        server.clearRequests();
        // (An answer for a request that comes too late must not wait in a queue for the next case.)
        if (c.reply && c.waitsOut)
            server.setHandler([reply = *c.reply](const test::RecordedRequest&) { return std::optional(reply); });
        else if (c.reply)
            server.enqueue("POST", "/token", *c.reply);
        GoogleAuth::Options setting = options();
        if (c.unreachable)
            setting.tokenHost = unreachableHost();
        // These cases end only when the time runs out, so the limit is cut to keep the test short
        // while leaving the callback time to arrive.
        if (c.waitsOut)
            setting.signInTimeout = 3s;
        GoogleAuth auth(setting);
        auth.setAccount(storedAccount());
        // Any exception is kept and then sorted by failureKind(), so one comparison covers all the
        // cases whatever type they throw.
        std::exception_ptr error;
        try {
            test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt}));
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            ADD_FAILURE() << "no error";
            continue;
        }
        EXPECT_EQ(failureKind(error), c.expected);
        EXPECT_EQ(auth.account(), storedAccount());
        EXPECT_FALSE(auth.access());
        // (A loaded machine may bring the callback after a short time-out.)
        if (c.waitsOut)
            EXPECT_LE(server.requests("POST", "/token").size(), 1);
        else
            EXPECT_EQ(server.requests("POST", "/token").size(), c.reply ? 1 : 0);
        browserAnswers();
        // The standing handler would go on answering in the next case, which must get its own
        // queued reply.
        server.setHandler(nullptr);
    }
    // Checked once for the whole table: a completed sign-in raises this count to one, and no
    // failure may raise it.
    EXPECT_EQ(activations, 0);
}

// What an outage says: the server's status, in words, and that it will pass.
TEST(GoogleServerError, SaysItIsAnOutage)
{
    EXPECT_EQ(GoogleServerError(503).description(),
              "Google est momentanément indisponible (HTTP 503 : service indisponible). Réessaie dans un instant.");
    EXPECT_EQ(GoogleServerError(500).description(),
              "Google est momentanément indisponible (HTTP 500 : erreur interne du serveur). Réessaie dans un instant.");
    // A status without wording of its own falls back to the general phrase but still shows its
    // number.
    EXPECT_EQ(GoogleServerError(599).description(),
              "Google est momentanément indisponible (HTTP 599 : erreur du serveur). Réessaie dans un instant.");
    // An outage must not read like a refused token, which would send the user off to repair a
    // sign-in that still works.
    EXPECT_NE(GoogleServerError(503).description(), SignInError::token().description());
}

TEST_F(SignIn, ClientFromTheStoredAccount)
{
    // Neither credentials nor an account: nothing starts.
    GoogleAuth empty(options());
    // The check comes before the browser is opened, as the empty page list on the next line
    // confirms.
    EXPECT_THROW(test::waitFor(empty.connect(std::nullopt)), SignInError);
    EXPECT_TRUE(pages.isEmpty());

    // Authorizing again uses the stored client; address and key wait for remember().
    server.enqueue("POST", "/token", tokenReply(modifyScope));
    GoogleAuth auth(options());
    auth.setAccount(storedAccount());
    // With no credentials passed, connect() takes the client from the account it is about to
    // replace, and the new account keeps that client.
    test::waitFor(auth.connect(std::nullopt));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(QUrlQuery(pages[0]).queryItemValue("client_id"), storedAccount().credentials.clientID);
    ASSERT_TRUE(auth.account());
    EXPECT_EQ(auth.account()->credentials, storedAccount().credentials);
    EXPECT_FALSE(auth.cacheKey());
    EXPECT_FALSE(auth.email());
}

TEST_F(SignIn, CancellingEndsTheWait)
{
    browser = Browser::never;
    GoogleAuth auth(options());
    Cancellation cancellation;
    // Fires from the event loop while waitFor() is running. The lambda holds a copy of the
    // cancellation, so copies must share one state for the call to reach connect().
    QTimer::singleShot(100, [cancellation] { cancellation.cancel(); });
    EXPECT_THROW(test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt}, cancellation)), CancellationError);
    EXPECT_FALSE(auth.account());
    ASSERT_EQ(pages.size(), 1);
    // The listening port is known only from the page's redirect address. A refused connection to
    // it shows that cancelling also closed the listener.
    const quint16 port = test::portOf(QUrlQuery(pages[0]).queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_FALSE(test::RawConnection(port).connected());
}

TEST_F(SignIn, TimeOut)
{
    browser = Browser::never;
    GoogleAuth::Options shortWait = options();
    shortWait.signInTimeout = 150ms;
    GoogleAuth auth(shortWait);
    // A monotonic timer, started before connect(), so the measured span covers the full wait and a
    // change of the system clock cannot shorten it.
    QElapsedTimer waited;
    waited.start();
    try {
        test::waitFor(auth.connect(GoogleCredentials{clientID, std::nullopt}));
        ADD_FAILURE() << "no time-out";
    } catch (const SignInError& error) {
        EXPECT_EQ(error, SignInError::timeout());
    }
    // Never before the time it was given.
    EXPECT_GE(waited.nsecsElapsed(), 150'000'000);
}

using Tokens = SignIn;

// The token lives 3600 seconds from the fixture's clock, and moving `now` by single seconds finds
// the exact edge: 61 seconds left keeps it, 60 renews it.
TEST_F(Tokens, RefreshedWhenSixtySecondsOrLessRemain)
{
    GoogleAuth auth(options());
    EXPECT_THROW(test::waitFor(auth.token(false)), SignInError);  // no account
    EXPECT_TRUE(server.requests().isEmpty());

    auth.setAccount(storedAccount());
    // Carries a new refresh token on purpose: a refresh must take the access token from the reply
    // and leave the stored refresh token alone.
    ScriptedResponse first = ScriptedResponse::json(200, R"({"access_token":"t1","expires_in":3600,"refresh_token":"1//new"})");
    server.enqueue("POST", "/token", first);
    EXPECT_EQ(test::waitFor(auth.token(false)), "t1");
    EXPECT_EQ(auth.account()->refreshToken, "1//old") << "a refresh never replaces the refresh token";
    const auto fields = formFields(server.requests("POST", "/token").value(0).body);
    EXPECT_EQ(fields.at("grant_type"), "refresh_token");
    EXPECT_EQ(fields.at("refresh_token"), "1//old");

    // 3539 seconds later 61 remain, one more than the limit, so t1 is handed out twice without a
    // request.
    now = now.addSecs(3600 - 61);
    EXPECT_EQ(test::waitFor(auth.token(false)), "t1");
    EXPECT_EQ(test::waitFor(auth.token(false)), "t1") << "handing out the cached token keeps it";
    EXPECT_EQ(server.requests("POST", "/token").size(), 1);

    // Now exactly 60 seconds remain. The limit itself counts as too short, so the next call
    // refreshes.
    now = now.addSecs(1);
    server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"t2","expires_in":3600})"));
    EXPECT_EQ(test::waitFor(auth.token(false)), "t2");
    EXPECT_EQ(server.requests("POST", "/token").size(), 2);

    // t2 still has its full 3600 seconds, so only the forced call explains a third request. The
    // new expiry is counted from the current `now`, not from the old token's expiry.
    server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"t3","expires_in":3600})"));
    EXPECT_EQ(test::waitFor(auth.token(true)), "t3");
    EXPECT_EQ(auth.access()->token, "t3");
    EXPECT_EQ(auth.access()->expires, now.addSecs(3600));
}

TEST_F(Tokens, FormEncoding)
{
    GoogleAuth auth(options());
    Account account = storedAccount();
    account.refreshToken = QStringLiteral("a b+c/d=e&f-._~é");
    auth.setAccount(account);
    server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"t","expires_in":3600})"));
    test::waitFor(auth.token(false));
    // Compares the raw body, because decoding it would hide the differences that matter. A space
    // becomes %20 and a real plus %2B, so neither can be taken for the other; the marks -._~ stay
    // as they are; é is encoded as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(server.requests("POST", "/token").value(0).body,
              "client_id=7-old.apps.googleusercontent.com&grant_type=refresh_token"
              "&refresh_token=a%20b%2Bc%2Fd%3De%26f-._~%C3%A9");
}

// Only invalid_grant means that the refresh token itself is dead, so only that case drops the
// cached access token. No failure, not even that one, removes the account.
TEST_F(Tokens, RefreshFailures)
{
    struct Case {
        const char* name;
        std::optional<ScriptedResponse> reply;  // none: nothing listens
        std::string expected;
        bool accessCleared;
    };
    // Success is status 200 alone: the 201 case fails although its body would be a complete token
    // reply.
    const Case cases[] = {
        {"revoked", ScriptedResponse::json(400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"),
         "expired", true},
        {"other error", ScriptedResponse::json(401, R"({"error":"unauthorized_client"})"), "token", false},
        {"created, not OK", ScriptedResponse::json(201, R"({"access_token":"t","expires_in":3600})"), "token", false},
        {"no expires_in", ScriptedResponse::json(200, R"({"access_token":"t"})"), "decoding", false},
        // A passing outage leaves the account signed in and its token to be refreshed next time.
        {"HTML server error", ScriptedResponse::text(500, "<html></html>"), "server 500", false},
        {"unavailable", ScriptedResponse::json(503, R"({"error":"internal_failure"})"), "server 503", false},
        {"gateway time-out", ScriptedResponse::text(504, ""), "server 504", false},
        {"unreachable", std::nullopt, "network", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GoogleAuth::Options setting = options();
        if (!c.reply)
            setting.tokenHost = unreachableHost();
        GoogleAuth auth(setting);
        auth.setAccount(storedAccount());
        // A good token is cached first, otherwise there would be nothing to see cleared or kept.
        // The failing reply is queued only after that, so the forced refresh is the one to meet
        // it. The unreachable case cannot get such a token, and its cache is therefore not
        // checked.
        if (c.reply) {
            server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"good","expires_in":3600})"));
            test::waitFor(auth.token(false));
            server.enqueue("POST", "/token", *c.reply);
        }
        std::exception_ptr error;
        try {
            // Forced, since the token just cached would otherwise be returned without any request.
            test::waitFor(auth.token(true));
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            ADD_FAILURE() << "no error";
            continue;
        }
        EXPECT_EQ(failureKind(error), c.expected);
        if (c.reply) {
            EXPECT_EQ(!auth.access(), c.accessCleared);
        }
        EXPECT_EQ(auth.account(), storedAccount());
    }
}

// A reply that arrives after sign-out must not sign the user back in: its token is dropped and the
// waiting caller gets a cancellation.
TEST_F(Tokens, SignOutDuringRefresh)
{
    const test::HeldAnswers held;
    // The hold blocks inside the handler while the test goes on, so the refresh stays open for as
    // long as the steps below need.
    server.setHandler([held](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.path != "/token")
            return std::nullopt;
        held.hold(std::chrono::seconds(10));
        return ScriptedResponse::json(200, R"({"access_token":"late","expires_in":3600})");
    });
    GoogleAuth auth(options());
    // The account goes through the keyring, not setAccount(), so that sign-out has a stored entry
    // to remove while the refresh is under way.
    test::waitFor(storedAccount().save(service));
    ASSERT_TRUE(test::waitFor(auth.restore()));
    auto refresh = auth.token(true);
    // Without this wait the sign-out could run before the request had left, and the late reply
    // would not be tested.
    ASSERT_TRUE(test::spinUntil([&] { return held.arrived() > 0; }));
    test::waitFor(auth.disconnect());
    // Released only once sign-out has finished, which fixes the order: the account is gone first,
    // the token comes after.
    held.release();
    EXPECT_THROW(test::waitFor(std::move(refresh)), CancellationError);
    EXPECT_FALSE(auth.access());
    EXPECT_FALSE(auth.account());
}

TEST_F(Tokens, OverlappingRefreshesBothRun)
{
    // Atomic because the handler does not run on the test's thread. The number makes each reply
    // distinct, t1 and then t2.
    std::atomic<int> counter{0};
    server.setHandler([&](const test::RecordedRequest&) -> std::optional<ScriptedResponse> {
        const int n = ++counter;
        return ScriptedResponse::json(200, QByteArray(R"({"access_token":"t)") + QByteArray::number(n) + R"(","expires_in":3600})");
    });
    GoogleAuth auth(options());
    auth.setAccount(storedAccount());
    QStringList finished;
    // Everything the coroutine needs comes in as parameters, which are copied into its frame;
    // captures would stay in the lambda object and be read from there after each suspension.
    auto run = [](GoogleAuth* auth, QStringList* finished) -> QCoro::Task<QString> {
        QString token = co_await auth->token(false);
        finished->append(token);
        co_return token;
    };
    // A QCoro task runs at once up to its first wait, so both calls look for a cached token before
    // either reply is in. Neither finds one, and each sends its own request.
    auto first = run(&auth, &finished);
    auto second = run(&auth, &finished);
    const QString a = test::waitFor(std::move(first));
    const QString b = test::waitFor(std::move(second));
    EXPECT_EQ(server.requests("POST", "/token").size(), 2);
    EXPECT_NE(a, b);
    ASSERT_EQ(finished.size(), 2);
    // The replies may finish in either order, so the cached token is compared with whichever came
    // last: if t1 ends after t2, t1 is kept.
    EXPECT_EQ(auth.access()->token, finished.last());
}

// A profile is an extra: no account, no grant, a refused token and an unreadable body all give an
// empty result, never an exception.
TEST_F(Tokens, UserProfileOnlyWhenGranted)
{
    GoogleAuth auth(options());
    EXPECT_FALSE(test::waitFor(auth.userProfile()));
    Account account = storedAccount();
    auth.setAccount(account);  // profile not granted
    EXPECT_FALSE(test::waitFor(auth.userProfile()));
    EXPECT_TRUE(server.requests().isEmpty());

    account.profileGranted = true;
    auth.setAccount(account);
    // Just one token reply is queued for the whole test. The first profile call uses it, and the
    // later ones send the cached token, even after the 401.
    server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"t","expires_in":3600})"));
    server.enqueue("GET", "/v1/userinfo", ScriptedResponse::json(401, R"({"error":"invalid_token"})"));
    EXPECT_FALSE(test::waitFor(auth.userProfile()));
    EXPECT_EQ(server.requests("POST", "/token").size(), 1) << "no forced refresh after a 401";

    server.enqueue("GET", "/v1/userinfo", ScriptedResponse::json(200, R"({"name":"Alice"})"));
    const auto profile = test::waitFor(auth.userProfile());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, "Alice");
    EXPECT_FALSE(profile->photoURL());

    server.enqueue("GET", "/v1/userinfo", ScriptedResponse::text(200, "not json"));
    EXPECT_FALSE(test::waitFor(auth.userProfile()));
}

// The session object destroyed while one of its operations waits for the browser or for Google:
// the wait ends, the operation ends as cancelled (a profile as none) and never touches the
// destroyed object (the sanitizer build sees any use after free).
TEST_F(Tokens, DestroyedWhileAnOperationWaits)
{
    const test::HeldAnswers held;
    // Each request is held, and the token reply is complete enough for a refresh as well as a
    // sign-in, so any operation that wrongly went on would have a success to apply.
    server.setHandler([held](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        held.hold();
        if (request.path == "/token")
            return ScriptedResponse::json(200, R"({"access_token":"late","expires_in":3600,"refresh_token":"1//r"})");
        return ScriptedResponse::json(200, R"({"name":"Alice"})");
    });
    struct Case {
        const char* name;
        Browser browser;
        bool heldAtGoogle;  // else at the browser
        // These coroutines read a captured `client` from the lambda object, not from their own
        // frame. The lambdas live in `cases`, which outlasts every task started from them.
        std::function<QCoro::Task<void>(GoogleAuth&)> start;
        bool cancelled;  // else it ends quietly
    };
    const GoogleCredentials client{clientID, std::nullopt};
    const Case cases[] = {
        {"sign-in waiting for the browser", Browser::never, false,
         [client](GoogleAuth& auth) -> QCoro::Task<void> { co_await auth.connect(client); }, true},
        {"sign-in exchanging its code", Browser::code, true,
         [client](GoogleAuth& auth) -> QCoro::Task<void> { co_await auth.connect(client); }, true},
        {"token refresh", Browser::never, true,
         [](GoogleAuth& auth) -> QCoro::Task<void> { co_await auth.token(true); }, true},
        {"user profile", Browser::never, true,
         [](GoogleAuth& auth) -> QCoro::Task<void> {
             // Nothing is cached, so this stays held at the token refresh that precedes the
             // profile request. The refresh is cut off there, and that must come out as an empty
             // profile.
             const std::optional<GoogleUserProfile> profile = co_await auth.userProfile();
             EXPECT_FALSE(profile);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser = c.browser;
        // The count of arrivals runs on across the cases, so each one measures from its own start.
        const int before = held.arrived();
        auto auth = std::make_unique<GoogleAuth>(options());
        Account account = storedAccount();
        // Without the grant userProfile() would return at once without a request, and there would
        // be no wait to interrupt.
        account.profileGranted = true;
        auth->setAccount(account);
        QCoro::Task<void> task = c.start(*auth);
        // The object may be destroyed only once the operation has reached its waiting point, which
        // shows as a request held at the server or as an opened page.
        if (c.heldAtGoogle)
            EXPECT_TRUE(test::spinUntil([&] { return held.arrived() > before; }, 20000));
        else
            EXPECT_TRUE(test::spinUntil([&] { return pages.size() > 0; }, 20000));
        // Destroyed while the answer is still held, so what ends the task below is the destruction
        // and not a reply.
        auth.reset();
        const std::exception_ptr error = test::failureOf(std::move(task));
        EXPECT_EQ(error && isCancellation(error), c.cancelled);
        if (!c.cancelled) {
            EXPECT_FALSE(error);
        }
        // Lets go exactly the requests this case brought: none for the sign-in that never left the
        // browser, which also keeps a spare release from letting a later case through.
        held.release(held.arrived() - before);
        browserAnswers();
        // An old page would satisfy the wait for an opened page at once in a later case.
        pages.clear();
    }
    // Replaces the holding handler, so a request that still comes in at the end is not held with
    // nobody left to release it.
    server.setHandler([](const test::RecordedRequest&) { return std::optional<ScriptedResponse>(); });
}
