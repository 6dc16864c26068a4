// Gmail's thread records and the rows built from them: pure, no server.
#include "gmail/GmailThread.h"
#include "model/JsonCoding.h"
#include "platform/Errors.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Decodes a whole thread answer. Malformed input throws DecodingError, which the strictness test
// relies on.
GmailThread thread(const char* json)
{
    return GmailThread::decode(QByteArray(json));
}

// Builds a single MIME part without the thread and message around it. The result owns its subtree,
// and tests that compare part addresses must keep it in a variable.
GmailThread::Part part(const char* json)
{
    return GmailThread::Part::fromJson(json::parse(QByteArray(json)));
}

// Flattens the list to "id:name" entries joined by bars, such as "0:a.txt|1:b.pdf", so that one
// comparison checks numbering, order and names together. The excluded set holds Content-ID keys in
// the form contentIDKey() returns.
QString attachmentNames(const GmailThread::Part& root, const QSet<QString>& excluded = {})
{
    QList<MailAttachment> list;
    root.collectAttachments(excluded, list);
    QStringList names;
    for (const auto& attachment : list)
        names.push_back(QString::number(attachment.id) + u':' + attachment.filename);
    return names.join(u'|');
}

// A message with labels, a date and headers, as metadata answers carry them.
QByteArray message(const char* id, const char* labels, const char* headers, const char* extra = "")
{
    // The text is pasted together unescaped: labels must bring their own quotes and commas, and
    // extra must end with a comma because the payload key follows it directly. All messages built
    // here share one date.
    return QByteArray(R"({"id":")") + id + R"(","labelIds":[)" + labels + R"(],"internalDate":"1700000000000",)" + extra
        + R"("payload":{"headers":[)" + headers + "]}}";
}

}  // namespace

TEST(GmailThreadRecords, DecodingIsStrictAboutTypesAndRequiredKeys)
{
    // The id alone is enough. A missing snippet stays unset and is not an empty string, a
    // difference the fallbacks for conversation rows depend on.
    const GmailThread bare = thread(R"({"id":"t1"})");
    EXPECT_EQ(bare.id, "t1");
    EXPECT_FALSE(bare.snippet);
    EXPECT_TRUE(bare.messages.isEmpty());

    // Wrong types, missing keys, broken syntax and empty input all end in the same DecodingError,
    // so callers need a single handler. One bad label or header is enough to refuse the entire
    // thread.
    const char* invalid[] = {
        R"({"snippet":"x"})",                                                      // no id
        R"({"id":null})",                                                          // null id
        R"({"id":"t","messages":[{"id":"m","internalDate":1700000000000}]})",      // date as a number
        R"({"id":"t","messages":[{"id":"m","payload":{"body":{"size":"12"}}}]})",  // size as text
        R"({"id":"t","messages":[{"id":"m","labelIds":["A",3]}]})",
        R"({"id":"t","messages":[{"id":"m","payload":{"headers":[{"name":"To"}]}}]})",
        R"({"id":"t","messages":{}})",
        R"([1,2])",
        R"({"id":"t")",
        "",
    };
    for (const char* text : invalid)
        EXPECT_THROW(thread(text), DecodingError) << text;

    // A body of null reads as no body; unknown keys are ignored.
    const GmailThread withNull = thread(R"({"id":"t","historyId":"9","messages":[{"id":"m","payload":{"body":null}}]})");
    EXPECT_FALSE(withNull.messages[0].payload->body);

    // Nesting far beyond any real message is refused instead of recursing without end.
    QByteArray deep = R"({"id":"t","messages":[{"id":"m","payload":)";
    // Every round opens an object and an array, so 5000 rounds nest 10000 levels. The loop further
    // down closes them all again: the text is well-formed JSON, and only its depth can be the
    // reason for the refusal.
    for (int i = 0; i < 5000; ++i)
        deep += R"({"mimeType":"multipart/mixed","parts":[)";
    deep += "{}";
    for (int i = 0; i < 5000; ++i)
        deep += "]}";
    deep += "}]}";
    EXPECT_THROW(GmailThread::decode(deep), DecodingError);
}

TEST(GmailThreadRecords, MessageDatesAndSnippets)
{
    // The text is read as a number in milliseconds, so "17e2" is 17 times 100, or 1700. A leading
    // blank or trailing letters make it invalid. "nan" is not a finite number, and 1e300 does not
    // fit into 64 bits; both must give no date instead of being converted.
    struct Case {
        std::optional<QString> text;
        std::optional<qint64> expectedMs;
    } cases[] = {
        {"1700000000123", 1700000000123}, {" 1700000000123", std::nullopt}, {"17e2", 1700},
        {"12abc", std::nullopt},          {"nan", std::nullopt},            {std::nullopt, std::nullopt},
        {"1e300", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = gmailMessageDate(c.text);
        EXPECT_EQ(date.has_value(), c.expectedMs.has_value()) << c.text.value_or("(none)").toStdString();
        // Both optionals are tested before they are dereferenced. If only one is set, the check
        // above has already reported it.
        if (date && c.expectedMs) {
            EXPECT_EQ(date->toMSecsSinceEpoch(), *c.expectedMs) << c.text.value_or("(none)").toStdString();
        }
    }
    EXPECT_EQ(mailSnippet("Tom &amp; Jerry &lt;3"), "Tom & Jerry <3");
    // Entities are decoded exactly once. A second pass would turn the "&lt;" obtained here into
    // "<" and change what the sender wrote.
    EXPECT_EQ(mailSnippet("&amp;lt;"), "&lt;");
    EXPECT_EQ(mailSnippet("a&nbsp;&nbsp;b &quot;c&quot; &#39;d&apos;"), "a  b \"c\" 'd'");

    // In base64url "-" is 62 and "_" is 63. "SGk-" therefore gives "Hi>" and "Pz8_" gives three
    // question marks; the \? in the literal is just another question mark.
    EXPECT_EQ(decodeBase64Url("SGk-Pz8_"), QByteArray("Hi>??\?"));
    // Padding may be missing: three characters carry 18 bits, which make two bytes with two bits
    // left over.
    EXPECT_EQ(decodeBase64Url("SGk"), QByteArray("Hi"));
    EXPECT_FALSE(decodeBase64Url("SGk\nSGk"));
    // A single character holds only 6 bits, too few for one byte, so the length itself is invalid.
    EXPECT_FALSE(decodeBase64Url("S"));
    EXPECT_FALSE(decodeBase64Url("SGé"));
}

TEST(GmailThreadRecords, HeadersRecipientsAndContacts)
{
    // Four messages for the recipient rules: a sent one with To twice, a received one with an
    // empty To, a draft that is also labelled SENT, and one without any payload.
    const GmailThread t = thread(R"({"id":"t","messages":[)"
        + message("m1", R"("SENT")", R"({"name":"to","value":"a@exemple.fr, Bob <bob@exemple.fr>"},{"name":"To","value":"x@y.fr"},{"name":"Cc","value":"a@exemple.fr"})") + ","
        + message("m2", R"("INBOX")", R"({"name":"To","value":""},{"name":"Cc","value":"c@exemple.fr"},{"name":"From","value":"=?UTF-8?B?w4lsaXNl?= <elise@exemple.fr>"})") + ","
        + message("m3", R"("DRAFT","SENT")", R"({"name":"To","value":"d@exemple.fr"})") + ","
        + R"({"id":"m4"}]})");
    const auto& m = t.messages;
    EXPECT_EQ(m[0].header(u"TO"), "a@exemple.fr, Bob <bob@exemple.fr>");  // the first of its name
    // The label shows bare addresses, so Bob's display name is dropped here, although his contact
    // below keeps it.
    EXPECT_EQ(m[0].recipientLabel(), "a@exemple.fr, bob@exemple.fr");
    // An empty To counts as no recipient, and the label is then taken from Cc.
    EXPECT_EQ(m[1].recipientLabel(), "c@exemple.fr");
    EXPECT_EQ(m[3].recipientLabel(), "Destinataire inconnu");

    const auto sent = m[0].recipientContacts();
    ASSERT_EQ(sent.size(), 3);  // To twice-named address kept in both To and Cc
    EXPECT_EQ(sent[1].name, "Bob");
    EXPECT_EQ(sent[2].address, "a@exemple.fr");
    // For a received message the contact is its sender, not the people in To or Cc. The encoded
    // word in From is decoded to the readable name.
    const auto received = m[1].recipientContacts();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].name, "Élise");
    // The contact carries the message's own date, read as milliseconds since the epoch in UTC.
    EXPECT_EQ(received[0].date, QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc()));
    // A draft has reached nobody, so it yields no contacts, and its SENT label does not change
    // that.
    EXPECT_TRUE(m[2].recipientContacts().isEmpty());
}

TEST(GmailThreadRecords, AttachmentListAndSources)
{
    // The parts cover what makes an attachment: a name that is not blank, or the disposition
    // "attachment", found despite capitals, blanks or a leading semicolon. "attachments" is a
    // different word and does not count. A part without a name is called "Pièce jointe", with an
    // extension only where the type is known; the filename parameter of the header is not used for
    // it.
    const GmailThread::Part root = part(R"({"mimeType":"MULTIPART/Mixed","parts":[
        {"mimeType":"text/plain","filename":"","body":{"data":"SGk"}},
        {"mimeType":"multipart/related","filename":"   ","parts":[
            {"mimeType":"image/png","filename":"logo.png","headers":[{"name":"Content-ID","value":" <Logo@X> "}],"body":{"attachmentId":"a1","size":9}},
            {"mimeType":"image/png","filename":"autre.png","headers":[{"name":"Content-ID","value":"<autre>"}],"body":{"size":4}}]},
        {"mimeType":"application/pdf","headers":[{"name":"content-disposition","value":";ATTACHMENT; filename=x"}],"body":{"data":"","attachmentId":"a2"}},
        {"mimeType":"application/x-veltrona-unknown","headers":[{"name":"Content-Disposition","value":" attachment "}],"body":{"size":0}},
        {"mimeType":"image/png","filename":"logo2.png","headers":[{"name":"Content-ID","value":"<logo@x>"},{"name":"Content-Disposition","value":"attachment"}],"body":{"data":"AA"}},
        {"mimeType":"text/plain","headers":[{"name":"Content-Disposition","value":"attachments"}],"body":{"data":"AA"}}
    ]})");
    // "autre.png" has only a non-zero size: no source, not listed. The explicit attachment with
    // the excluded Content-ID is listed anyway.
    EXPECT_EQ(attachmentNames(root, {"logo@x"}), "0:Pièce jointe.pdf|1:Pièce jointe|2:logo2.png");
    // Without the exclusion logo.png is listed first and every later number moves up by one. An id
    // is thus a position within one particular list and cannot be carried over to a list made with
    // other exclusions.
    EXPECT_EQ(attachmentNames(root), "0:logo.png|1:Pièce jointe.pdf|2:Pièce jointe|3:logo2.png");

    QList<MailAttachment> list;
    root.collectAttachments({}, list);
    EXPECT_EQ(list[0].source, MailAttachment::Source(MailAttachment::Gmail{"a1"}));
    // The PDF has empty data and an attachment id. The id wins; otherwise the file would appear to
    // be empty.
    EXPECT_EQ(list[1].source, MailAttachment::Source(MailAttachment::Gmail{"a2"}));
    // A size of 0 is a source in itself: the attachment is known to be empty, so it is listed with
    // empty data and nothing has to be fetched.
    EXPECT_EQ(list[2].source, MailAttachment::Source(MailAttachment::Inline{""}));
    EXPECT_EQ(list[3].source, MailAttachment::Source(MailAttachment::Inline{"AA"}));
    // The key is trimmed, freed of its angle brackets and put in lower case: " <Logo@X> " becomes
    // "logo@x". Exclusions and inline image lookups only match in this form.
    EXPECT_EQ(root.parts[1].parts[0].contentIDKey(), "logo@x");
    // Empty brackets leave an empty key, the same as having no usable Content-ID.
    EXPECT_EQ(part(R"({"headers":[{"name":"Content-ID","value":"<>"}]})").contentIDKey(), "");
}

TEST(GmailThreadRecords, BodySelectionCharsetsAndInlineImages)
{
    // The tree places a text file marked as an attachment before the real body, so taking the
    // first text/plain part would pick the wrong one. The part that is the body has an empty
    // attachment id and no data: the choice goes by type, name and disposition, not by content.
    const GmailThread::Part root = part(R"({"mimeType":"Multipart/Alternative","parts":[
        {"mimeType":"text/plain","filename":"notes.txt","headers":[{"name":"Content-Disposition","value":"attachment; filename=notes.txt"}],"body":{"data":"eA"}},
        {"mimeType":"text/plain","filename":"  ","body":{"attachmentId":""}},
        {"mimeType":"TEXT/HTML","body":{"data":"eA"}},
        {"mimeType":"Multipart/Related","parts":[{"mimeType":"IMAGE/PNG","headers":[{"name":"Content-ID","value":"<c1>"}]},
                                                  {"mimeType":"image/svg+xml","headers":[{"name":"Content-ID","value":"<c2>"}]}]}
    ]})");
    // A part marked as an attachment is never the body; a name of blanks is no name, as for the
    // attachment list.
    EXPECT_EQ(root.bodyPart("text/plain"), &root.parts[1]);
    // bodyPart returns a pointer into the tree it is called on, so comparing addresses shows which
    // part was chosen. The pointer is valid only as long as root is.
    EXPECT_EQ(root.bodyPart("text/html"), &root.parts[2]);
    const auto images = root.inlineImages();
    // Both images have a Content-ID, but the SVG is left out; only the PNG may be embedded in the
    // page.
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images[0].first, "c1");

    // The type is pasted into JSON as it stands, so quotes within it need a backslash that
    // survives C++, hence the triple backslashes in the table. The buffer behind constData() lives
    // until the full expression ends, which is long enough for part() to read it.
    const auto withType = [](const char* contentType) {
        return part((QByteArray(R"({"headers":[{"name":"Content-Type","value":")") + contentType + R"("}]})").constData());
    };
    // The part's Content-Type names the character set; the readings themselves are MailCharset's.
    const QByteArray latin1 = "caf\xe9";
    // The byte e9 shows the order of the rules. Under windows-1252, an unknown label or no label
    // it is é, but a declared UTF-8 is respected, and there the lone byte becomes the replacement
    // character. An ASCII label gives way when the bytes form valid UTF-8.
    struct Case {
        const char* contentType;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"text/plain; charset=ISO-8859-1", latin1, "café"},
        {"text/plain; format=flowed; charset=\\\"windows-1252\\\"", "\x80", "€"},
        {"text/plain; charset=koi8-r", "\xc1", "а"},
        {"text/plain; charset=x-unknown", latin1, "café"},
        {"text/plain; charset=utf-8", latin1, "caf\uFFFD"},
        {"text/plain", latin1, "café"},
        {"text/plain; charset=ascii", "plain é", "plain é"},  // valid UTF-8 wins
        {"text/plain; charset=iso-2022-jp", "\x1b$B$3$s\x1b(B", "こん"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withType(c.contentType).decodedText(c.bytes), c.expected) << c.contentType;
    // No Content-Type at all; an HTML part names its character set itself.
    EXPECT_EQ(part(R"({"mimeType":"text/plain"})").decodedText(latin1), "café");
    // With no Content-Type header the meta element decides. The element itself stays in the
    // decoded text; it is read but not removed.
    EXPECT_EQ(part(R"({"mimeType":"TEXT/HTML"})").decodedText("<meta charset=koi8-r><p>\xf0\xd2\xc9\xd7\xc5\xd4"),
              "<meta charset=koi8-r><p>Привет");
    // The header's known charset beats the page's own: cf is П in windows-1251, whereas koi8-r
    // would make it о.
    EXPECT_EQ(withType("text/html; charset=windows-1251").decodedText("<meta charset=koi8-r>\xcf"), "<meta charset=koi8-r>П");
    // A label nobody knows gives way to the page's own declaration, as in browsers; a known one
    // does not.
    const auto page = [](const char* contentType) {
        return part((QByteArray(R"({"mimeType":"text/html","headers":[{"name":"Content-Type","value":")") + contentType
                     + R"("}]})").constData());
    };
    // The label is unknown, so the meta element's big5 is used, and the four bytes give two
    // characters.
    EXPECT_EQ(page("text/html; charset=CHINESEBIG5").decodedText("<meta charset=big5><p>\xa4\xa4\xa4\xe5"),
              "<meta charset=big5><p>中文");
    // With an unknown label and no declaration in the page, windows-1252 remains as the last
    // resort.
    EXPECT_EQ(page("text/html; charset=x-unknown").decodedText("<p>caf\xe9"), "<p>café");
    EXPECT_EQ(page("text/html; charset=windows-1251").decodedText("<meta charset=koi8-r>\xcf"), "<meta charset=koi8-r>П");
}

TEST(GmailThreadRecords, ConversationRowsPerFolder)
{
    // Builds the row for one folder, or for a search when the folder is not set. An empty result
    // means that the thread has no row there. The fallback is the snippet that came with the list.
    const auto row = [](const QByteArray& json, std::optional<MailFolder> folder, std::optional<QString> fallback = {}) {
        return GmailThread::decode(json).conversation(folder, fallback);
    };
    const QByteArray from = R"({"name":"From","value":"Alice <alice@veltrona-client.fr>"})";
    const QByteArray subject = R"({"name":"Subject","value":"Projet"})";
    const QByteArray to = R"({"name":"To","value":"bob@bureau-bob.fr"})";

    // Inbox, sent, archive and search over one thread: a received message, later a sent reply.
    const QByteArray mixed = R"({"id":"t","snippet":"fil","messages":[)" + message("m1", R"("INBOX","UNREAD")", from + "," + subject, R"("snippet":"re&ccedil;u",)")
        + "," + message("m2", R"("SENT")", to + "," + R"({"name":"Subject","value":""})", R"("snippet":"envoy&eacute;",)") + "]}";
    const auto inbox = row(mixed, MailFolder::inbox);
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->correspondent, "Alice");
    EXPECT_EQ(inbox->subject, "Projet");
    EXPECT_TRUE(inbox->unread);
    // The row lists every message of this thread, the sent reply included, although the reply does
    // not supply the correspondent or the subject.
    EXPECT_EQ(inbox->messageIDs, (QStringList{"m1", "m2"}));
    EXPECT_EQ(inbox->logoDomain, "veltrona-client.fr");
    // This is not set in the inbox row even though the thread is in the inbox; the search row
    // below does report it. Do not read it as the thread's state in a folder view.
    EXPECT_FALSE(inbox->isInInbox);
    // In the sent folder m2 speaks for the thread, so the row names its recipient and m1's UNREAD
    // label does not count.
    const auto sent = row(mixed, MailFolder::sent);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->subject, "");  // an empty Subject is a subject
    EXPECT_EQ(sent->correspondent, "bob@bureau-bob.fr");
    EXPECT_FALSE(sent->unread);
    EXPECT_FALSE(row(mixed, MailFolder::archived));  // a received message is still in the inbox
    const auto found = row(mixed, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->correspondent, "Alice");  // the inbox representative wins over the later reply
    EXPECT_EQ(found->isInInbox, true);
    // The contacts are gathered over the whole thread: Alice as the sender of m1 and Bob as the
    // recipient of m2.
    EXPECT_EQ(found->recipientContacts->size(), 2);

    // Snippet fallbacks: the thread's, then the list's, only when no message was set aside.
    const QByteArray noSnippet = R"({"id":"t","messages":[)" + message("m1", R"("INBOX")", from) + "]}";
    // Neither message nor thread has a snippet, so the list's is used, and it passes through the
    // same entity decoding.
    EXPECT_EQ(row(noSnippet, MailFolder::inbox, "liste &amp; co")->snippet, "liste & co");
    const QByteArray setAside = R"({"id":"t","snippet":"fil","messages":[)" + message("m1", R"("INBOX")", from) + ","
        + message("m2", R"("DRAFT")", from) + "]}";
    // m2 is a draft and is set aside. The thread's "fil" might quote that draft, so the row stays
    // without a snippet.
    EXPECT_EQ(row(setAside, std::nullopt)->snippet, "");
    // A missing Subject header gets this placeholder, unlike the empty one in the sent row above,
    // which is kept as it is.
    EXPECT_EQ(row(setAside, std::nullopt)->subject, "Sans objet");

    // Archive: unlabelled messages count as archived; a sent reply does not veto.
    const QByteArray archived = R"({"id":"t","messages":[{"id":"m1","payload":{"headers":[)" + from + R"(]}},)"
        + message("m2", R"("INBOX","SENT")", to) + "]}";
    const auto archive = row(archived, MailFolder::archived);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->correspondent, "Alice");
    // m1 carries no internalDate, and the row leaves the date unset instead of borrowing the one
    // from m2.
    EXPECT_FALSE(archive->date);
    EXPECT_FALSE(row(R"({"id":"t"})", std::nullopt));
    // A thread whose only message is in the trash has no row, not even in a search.
    EXPECT_FALSE(row(R"({"id":"t","messages":[)" + message("m1", R"("TRASH")", from) + "]}", std::nullopt));
    // A message with both INBOX and SENT counts as sent, so it alone does not put the thread into
    // the inbox list.
    EXPECT_FALSE(row(R"({"id":"t","messages":[)" + message("m1", R"("INBOX","SENT")", from) + "]}", MailFolder::inbox));
}

// RFC 2183: a text part shown inline is the letter's text, named or not; only the attachment
// disposition keeps it out. A named one keeps its chip too.
TEST(GmailThreadRecords, InlineTextPartsAreBodiesNamedOrNot)
{
    // The first text that is not an attachment wins. In the fourth case part 0 is an attachment,
    // so the body is part 1, while both remain listed in tree order. In the last case nothing is
    // left for a body, and the unnamed HTML part gets a generic name with its extension.
    struct Case {
        const char* label;
        QByteArray json;
        int plain;  // the index of the plain body among the root's parts, -1 for none
        int html;
        QString attachments;
    } cases[] = {
        {"two inline text parts with a name",
         R"({"mimeType":"multipart/mixed","parts":[
             {"mimeType":"text/plain","filename":"msg.txt","headers":[{"name":"Content-Disposition","value":"inline; filename=\"msg.txt\""}],"body":{"data":"eA"}},
             {"mimeType":"text/plain","filename":"msg.txt","headers":[{"name":"Content-Disposition","value":"inline; filename=\"msg.txt\""}],"body":{"data":"eQ"}}]})",
         0, -1, "0:msg.txt|1:msg.txt"},
        {"a name and no disposition",
         R"({"mimeType":"multipart/mixed","parts":[{"mimeType":"text/plain","filename":"msg.txt","body":{"data":"eA"}}]})", 0, -1,
         "0:msg.txt"},
        {"an HTML part alone, inline, named",
         R"({"mimeType":"multipart/mixed","parts":[{"mimeType":"text/html","filename":"page.html","headers":[{"name":"Content-Disposition","value":"Inline"}],"body":{"data":"eA"}}]})",
         -1, 0, "0:page.html"},
        {"an attachment comes after the inline text",
         R"({"mimeType":"multipart/mixed","parts":[
             {"mimeType":"text/plain","filename":"joint.txt","headers":[{"name":"Content-Disposition","value":"attachment; filename=joint.txt"}],"body":{"data":"eA"}},
             {"mimeType":"text/plain","filename":"corps.txt","headers":[{"name":"Content-Disposition","value":"inline"}],"body":{"data":"eQ"}}]})",
         1, -1, "0:joint.txt|1:corps.txt"},
        {"only attachments",
         R"({"mimeType":"multipart/mixed","parts":[
             {"mimeType":"text/plain","filename":"a.txt","headers":[{"name":"Content-Disposition","value":"attachment"}],"body":{"data":"eA"}},
             {"mimeType":"text/html","headers":[{"name":"Content-Disposition","value":" ATTACHMENT ;filename=b.html"}],"body":{"data":"eA"}}]})",
         -1, -1, "0:a.txt|1:Pièce jointe.html"},
    };
    for (const auto& c : cases) {
        const GmailThread::Part root = part(c.json.constData());
        // The indexes refer to direct children of the root, so a case with a more deeply nested
        // body cannot be written in this table.
        EXPECT_EQ(root.bodyPart("text/plain"), c.plain < 0 ? nullptr : &root.parts[c.plain]) << c.label;
        EXPECT_EQ(root.bodyPart("text/html"), c.html < 0 ? nullptr : &root.parts[c.html]) << c.label;
        EXPECT_EQ(attachmentNames(root), c.attachments) << c.label;
    }
}

TEST(GmailThreadRecords, EmbeddedMessagesAreAttachmentsNeverBodies)
{
    // Gmail describes the embedded message's own tree below it; none of it is the outer body.
    const char* embedded = R"({"mimeType":"message/rfc822","filename":"","body":{"attachmentId":"e1","size":120},
        "parts":[{"mimeType":"text/plain","body":{"data":"SW50ZXJuZQ"}},{"mimeType":"text/html","body":{"data":"eA"}}]})";
    // An unnamed message/rfc822 part is listed without any disposition, but only if there is
    // something to open: with a size of 12 and neither data nor id it is left out. A
    // delivery-status part shares the "message/" prefix and gets no such treatment, so the full
    // type has to be compared, after trimming and ignoring case.
    struct Case {
        const char* label;
        QByteArray json;
        QString attachments;
        bool plainBody;
    } cases[] = {
        {"only an embedded message", embedded, "0:Pièce jointe.eml", false},
        {"type in capitals and blanks",
         R"({"mimeType":" Message/RFC822 ","body":{"data":"eA"},"parts":[{"mimeType":"text/plain","body":{"data":"eA"}}]})",
         "0:Pièce jointe.eml", false},
        {"after a body", QByteArray(R"({"mimeType":"multipart/mixed","parts":[{"mimeType":"text/plain","body":{"data":"eA"}},)")
                             + embedded + "]}",
         "0:Pièce jointe.eml", true},
        {"named", R"({"mimeType":"multipart/mixed","parts":[{"mimeType":"message/rfc822","filename":"suivi.eml","body":{"attachmentId":"e2"}}]})",
         "0:suivi.eml", false},
        {"without a source", R"({"mimeType":"message/rfc822","body":{"size":12}})", "", false},
        {"a delivery report is no embedded message",
         R"({"mimeType":"message/delivery-status","body":{"data":"eA"}})", "", false},
    };
    for (const auto& c : cases) {
        const GmailThread::Part root = part(c.json.constData());
        EXPECT_EQ(attachmentNames(root), c.attachments) << c.label;
        const GmailThread::Part* body = root.bodyPart("text/plain");
        EXPECT_EQ(body != nullptr, c.plainBody) << c.label;
        if (body) {
            // The body must be the outer letter's own part and not the text inside the embedded
            // message, which the search would reach if it descended there.
            EXPECT_EQ(body, &root.parts[0]) << c.label;
        }
        // The embedded message does contain an HTML part, so a search that entered it would fail
        // here.
        EXPECT_EQ(root.bodyPart("text/html"), nullptr) << c.label;
    }
    QList<MailAttachment> list;
    part(embedded).collectAttachments({}, list);
    ASSERT_EQ(list.size(), 1);
    // The source is the id of the message part itself, so the embedded message is fetched in one
    // piece; its inner parts are not listed separately.
    EXPECT_EQ(list[0].source, MailAttachment::Source(MailAttachment::Gmail{"e1"}));
}
