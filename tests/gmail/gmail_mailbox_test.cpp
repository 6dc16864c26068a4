// The loopback Gmail model itself: the behaviours the client tests lean on.
#include "gmail/Gmail.h"
#include "gmail/GmailBatch.h"
#include "model/JsonCoding.h"
#include "platform/Errors.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// Each test gets its own mailbox, served over real HTTP by a loopback server. A test changes the
// account directly through box, then reads the outcome with requests to the server, so the model
// is checked as a client would see it.
struct MailboxFixture : ::testing::Test {
    // Before the server, which answers from its own thread with this account until it stops.
    GmailMailbox box;
    TestServer server;

    MailboxFixture() { box.serve(server); }

    // Blocks until the reply is complete. An HTTP error such as 404 comes back as an ordinary
    // response, while a broken transfer is thrown as UrlError, as the truncation check in the last
    // test shows.
    HttpResponse send(QByteArray method, const QByteArray& target, QByteArray body = {}, QByteArray contentType = {})
    {
        HttpRequest request;
        request.method = std::move(method);
        // The target is joined in its encoded form, so callers must escape it themselves; an
        // escape such as %3A then reaches the server as written.
        request.url = QUrl::fromEncoded(server.url().toEncoded() + target);
        request.setHeader("Authorization", "Bearer test-token");
        if (!contentType.isEmpty())
            request.setHeader("Content-Type", contentType);
        request.body = std::move(body);
        return test::waitFor(HttpSession::shared().send(request));
    }
    HttpResponse get(const QByteArray& pathAndQuery) { return send("GET", "/gmail/v1/users/me/" + pathAndQuery); }
    // Uses EXPECT because an ASSERT can't return from a function that yields a value. After a
    // wrong status the body is still parsed, so a reply that isn't JSON also throws DecodingError.
    json::Json getJson(const QByteArray& pathAndQuery, int expectedStatus = 200)
    {
        HttpResponse response = get(pathAndQuery);
        EXPECT_EQ(response.status, expectedStatus) << response.body.toStdString();
        return json::parse(response.body);
    }
    // Keeps the order of the reply, so comparing the result with a list checks the sorting as well
    // as the members.
    static QStringList ids(const json::Json& list)
    {
        QStringList result;
        for (const auto& item : list)
            result.push_back(QString::fromStdString(item["id"].get<std::string>()));
        return result;
    }
};

}  // namespace

TEST_F(MailboxFixture, ThreadListsFilterByLabelAndQueryNewestFirst)
{
    box.add(Mail("a1").thread("a").from("Alice <alice@exemple.fr>").subject("Projet").labels({"INBOX", "UNREAD"}).text("Bonjour"));
    box.add(Mail("b1").thread("b").to("bob@exemple.fr").subject("Envoi").labels({"SENT"}).text("Voici"));
    box.add(Mail("c1").thread("c").from("Carole <carole@exemple.fr>").subject("Ancien").labels({}).text("Archivé"));
    box.add(Mail("d1").thread("d").from("Alice <alice@exemple.fr>").subject("Poubelle").labels({"TRASH"}).text("x"));
    // Added last, this message puts thread a ahead of b and c in the results. It also makes a
    // match SENT, while a1 keeps it in INBOX, since one matching message is enough for a thread to
    // be listed.
    box.add(Mail("a2").thread("a").from("Alice <alice@exemple.fr>").subject("Re: Projet").labels({"SENT"}).text("Suite"));

    // Each query is already encoded, and expected is in reply order. Thread d also comes from
    // Alice but sits in the trash, so the plain search for alice leaves it out and only in:trash
    // finds it.
    struct Case {
        QByteArray query;
        QStringList expected;
    } cases[] = {
        {"labelIds=INBOX", {"a"}},
        {"labelIds=SENT", {"a", "b"}},
        // Threads with any archived message (a sent message is not in the inbox either).
        {"q=in%3Aarchive", {"a", "c", "b"}},
        {"q=" + QUrl::toPercentEncoding(R"({("alice") from:("alice") to:("alice") cc:("alice") bcc:("alice") subject:("alice")})"), {"a"}},
        {"q=" + QUrl::toPercentEncoding("in:trash alice"), {"d"}},
        {"q=" + QUrl::toPercentEncoding("subject:ancien OR subject:envoi"), {"c", "b"}},
        {"q=" + QUrl::toPercentEncoding("-in:inbox from:carole"), {"c"}},
        {"q=proj", {}},  // whole words only
    };
    for (const auto& c : cases) {
        const json::Json page = getJson("threads?" + c.query);
        // The default turns a reply without a "threads" key into an empty list, so a query with no
        // match, such as proj, compares cleanly with {}.
        EXPECT_EQ(ids(page.value("threads", json::Json::array())), c.expected) << c.query.toStdString();
        EXPECT_FALSE(page.contains("nextPageToken"));
    }
    // The list item's snippet is that of the thread's latest message.
    EXPECT_EQ(getJson("threads?labelIds=INBOX")["threads"][0]["snippet"], "Suite");
}

TEST_F(MailboxFixture, PageTokensPageGoStaleAndCanBeMadeToLoop)
{
    // No labels are given, yet the threads show up under INBOX, so that is where a Mail lands by
    // default. At two per page, the five threads come as t4 t3, then t2 t1, then t0.
    for (int i = 0; i < 5; ++i)
        box.add(Mail(QString("m%1").arg(i)).thread(QString("t%1").arg(i)).text("x"));
    json::Json first = getJson("threads?labelIds=INBOX&maxResults=2");
    EXPECT_EQ(ids(first["threads"]), (QStringList{"t4", "t3"}));
    const QByteArray token = QByteArray::fromStdString(first["nextPageToken"].get<std::string>());
    json::Json second = getJson("threads?labelIds=INBOX&maxResults=2&pageToken=" + token);
    EXPECT_EQ(ids(second["threads"]), (QStringList{"t2", "t1"}));
    json::Json third = getJson("threads?labelIds=INBOX&maxResults=2&pageToken=" + QByteArray::fromStdString(second["nextPageToken"].get<std::string>()));
    EXPECT_EQ(ids(third["threads"]), (QStringList{"t0"}));
    // A missing token is the only sign of the last page; a client must stop on that, not on a
    // short page.
    EXPECT_FALSE(third.contains("nextPageToken"));

    // A token belongs to its own list.
    EXPECT_EQ(get("threads?labelIds=SENT&maxResults=2&pageToken=" + token).status, 400);

    // The second page's token led to the last page a moment ago. Now the same request hands back
    // the first page's token, which leads to the second page again, so a client that follows
    // tokens blindly would never finish.
    box.setPageTokensLoop(true);
    json::Json looped = getJson("threads?labelIds=INBOX&maxResults=2&pageToken=" + QByteArray::fromStdString(second["nextPageToken"].get<std::string>()));
    EXPECT_EQ(looped["nextPageToken"].get<std::string>(), token.toStdString());

    // This token was accepted earlier in the test. Expiry turns it into a 400, the same status as
    // a token used on another list.
    box.expirePageTokens();
    EXPECT_EQ(get("threads?labelIds=INBOX&maxResults=2&pageToken=" + token).status, 400);
}

TEST_F(MailboxFixture, MetadataFormatCarriesOnlyTheAskedHeadersAndFields)
{
    box.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").to("moi@exemple.fr").subject("Salut").text("Corps"));
    // The metadataHeaders parameter is repeated once per header and ignores case: "from" selects
    // the header that comes back as "From". The To header isn't asked for and must not appear.
    const json::Json thread = getJson(
        "threads/t1?format=metadata&fields=" + QUrl::toPercentEncoding("id,snippet,messages(id,internalDate,labelIds,snippet,payload/headers)")
        + "&metadataHeaders=from&metadataHeaders=Subject");
    ASSERT_EQ(thread["messages"].size(), 1u);
    const json::Json& message = thread["messages"][0];
    // The message has a thread, but threadId isn't in the fields selection, so it is left out.
    EXPECT_FALSE(message.contains("threadId"));
    EXPECT_EQ(message["payload"].size(), 1u);  // only "headers"
    ASSERT_EQ(message["payload"]["headers"].size(), 2u);
    EXPECT_EQ(message["payload"]["headers"][0]["name"], "From");
    EXPECT_EQ(message["payload"]["headers"][1]["value"], "Salut");
    // Google's JSON carries 64-bit integers as strings, so a client must convert this value rather
    // than read a number.
    EXPECT_TRUE(message["internalDate"].is_string());
    EXPECT_FALSE(thread.contains("snippet"));  // threads.get carries no thread snippet

    // Google refuses a selection naming a field the resource lacks.
    EXPECT_EQ(get("threads/t1?fields=id,bogus").status, 400);
    // The id is a plain string with nothing beneath it, so a path that goes deeper is refused just
    // like an unknown name.
    EXPECT_EQ(get("threads/t1?fields=messages/id/x").status, 400);
    EXPECT_EQ(get("threads/nope").status, 404);
}

TEST_F(MailboxFixture, FullFormatServesNestedPartsAndAttachmentsById)
{
    // Expected tree: a mixed root holds a related part and the PDF; the related part holds a
    // container with the plain and HTML texts, then the inline image.
    box.add(Mail("m1").thread("t1").text("Texte é").html("<p>HTML <img src=\"cid:logo\"></p>")
                .inlineImage("logo", "image/png", "PNGDATA", "logo.png").attach("rapport.pdf", "application/pdf", QByteArray(3000, 'p')));
    const json::Json thread = getJson("threads/t1?format=full");
    const json::Json& payload = thread["messages"][0]["payload"];
    EXPECT_EQ(payload["mimeType"], "multipart/mixed");
    EXPECT_EQ(payload["partId"], "");
    const json::Json& related = payload["parts"][0];
    EXPECT_EQ(related["mimeType"], "multipart/related");
    const json::Json& plain = related["parts"][0]["parts"][0];
    // A part id is the path of zero-based positions from the root: first child, its first child,
    // and that one's first child give 0.0.0. The root itself has an empty id.
    EXPECT_EQ(plain["partId"], "0.0.0");
    // The decoder returns an optional, so data that can't be decoded fails this comparison instead
    // of being read.
    EXPECT_EQ(mime::fromBase64Url(QByteArray::fromStdString(plain["body"]["data"].get<std::string>())), QByteArray("Texte é"));
    const json::Json& image = related["parts"][1];
    EXPECT_EQ(image["filename"], "logo.png");
    // Attachment content isn't sent inline; the body gives an attachmentId, with which the bytes
    // are fetched in a separate request, as done below for the PDF.
    EXPECT_FALSE(image["body"].contains("data"));
    const json::Json& pdf = payload["parts"][1];
    EXPECT_EQ(pdf["body"]["size"], 3000);

    const QByteArray attachmentId = QByteArray::fromStdString(pdf["body"]["attachmentId"].get<std::string>());
    const json::Json attachment = getJson("messages/m1/attachments/" + attachmentId);
    EXPECT_EQ(mime::fromBase64Url(QByteArray::fromStdString(attachment["data"].get<std::string>())), QByteArray(3000, 'p'));
    // A wrong attachment id on an existing message gives 400, whereas a valid one under an unknown
    // message gives 404.
    EXPECT_EQ(get("messages/m1/attachments/other").status, 400);
    EXPECT_EQ(get("messages/zz/attachments/" + attachmentId).status, 404);

    // The raw source holds the same message.
    const json::Json raw = getJson("messages/m1?format=raw");
    const QByteArray source = *mime::fromBase64Url(QByteArray::fromStdString(raw["raw"].get<std::string>()));
    EXPECT_EQ(source, box.rawSource("m1"));
    const auto [headers, root] = mime::parse(source);
    EXPECT_EQ(root.parts[1].filename, "rapport.pdf");
    EXPECT_EQ(root.parts[1].body, QByteArray(3000, 'p'));
}

TEST_F(MailboxFixture, HistoryRecordsEveryChangeWithIncreasingIds)
{
    // Taken before any change. The start id is exclusive: the reply holds only records that came
    // after it.
    const QString start = box.historyId();
    box.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}));
    box.add(Mail("m2").thread("t2").labels({"SENT"}));
    box.removeLabels("m1", {"UNREAD"});
    box.deleteMessage("m2");
    // Adds a history record without any typed change, so a client must cope with a record that has
    // neither added, deleted nor relabelled messages.
    box.touch("m1");

    const json::Json all = getJson("history?startHistoryId=" + start.toUtf8());
    ASSERT_EQ(all["history"].size(), 5u);
    quint64 previous = start.toULongLong();
    for (const auto& record : all["history"]) {
        const quint64 id = QString::fromStdString(record["id"].get<std::string>()).toULongLong();
        EXPECT_GT(id, previous);
        previous = id;
    }
    EXPECT_EQ(all["historyId"].get<std::string>(), box.historyId().toStdString());
    EXPECT_EQ(all["history"][2]["labelsRemoved"][0]["labelIds"], json::Json::array({"UNREAD"}));
    // The record shows the labels left after the change: m1 began with INBOX and UNREAD, lost
    // UNREAD, and so lists only INBOX.
    EXPECT_EQ(all["history"][2]["labelsRemoved"][0]["message"]["labelIds"], json::Json::array({"INBOX"}));
    EXPECT_TRUE(all["history"][3].contains("messagesDeleted"));
    EXPECT_EQ(all["history"][4].size(), 2u);  // "id" and "messages" only

    // Both filters apply. Two messages were added, but m2 has only SENT; the label removal on m1
    // concerns an INBOX message but is of another type. One record remains.
    const json::Json inboxAdds = getJson("history?startHistoryId=" + start.toUtf8() + "&labelId=INBOX&historyTypes=messageAdded");
    ASSERT_EQ(inboxAdds["history"].size(), 1u);
    EXPECT_EQ(inboxAdds["history"][0]["messagesAdded"][0]["message"]["id"], "m1");

    const json::Json paged = getJson("history?startHistoryId=" + start.toUtf8() + "&maxResults=2");
    EXPECT_EQ(paged["history"].size(), 2u);
    EXPECT_TRUE(paged.contains("nextPageToken"));

    // When nothing is newer than the start id, the key is absent altogether rather than an empty
    // array.
    const json::Json none = getJson("history?startHistoryId=" + box.historyId().toUtf8());
    EXPECT_FALSE(none.contains("history"));

    // Older start ids now give 404, which tells a client to do a full sync again, while the
    // current id still works. An id that isn't a number is a 400 instead.
    box.expireHistory();
    EXPECT_EQ(get("history?startHistoryId=" + start.toUtf8()).status, 404);
    EXPECT_EQ(get("history?startHistoryId=" + box.historyId().toUtf8()).status, 200);
    EXPECT_EQ(get("history?startHistoryId=abc").status, 400);
}

TEST_F(MailboxFixture, ThreadModifyChangesLabelsAndRecordsHistory)
{
    box.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}));
    box.add(Mail("m2").thread("t1").labels({"INBOX"}));
    // Read after both messages are added, so the history below holds only what the modify call
    // did.
    const QString start = box.historyId();
    const QByteArray path = "/gmail/v1/users/me/threads/t1/modify?fields=id";
    HttpResponse response = send("POST", path, R"({"removeLabelIds":["INBOX","UNREAD"]})", "application/json");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(json::parse(response.body), json::parse(R"({"id":"t1"})"));
    EXPECT_EQ(box.labels("m1"), QStringList());
    const json::Json history = getJson("history?startHistoryId=" + start.toUtf8());
    // One call on a thread makes one record, with an entry for each message it changed: m1 lost
    // two labels and m2 lost one.
    ASSERT_EQ(history["history"].size(), 1u);
    EXPECT_EQ(history["history"][0]["labelsRemoved"].size(), 2u);

    // An unknown label, a body that names no change and a body that isn't JSON are each refused
    // with 400; only an unknown thread gives 404.
    EXPECT_EQ(send("POST", path, R"({"addLabelIds":["NOPE"]})", "application/json").status, 400);
    EXPECT_EQ(send("POST", path, R"({})", "application/json").status, 400);
    EXPECT_EQ(send("POST", path, "not json", "application/json").status, 400);
    EXPECT_EQ(send("POST", "/gmail/v1/users/me/threads/zz/modify", R"({"addLabelIds":["UNREAD"]})", "application/json").status, 404);

    // The first flag governs changing labels and the second governs sending; the sending test sets
    // them the other way round. The reason in the body sets this 403 apart from one that means a
    // rate limit.
    box.setScopes(false, true);
    response = send("POST", path, R"({"addLabelIds":["UNREAD"]})", "application/json");
    EXPECT_EQ(response.status, 403);
    EXPECT_NE(response.body.indexOf("ACCESS_TOKEN_SCOPE_INSUFFICIENT"), -1);
}

TEST_F(MailboxFixture, SendingStoresTheMessageAndKeepsThreadsOnlyWithTheSameSubject)
{
    box.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").subject("Projet").text("Bonjour"));
    // Gmail takes the whole MIME source in "raw" as URL-safe base64. Without a thread id the key
    // is left out rather than sent empty.
    const auto post = [&](const QByteArray& source, const QString& threadId = {}) {
        json::Json body = json::Json::object();
        if (!threadId.isEmpty())
            body["threadId"] = threadId.toStdString();
        body["raw"] = source.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
        return send("POST", "/gmail/v1/users/me/messages/send", json::serialize(body), "application/json");
    };
    // Covers the encodings the model must undo: quoted-printable text, where =C3=A9 is é, a folded
    // header line and a percent-encoded UTF-8 file name. "Re: Projet" still counts as the subject
    // of t1.
    const QByteArray reply = "From: moi@exemple.fr\r\nTo: alice@exemple.fr\r\nSubject: Re: Projet\r\n"
                             "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                             "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                             "Merci =C3=A9\r\n--b1\r\nContent-Type: application/pdf\r\n"
                             "Content-Disposition: attachment;\r\n filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n--b1--\r\n";
    HttpResponse response = post(reply, "t1");
    ASSERT_EQ(response.status, 200) << response.body.toStdString();
    const json::Json sent = json::parse(response.body);
    EXPECT_EQ(sent["threadId"], "t1");
    EXPECT_EQ(sent["labelIds"], json::Json::array({"SENT"}));
    const QString id = QString::fromStdString(sent["id"].get<std::string>());
    EXPECT_EQ(box.rawSource(id), reply);
    const json::Json full = getJson("messages/" + id.toUtf8());
    EXPECT_EQ(full["snippet"], "Merci é");
    EXPECT_EQ(full["payload"]["parts"][1]["filename"], "résumé.pdf");

    const QByteArray other = "To: alice@exemple.fr\r\nSubject: Autre chose\r\n\r\nTexte";
    // A different subject doesn't make the send fail: the message is accepted but placed in
    // another thread, so a client must read threadId from the reply. An unknown thread id, by
    // contrast, is an error.
    EXPECT_NE(json::parse(post(other, "t1").body)["threadId"], "t1");
    EXPECT_EQ(post(other, "inconnu").status, 404);
    EXPECT_EQ(post("Subject: sans destinataire\r\n\r\nx").status, 400);
    EXPECT_EQ(send("POST", "/gmail/v1/users/me/messages/send", R"({"raw":"***"})", "application/json").status, 400);

    box.setScopes(true, false);
    EXPECT_EQ(post(other).status, 403);
    // The profile can still be read, so the refusal above concerns only the right to send, not the
    // token.
    EXPECT_EQ(json::parse(get("profile").body)["emailAddress"], "moi@exemple.fr");
}

TEST_F(MailboxFixture, BatchDispatchesEachPartAndCarriesScriptedFaults)
{
    for (const char* id : {"t1", "t2", "t3"})
        box.add(Mail(QString(id) + "m").thread(id).subject(id));
    GmailClient client("test-token", &HttpSession::shared(), nullptr, server.url());
    QList<HttpRequest> requests;
    // No thread zz exists, so this part must fail on its own without disturbing its neighbours.
    for (const char* id : {"t1", "t2", "zz", "t3"})
        requests.push_back(client.makeRequest({"threads", id}, {{"format", "metadata"}, {"metadataHeaders", "Subject"}}));
    const HttpRequest batch = GmailBatch::request(requests, "test-token", server.url());

    // Faults match the path of the inner request, so they hit single parts while the batch as a
    // whole still answers 200.
    box.fail("threads/t2", Fault::rateLimit("7"));
    box.fail("threads/t3", Fault::forbidden("RATE_LIMIT_EXCEEDED"));
    HttpResponse response = test::waitFor(HttpSession::shared().send(batch));
    ASSERT_EQ(response.status, 200);
    const auto contentType = response.header("Content-Type");
    // The content type is needed for the multipart boundary, and 4 is the number of answers
    // expected. Parts line up with the requests by position.
    const QList<GmailBatch::Part> parts = GmailBatch::decode(response.body, QString::fromLatin1(*contentType), 4);
    EXPECT_EQ(parts[0].status, 200);
    EXPECT_EQ(json::parse(parts[0].body)["id"], "t1");
    EXPECT_EQ(parts[1].status, 429);
    EXPECT_EQ(parts[1].headers.value("retry-after"), "7");
    EXPECT_EQ(parts[2].status, 404);
    EXPECT_EQ(parts[3].status, 403);
    // A 403 counts as a rate limit here because of the reason in its body; the status alone
    // wouldn't tell.
    EXPECT_TRUE(GmailClient::isRateLimited(parts[3].status, parts[3].body));
    EXPECT_EQ(box.served("threads/*").size(), 4);
    EXPECT_TRUE(box.served("threads/t1").first().inBatch);

    // Leaves the reply with fewer parts than requests. Decoding must throw, as the answers could
    // no longer be matched to their requests.
    box.fail("batch", Fault::batchParts(-1));
    response = test::waitFor(HttpSession::shared().send(batch));
    EXPECT_THROW(GmailBatch::decode(response.body, QString::fromLatin1(*response.header("Content-Type")), 4), UrlError);

    // Inside a batch only the part's JSON is cut, so the envelope still decodes and the error
    // appears on parsing. On a plain request the same fault breaks the transfer itself and the
    // send throws UrlError.
    box.fail("threads/t1", Fault::truncated());
    response = test::waitFor(HttpSession::shared().send(batch));
    const auto cut = GmailBatch::decode(response.body, QString::fromLatin1(*response.header("Content-Type")), 4);
    EXPECT_THROW(json::parse(cut[0].body), DecodingError);
}

TEST_F(MailboxFixture, TokensAndScriptedFaultsOnPlainRequests)
{
    box.add(Mail("m1").thread("t1"));
    // Requests keep sending test-token, so changing what the mailbox accepts is enough to get a
    // 401.
    box.setToken("autre");
    EXPECT_EQ(get("threads/t1").status, 401);
    box.setToken("test-token");

    // The count limits the fault to two requests, and the third gets the real answer. Without a
    // count a fault is used up by one request, which lets the next ones be scripted in turn.
    box.fail("threads/*", Fault::serverError(503), 2);
    EXPECT_EQ(get("threads/t1").status, 503);
    EXPECT_EQ(get("threads/t1").status, 503);
    EXPECT_EQ(get("threads/t1").status, 200);

    box.fail("threads/t1", Fault::notJson());
    EXPECT_THROW(json::parse(get("threads/t1").body), DecodingError);

    // The function edits the JSON of the real answer, giving a well-formed reply with a wrong id
    // and status 200.
    box.fail("threads/t1", Fault::rewritten([](json::Json& thread) { thread["id"] = "t9"; }));
    EXPECT_EQ(getJson("threads/t1")["id"], "t9");

    box.fail("threads/t1", Fault::truncated());
    EXPECT_THROW(get("threads/t1"), UrlError);

    const HttpResponse limited = [&] {
        box.fail("profile", Fault::rateLimit("3"));
        return get("profile");
    }();
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), QByteArray("3"));
    EXPECT_TRUE(GmailClient::isRateLimited(429, limited.body));
}
