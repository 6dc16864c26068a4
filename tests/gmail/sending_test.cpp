#include "gmail/Gmail.h"
#include "gmail/GmailSending.h"
#include "model/JsonCoding.h"
#include "model/MailParserCheck.h"
#include "model/MailSendError.h"
#include "support/Async.h"
#include "support/ExpectError.h"
#include "support/QuotaLedger.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veltrona;
using test::expectError;
using test::ScriptedResponse;
using test::TestServer;

namespace {

const QByteArray profilePath = "/gmail/v1/users/me/profile";
const QByteArray sendPath = "/gmail/v1/users/me/messages/send";
const QByteArray rawPath = "/gmail/v1/users/me/messages/18c0ffee";

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

struct SendFixture {
    TestServer server;
    QTemporaryDir ledgerDir;
    GmailRequestPacer pacer{6000, 600, 60.0, ledgerDir.path()};
    Cancellation cancellation;
    GmailClient client{"token", &HttpSession::shared(), &pacer, server.url(), cancellation};

    void profile(int status = 200)
    {
        server.enqueue("GET", profilePath, ScriptedResponse::json(status, R"({"emailAddress":"moi@exemple.fr","messagesTotal":3})"));
    }
    void answer(int status, QByteArray body = R"({"id":"m9","threadId":"t9","labelIds":["SENT"]})")
    {
        server.enqueue("POST", sendPath, ScriptedResponse::json(status, std::move(body)));
    }

    static MailComposition composition(std::optional<MailAction> action = std::nullopt)
    {
        MailComposition c;
        c.id = QUuid("{6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e}");
        if (action) {
            MailEnvelope envelope;
            envelope.subject = QString::fromUtf8("Réunion");
            envelope.messageID = "<m2@exemple.fr>";
            envelope.references = {"<m2@exemple.fr>"};
            envelope.replyAddresses = {"alice@exemple.fr"};
            Letter letter;
            letter.id = "18c0ffee";
            letter.sender = "Alice <alice@exemple.fr>";
            letter.text = "Bonjour";
            c.thread = MailComposition::Thread{"t-42", *action, letter, envelope};
        }
        return c;
    }

    SentMail send(const MailComposition& c, std::optional<QString> subject = std::nullopt, QString note = "Bonjour",
                  QList<OutgoingAttachment> attachments = {}, QString to = "bob@exemple.fr")
    {
        return test::waitFor(client.send(c, to, "", "", std::move(subject), std::move(note), std::move(attachments)));
    }

    // The posted JSON body.
    json::Json posted() const
    {
        const auto requests = server.requests("POST", sendPath);
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? json::Json() : json::parse(requests.first().body);
    }
    QByteArray postedMessage() const
    {
        const QByteArray raw = QByteArray::fromStdString(posted()["raw"].get<std::string>());
        return QByteArray::fromBase64(raw, QByteArray::Base64UrlEncoding);
    }
};


}  // namespace

TEST(GmailSending, NewMessagePostsRawOnly)
{
    SendFixture f;
    f.profile();
    f.answer(200);
    const OutgoingAttachment file{QUuid::createUuid(), "photo.png", QByteArray(3000, '\xfb')};
    EXPECT_EQ(f.send(SendFixture::composition(), QStringLiteral("Objet"), "Texte", {file}), (SentMail{"m9", "t9"}));

    const auto requests = f.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, profilePath);
    const auto& post = requests[1];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(post.header("Authorization"), QByteArray("Bearer token"));
    const json::Json body = json::parse(post.body);
    ASSERT_EQ(body.size(), 1u);
    const std::string raw = body["raw"].get<std::string>();
    EXPECT_EQ(raw.find_first_of("+/="), std::string::npos);

    const QByteArray message = f.postedMessage();
    EXPECT_TRUE(message.startsWith("From: moi@exemple.fr\r\nTo: bob@exemple.fr\r\nSubject: Objet\r\nDate: "));
    const json::Json parsed = test::parseWithPython(message);
    EXPECT_TRUE(parsed["defects"].empty());
    ASSERT_EQ(parsed["parts"].size(), 2u);
    EXPECT_EQ(json::toQString(parsed["parts"][0]["text"]), "Texte");
    EXPECT_EQ(json::toQString(parsed["parts"][1]["type"]), "image/png");
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(parsed["parts"][1]["data"].get<std::string>())), file.data);

    // 1 + 100 units were charged.
    EXPECT_EQ(test::chargedUnits(f.ledgerDir.path()), (QList<int>{1, 100}));
}

TEST(GmailSending, ThreadIdFollowsTheSubject)
{
    struct Case {
        MailAction action;
        std::optional<QString> subject;
        bool threaded;
    } cases[] = {
        {MailAction::reply, QStringLiteral("Tout autre chose"), true},
        {MailAction::forward, std::nullopt, true},
        {MailAction::forward, QString::fromUtf8(" Réunion\r\n"), true},
        {MailAction::forward, QString::fromUtf8("TR: Réunion"), false},
    };
    for (const Case& c : cases) {
        SendFixture f;
        f.profile();
        if (c.action == MailAction::forward)
            f.server.enqueue("GET", rawPath, ScriptedResponse::json(200, R"({"id":"18c0ffee","raw":")" + base64Url("Subject: x\r\n\r\nb") + "\"}"));
        f.answer(200);
        f.send(SendFixture::composition(c.action), c.subject, "ok");
        const json::Json body = f.posted();
        EXPECT_EQ(body.contains("threadId"), c.threaded);
        if (c.threaded) {
            EXPECT_EQ(body.begin().key(), "threadId");  // written before "raw"
            EXPECT_EQ(body["threadId"], "t-42");
        }
    }
}

TEST(GmailSending, ForwardFetchesTheRawOriginal)
{
    // Lengths 4n, 4n + 2 and 4n + 3 once padding is dropped.
    for (const QByteArray& original : {QByteArray("Subject: a\r\n\r\nxyz"), QByteArray("Subject: a\r\n\r\nx"), QByteArray("Subject: a\r\n\r\nxy")}) {
        SendFixture f;
        f.profile();
        f.server.enqueue("GET", rawPath, ScriptedResponse::json(200, R"({"id":"18c0ffee","raw":")" + base64Url(original) + "\"}"));
        f.answer(200);
        f.send(SendFixture::composition(MailAction::forward), std::nullopt, "");
        SCOPED_TRACE(original.toStdString());
        const auto fetched = f.server.requests("GET", rawPath);
        EXPECT_EQ(fetched.size(), 1);
        if (!fetched.isEmpty()) {
            EXPECT_EQ(fetched[0].query, "format=raw");
        }
        EXPECT_TRUE(f.postedMessage().contains("Content-Transfer-Encoding: 8bit\r\n\r\n" + original + "\r\n--veltrona-"));
    }

    for (const QByteArray& raw : {QByteArray("U3ViamVjdDog*"), QByteArray("no blank line")}) {
        SendFixture f;
        f.profile();
        f.server.enqueue("GET", rawPath, ScriptedResponse::json(200, R"({"raw":")" + (raw.contains(' ') ? base64Url(raw) : raw) + "\"}"));
        EXPECT_EQ(expectError<MailSendError>([&] { f.send(SendFixture::composition(MailAction::forward)); }),
                  MailSendError::missingOriginal());
        EXPECT_TRUE(f.server.requests("POST", sendPath).isEmpty());
    }

    SendFixture missing;
    missing.profile();
    missing.server.enqueue("GET", rawPath, ScriptedResponse::json(404, "{}"));
    EXPECT_TRUE(expectError<GmailError>([&] { missing.send(SendFixture::composition(MailAction::forward)); }).isStatus(404));
}

// An internationalised host goes out in ASCII, in the headers Gmail takes the envelope from; a
// local part in Unicode would need internationalised mail, which is not sent.
TEST(GmailSending, InternationalHostsGoInPunycode)
{
    SendFixture f;
    f.profile();
    f.answer(200);
    f.send(SendFixture::composition(), QStringLiteral("Objet"), "Texte", {}, QString::fromUtf8("Petr@пример.рф"));
    const QByteArray message = f.postedMessage();
    EXPECT_TRUE(message.startsWith("From: moi@exemple.fr\r\nTo: Petr@xn--e1afmkfd.xn--p1ai\r\n")) << message.left(80).toStdString();
    const json::Json parsed = test::parseWithPython(message);
    EXPECT_TRUE(parsed["defects"].empty());

    SendFixture refused;
    const QString unicodeLocal = QString::fromUtf8("иван@пример.рф");
    EXPECT_EQ(expectError<MailSendError>([&] { refused.send(SendFixture::composition(), std::nullopt, "x", {}, unicodeLocal); }),
              MailSendError::unsendableAddress(unicodeLocal));
    EXPECT_TRUE(refused.server.requests().isEmpty());
}

TEST(GmailSending, NothingIsAskedForAMessageThatCannotGo)
{
    SendFixture f;
    EXPECT_EQ(expectError<MailSendError>([&] { f.send(SendFixture::composition(), std::nullopt, "x", {}, "pas une adresse"); }),
              MailSendError::recipients());
    EXPECT_EQ(expectError<MailSendError>([&] { f.send(SendFixture::composition(MailAction::reply), std::nullopt, "  "); }),
              MailSendError::emptyReply());
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(f.ledgerDir.path()).filePath("quota.json")));

    f.profile(401);
    EXPECT_TRUE(expectError<GmailError>([&] { f.send(SendFixture::composition()); }).isStatus(401));
    f.server.enqueue("GET", profilePath, ScriptedResponse::json(200, R"({"address":"x"})"));
    EXPECT_THROW(f.send(SendFixture::composition()), DecodingError);
    f.server.enqueue("GET", profilePath, ScriptedResponse::json(200, R"({"emailAddress":"pas valide"})"));
    EXPECT_EQ(expectError<MailSendError>([&] { f.send(SendFixture::composition()); }), MailSendError::sender());
    EXPECT_TRUE(f.server.requests("POST", sendPath).isEmpty());
}

TEST(GmailSending, AnswersOfThePost)
{
    const QByteArray scope = R"({"error":{"code":403,"errors":[{"reason":"insufficientPermissions"}]}})";
    const QByteArray other = R"({"error":{"code":403,"errors":[{"reason":"forbidden"}]}})";
    struct Case {
        int status;
        QByteArray body;
        std::optional<MailSendError> error;
    } cases[] = {
        {202, R"({"id":"m9","threadId":"t9"})", std::nullopt},
        {200, R"({"id":"m9"})", MailSendError::uncertain()},
        {201, "not json", MailSendError::uncertain()},
        {403, scope, MailSendError::permission()},
        {403, other, MailSendError::rejected(403)},
        {403, "<html>", MailSendError::rejected(403)},
        {408, "", MailSendError::uncertain()},
        {413, "", MailSendError::tooLarge()},
        {500, "", MailSendError::uncertain()},
        {507, "", MailSendError::uncertain()},
        {404, "", MailSendError::rejected(404)},
        {400, "", MailSendError::rejected(400)},
        {302, "", MailSendError::rejected(302)},
    };
    for (const Case& c : cases) {
        SendFixture f;
        f.profile();
        f.answer(c.status, c.body);
        if (c.error)
            EXPECT_EQ(expectError<MailSendError>([&] { f.send(SendFixture::composition()); }), *c.error) << c.status;
        else
            EXPECT_EQ(f.send(SendFixture::composition()), (SentMail{"m9", "t9"}));
        EXPECT_EQ(f.server.requests("POST", sendPath).size(), 1);
    }

    SendFixture expired;
    expired.profile();
    expired.answer(401, "{}");
    EXPECT_TRUE(expectError<GmailError>([&] { expired.send(SendFixture::composition()); }).isStatus(401));

    SendFixture limited;
    limited.profile();
    limited.answer(429, R"({"error":{"code":429}})");
    EXPECT_EQ(expectError<GmailError>([&] { limited.send(SendFixture::composition()); }).kind(), GmailError::Kind::RateLimited);
    EXPECT_EQ(limited.server.requests("POST", sendPath).size(), 1);

}

// Gmail took the message, then the connection went before the whole answer came: the message must
// not go out a second time, and the user is told the send was not confirmed.
TEST(GmailSending, AnAnswerLostAfterThePostLeftIsUncertainAndTheMessageGoesOnce)
{
    struct Case {
        const char* name;
        bool reset;
        std::optional<qsizetype> cutAfter;  // none: not one byte of the answer
    } cases[] = {
        {"reset before any byte", true, std::nullopt},
        {"reset after 60 bytes", true, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendFixture f;
        f.profile();
        ScriptedResponse lost = ScriptedResponse::json(200, R"({"id":"m9","threadId":"t9","labelIds":["SENT"]})");
        lost.reset = c.reset;
        lost.cutAfter = c.cutAfter;
        lost.dropConnection = !c.cutAfter;
        f.server.enqueue("POST", sendPath, lost);
        // What a second post would be answered.
        f.answer(200);
        EXPECT_EQ(expectError<MailSendError>([&] { f.send(SendFixture::composition()); }), MailSendError::uncertain());
        test::spinUntil([] { return false; }, 100);
        EXPECT_EQ(f.server.requests("POST", sendPath).size(), 1);
    }
}

// Gmail may close a kept-alive connection just as the next request comes on it, without saying so.
// Messages sent one right after the other never meet that: each goes out once and is confirmed.
TEST(GmailSending, MessagesSentBackToBackEachGoOutOnceAndAreConfirmed)
{
    SendFixture f;
    constexpr int count = 5;
    for (int i = 0; i < count; ++i) {
        ScriptedResponse profile = ScriptedResponse::json(200, R"({"emailAddress":"moi@exemple.fr"})");
        profile.closesWhenReused = true;
        f.server.enqueue("GET", profilePath, profile);
        ScriptedResponse sent = ScriptedResponse::json(200, R"({"id":"m)" + QByteArray::number(i) + R"(","threadId":"t9"})");
        sent.closesWhenReused = true;
        f.server.enqueue("POST", sendPath, sent);
    }
    for (int i = 0; i < count; ++i) {
        SentMail mail;
        ASSERT_NO_THROW(mail = f.send(SendFixture::composition())) << "message " << i;
        EXPECT_EQ(mail.id, "m" + QString::number(i));
    }
    EXPECT_EQ(f.server.requests("POST", sendPath).size(), count);
}

TEST(GmailSending, FailuresBeforeThePostLeavesAreNotUncertain)
{
    // The quota ledger's lock breaks between the profile and the post: the post still leaves,
    // paced in memory.
    SendFixture broken;
    const QString lock = QDir(broken.ledgerDir.path()).filePath("quota.lock");
    broken.server.setHandler([lock](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.path != profilePath)
            return std::nullopt;
        QFile::remove(lock);
        QDir().mkdir(lock);
        return ScriptedResponse::json(200, R"({"emailAddress":"moi@exemple.fr"})");
    });
    broken.answer(200);
    EXPECT_NO_THROW(broken.send(SendFixture::composition()));
    EXPECT_EQ(broken.server.requests("POST", sendPath).size(), 1);
    EXPECT_TRUE(broken.pacer.pacesInMemory());
    EXPECT_TRUE(broken.pacer.takeLedgerFailure().value_or(QString()).contains(lock));

    // Cancelled while the post waits for the quota: a cancellation, not an uncertain send.
    SendFixture waiting;
    const QString waitingLedger = QDir(waiting.ledgerDir.path()).filePath("quota.json");
    waiting.server.setHandler([waitingLedger](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.path != profilePath)
            return std::nullopt;
        // Gmail asked every request to hold back for a few seconds.
        QFile file(waitingLedger);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(json::serialize(json::Json{{"charges", json::Json::array()}, {"limitedUntil", json::referenceNow() + 6}}));
        return ScriptedResponse::json(200, R"({"emailAddress":"moi@exemple.fr"})");
    });
    auto task = waiting.client.send(SendFixture::composition(), "bob@exemple.fr", "", "", std::nullopt, "x", {});
    ASSERT_TRUE(test::spinUntil([&] { return waiting.server.requests().size() == 1; }));
    test::spinUntil([] { return false; }, 300);
    waiting.cancellation.cancel();
    EXPECT_THROW(test::waitFor(std::move(task)), CancellationError);
    EXPECT_TRUE(waiting.server.requests("POST", sendPath).isEmpty());
}

TEST(GmailSending, SubmissionBodyAndBase64Url)
{
    for (int size = 0; size < 80; ++size) {
        QByteArray message(size, '\0');
        for (int i = 0; i < size; ++i)
            message[i] = char(i * 53 + 7);
        const QByteArray body = submissionBody(size % 2 ? std::optional<QString>("t\"1") : std::nullopt, message);
        const json::Json parsed = json::parse(body);
        EXPECT_EQ(QByteArray::fromStdString(parsed["raw"].get<std::string>()), base64Url(message)) << size;
        EXPECT_EQ(parsed.contains("threadId"), size % 2 == 1);
        if (size % 2) {
            EXPECT_EQ(parsed["threadId"], "t\"1");
        }
        EXPECT_EQ(decodeBase64Url(QString::fromLatin1(base64Url(message))), message);
    }
    EXPECT_EQ(decodeBase64Url("-_8"), QByteArray("\xfb\xff", 2));
    EXPECT_EQ(decodeBase64Url("YQ=="), QByteArray("a"));
    EXPECT_FALSE(decodeBase64Url("YQ*"));
    EXPECT_FALSE(decodeBase64Url("Y"));
    EXPECT_FALSE(decodeBase64Url("YQ =="));
}
