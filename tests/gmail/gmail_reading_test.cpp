// Reading threads into letters, attachment downloads and label changes, against the loopback mailbox.
#include "ClientFixture.h"

#include "platform/Errors.h"

using namespace veltrona;
using namespace veltrona::test;

namespace {

using Reading = ClientFixture;

// Sample bytes for the image parts. The test only compares them with the base64 in the data URL,
// so they need not form a complete picture.
const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// Blocks until the client's answer has arrived. A failure of the request comes out of waitFor as
// an exception, which is why the failure tests below can wrap this helper in expectThrow or
// EXPECT_THROW.
QList<Letter> read(GmailClient& client, const QString& threadId)
{
    return test::waitFor(client.letters(threadId));
}

}  // namespace

TEST_F(Reading, LettersCarryBodiesInlineImagesAttachmentsAndEnvelopes)
{
    // The HTML asks for "cid:Logo@1" while the part is named "logo@1", and its type is given in
    // capitals. The match must therefore ignore case, and the data URL must carry the type in
    // lower case.
    box.add(Mail("m1").thread("t1").from("Alice <alice@veltrona-client.fr>").to("moi@exemple.fr").subject("Rapport")
                .replyTo("equipe@veltrona-client.fr").labels({"INBOX"})
                .text("Bonjour,\nle rapport.").html("<p>Bonjour <img src=\"cid:Logo@1\" alt=\"logo\"></p><script>x()</script>")
                .inlineImage("logo@1", "IMAGE/PNG", png, "logo.png").inlineImage("unused", "image/png", png, "autre.png")
                .attach("rapport.pdf", "application/pdf", "PDF!"));
    // This reply has HTML and no plain part, so its text can only come from the snippet, whose
    // entities have to be decoded: "Merci &amp; &lt;3" becomes "Merci & <3".
    box.add(Mail("m2").thread("t1").from("moi@exemple.fr").to("Alice <alice@veltrona-client.fr>").subject("Re: Rapport")
                .labels({"SENT"}).html("<p>Merci</p>").snippet("Merci &amp; &lt;3").references("<m1@mail.exemple.test>"));

    const QList<Letter> letters = read(client, "t1");
    ASSERT_EQ(letters.size(), 2);
    const Letter& first = letters[0];
    EXPECT_EQ(first.sender, "Alice <alice@veltrona-client.fr>");
    EXPECT_EQ(first.text, "Bonjour,\nle rapport.");
    EXPECT_FALSE(first.previewOnly);
    // sentTo is filled for a letter labelled SENT; m1 carries only INBOX.
    EXPECT_FALSE(first.sentTo);
    ASSERT_TRUE(first.formatted);
    ASSERT_TRUE(first.formatted->inlineImages.contains("logo@1"));
    EXPECT_EQ(first.formatted->inlineImages["logo@1"].dataURL, "data:image/png;base64," + QString::fromLatin1(png.toBase64()));
    // The script of the HTML body must be gone from the document that will be displayed, content
    // included.
    EXPECT_EQ(first.formatted->document().indexOf("x()"), -1);
    // The embedded image is not listed; the unreferenced one and the PDF are.
    ASSERT_EQ(first.attachments.size(), 2);
    EXPECT_EQ(first.attachments[0].filename, "autre.png");
    EXPECT_EQ(first.attachments[1].filename, "rapport.pdf");
    // The source is a variant. This alternative holds the attachment id and not the bytes, so
    // listing a PDF costs no download.
    EXPECT_TRUE(std::holds_alternative<MailAttachment::Gmail>(first.attachments[1].source));
    ASSERT_TRUE(first.envelope);
    EXPECT_EQ(first.envelope->messageID, "<m1@mail.exemple.test>");
    // Reply-To takes precedence over From: answers go to the team address and not to the sender
    // shown above.
    EXPECT_EQ(first.envelope->replyAddresses, QStringList{"equipe@veltrona-client.fr"});
    EXPECT_EQ(first.envelope->subject, "Rapport");

    const Letter& reply = letters[1];
    // previewOnly speaks of the plain text alone. It is true here although the message does have
    // an HTML body.
    EXPECT_TRUE(reply.previewOnly);
    EXPECT_EQ(reply.text, "Merci & <3");
    // Only the bare address is kept from the To header; the display name is dropped. The logo
    // domain in the next check is the part of that address after the at sign.
    EXPECT_EQ(reply.sentTo, "alice@veltrona-client.fr");
    EXPECT_EQ(reply.recipientLogoDomain, "veltrona-client.fr");
    // An answer to m2 continues its chain: the References that m2 already had come first, then
    // m2's own Message-ID. The order matters because mail programs read the last entry as the
    // direct parent.
    EXPECT_EQ(reply.envelope->references, (QStringList{"<m1@mail.exemple.test>", "<m2@mail.exemple.test>"}));
    // Answering one's own sent letter writes to its recipient again, not to oneself.
    EXPECT_EQ(reply.envelope->replyAddresses, QStringList{"alice@veltrona-client.fr"});

    // One thread request, one download for the referenced image and none for the others.
    EXPECT_EQ(box.served("threads/t1").size(), 1);
    EXPECT_EQ(box.served("messages/*/attachments/*").size(), 1);
}

TEST_F(Reading, BodiesInOtherCharsetsAndOddTrees)
{
    // In ISO-8859-15 the bytes e9 and e8 are é and è. The label stands in quotes, and the part and
    // container types get unusual capitals, none of which may stop the body from being found and
    // decoded.
    MimePart latin = MimePart::encodedText("Caf\xe9 cr\xe8me", "text/plain; charset=\"ISO-8859-15\"");
    latin.mimeType = "TEXT/PLAIN";
    box.add(Mail("m1").thread("t1").payload(MimePart::multipart("Mixed", {latin})).snippet("aperçu"));
    // The body part with a blank file name is read as the body, not lost.
    MimePart blank = MimePart::text("Corps au nom vide");
    blank.filename = "  ";
    box.add(Mail("m2").thread("t1").payload(MimePart::multipart("alternative", {blank})));
    // The bytes ff fe are also the little-endian UTF-16 byte order mark. They must come out as the
    // two letters ÿþ and not be swallowed as a mark.
    MimePart unknown = MimePart::encodedText("\xff\xfe", "text/plain; charset=x-inconnu");
    box.add(Mail("m3").thread("t1").payload(unknown).snippet("repli").withoutMessageId());
    MimePart broken = MimePart::text("x");
    // A line break is not in the base64url alphabet, so this body cannot be decoded and the letter
    // falls back to its snippet, flagged as a preview.
    broken.dataOverride = "eA\neA";
    box.add(Mail("m4").thread("t1").payload(broken).snippet("cassé"));

    const QList<Letter> letters = read(client, "t1");
    ASSERT_EQ(letters.size(), 4);
    EXPECT_EQ(letters[0].text, "Café crème");
    EXPECT_FALSE(letters[0].previewOnly);
    EXPECT_EQ(letters[1].text, "Corps au nom vide");
    // An unknown label reads as windows-1252: the body is shown, never only the snippet.
    EXPECT_EQ(letters[2].text, "ÿþ");
    EXPECT_FALSE(letters[2].previewOnly);
    // m3 was added without a Message-ID. The envelope is then absent as a whole, not present with
    // an empty id, so callers must test it before use.
    EXPECT_FALSE(letters[2].envelope);
    EXPECT_EQ(letters[3].text, "cassé");
    EXPECT_TRUE(letters[3].previewOnly);

    // A message without payload.
    box.fail("threads/t1", Fault::rewritten([](json::Json& thread) { thread["messages"][0].erase("payload"); }));
    // The letter is copied on purpose: first() returns a reference into the temporary list, which
    // is gone at the end of this statement. Without a payload there are no headers, hence the
    // placeholder sender, but the snippet survives and becomes the text.
    const Letter bare = read(client, "t1").first();
    EXPECT_EQ(bare.sender, "Expéditeur inconnu");
    EXPECT_EQ(bare.text, "aperçu");
    EXPECT_TRUE(bare.previewOnly);
    EXPECT_FALSE(bare.envelope);
}

TEST_F(Reading, PlainAndHTMLBodiesInLegacyCharacterSets)
{
    // As an Outlook of 2002 wrote them: windows-1252 text and HTML with numeric references to the
    // windows-1252 range and downlevel-revealed conditional comments.
    MimePart plain = MimePart::encodedText("Now \x80" "42.14, it\x92s", "text/plain; charset=us-ascii");
    // The Content-Type header is folded over two lines, so the charset has to be found past the
    // line break and the tab. The iso-8859-1 label is read as windows-1252, which turns the bytes
    // 93 and 94 into curly quotes, where strict Latin-1 has control characters.
    MimePart html = MimePart::encodedText("<html><body><![if !vml]><p>Now &#128;42.14, it&#146;s \x93ok\x94</p><![endif]></body></html>",
                                          "text/html;\r\n\tcharset=\"iso-8859-1\"");
    box.add(Mail("m1").thread("t1").payload(MimePart::multipart("alternative", {plain, html})).snippet("aperçu"));
    // A Japanese letter of the same years, its HTML part alone.
    box.add(Mail("m2").thread("t1")
                .payload(MimePart::encodedText("<p>\x1b$B$3$s$K$A$O!#\x1b(B</p>", "text/html; charset=ISO-2022-JP"))
                .snippet("aperçu"));

    const QList<Letter> letters = read(client, "t1");
    ASSERT_EQ(letters.size(), 2);
    EXPECT_EQ(letters[0].text, "Now €42.14, it’s");
    EXPECT_FALSE(letters[0].previewOnly);
    ASSERT_TRUE(letters[0].formatted);
    const QString page = letters[0].formatted->document();
    EXPECT_TRUE(page.contains("<p>Now €42.14, it’s “ok”</p>")) << page.toStdString();
    // Only the conditional markers are removed; the paragraph between them must stay, as the check
    // above shows.
    EXPECT_FALSE(page.contains("[if")) << page.toStdString();
    ASSERT_TRUE(letters[1].formatted);
    // The escape sequences switch between character sets and leave nothing behind in the text.
    // Read as plain ASCII, the paragraph would show signs such as $3$s instead of kana.
    EXPECT_TRUE(letters[1].formatted->document().contains("<p>こんにちは。</p>"));
}

TEST_F(Reading, BodiesServedSeparately)
{
    // With separate set, the body is served by attachment id, so reading the thread needs a second
    // request. The faults below hit that second request while the thread request itself succeeds.
    MimePart plain = MimePart::text("Texte servi à part");
    plain.separate = true;
    box.add(Mail("m1").thread("t1").payload(plain).snippet("aperçu"));

    EXPECT_EQ(read(client, "t1").first().text, "Texte servi à part");

    // A body that cannot be fetched costs only its own text. The reading still succeeds and the
    // snippet stands in, for a 404 as for the 500 that follows.
    box.fail("messages/m1/attachments/*", Fault::httpStatus(404, "notFound"));
    EXPECT_EQ(read(client, "t1").first().text, "aperçu");

    box.fail("messages/m1/attachments/*", Fault::serverError(500));
    EXPECT_TRUE(read(client, "t1").first().previewOnly);

    // An expired session ends the whole reading.
    box.fail("messages/m1/attachments/*", Fault::unauthorized());
    const GmailError error = expectThrow<GmailError>([&] { read(client, "t1"); });
    EXPECT_TRUE(error.isStatus(401));
}

TEST_F(Reading, ThreadFailures)
{
    box.add(Mail("m1").thread("t1").text("x"));
    EXPECT_TRUE(expectThrow<GmailError>([&] { read(client, "gone"); }).isStatus(404));
    box.fail("threads/t1", Fault::notJson());
    EXPECT_THROW(read(client, "t1"), DecodingError);
    // The API gives internalDate as a string. One number in its place fails the whole thread; the
    // message is not silently dropped or left undated.
    box.fail("threads/t1", Fault::rewritten([](json::Json& thread) { thread["messages"][0]["internalDate"] = 12; }));
    EXPECT_THROW(read(client, "t1"), DecodingError);
    // Ids can neither climb out of the base nor reach another path.
    EXPECT_THROW(read(client, ".."), UrlError);
    EXPECT_TRUE(expectThrow<GmailError>([&] { read(client, "t1/modify"); }).isStatus(404));
    // The request does arrive, but as a read, and it is answered with 404. An id holding a slash
    // thus does not return the thread t1.
    EXPECT_EQ(box.served("threads/t1/modify").first().method, "GET");
}

TEST_F(Reading, AttachmentDownload)
{
    // These three bytes are all ones but for two bits, so they encode as "-__-", where ordinary
    // base64 has "+//+". The round trip therefore fails if the wrong alphabet is used on the way.
    box.add(Mail("m1").thread("t1").attach("a.bin", "application/octet-stream", QByteArray("\xfb\xff\xfe", 3)));
    const QList<Letter> letters = read(client, "t1");
    const QString id = std::get<MailAttachment::Gmail>(letters[0].attachments[0].source).attachmentID;
    EXPECT_EQ(test::waitFor(client.attachmentData("m1", id)), QByteArray("\xfb\xff\xfe", 3));

    // Sets a fault for the download and expects the error that stands for an attachment that
    // cannot be had, as opposed to a fault of the session or of the protocol.
    const auto unavailable = [&](Fault fault) {
        box.fail("messages/m1/attachments/*", std::move(fault));
        EXPECT_THROW(test::waitFor(client.attachmentData("m1", id)), MailAttachmentError);
    };
    unavailable(Fault::httpStatus(404, "notFound"));
    // The star lies outside the base64url alphabet. In the next line the \n sits in a raw literal,
    // so it is a JSON escape and reaches the decoder as a real line break.
    unavailable(Fault::withBody(200, R"({"data":"ab*c"})"));
    unavailable(Fault::withBody(200, R"({"data":"a\nb"})"));
    unavailable(Fault::withBody(200, R"({})"));
    // A size of 3 without data promises content that is not there, so it is an error just like the
    // empty object above.
    unavailable(Fault::withBody(200, R"({"size":3})"));

    // A size of 0 without data is different: the attachment really is empty, and the result is an
    // empty array and no error. An empty data string counts the same.
    box.fail("messages/m1/attachments/*", Fault::withBody(200, R"({"size":0})"));
    EXPECT_EQ(test::waitFor(client.attachmentData("m1", id)), QByteArray());
    box.fail("messages/m1/attachments/*", Fault::withBody(200, R"({"data":""})"));
    EXPECT_EQ(test::waitFor(client.attachmentData("m1", id)), QByteArray());
    box.fail("messages/m1/attachments/*", Fault::notJson());
    EXPECT_THROW(test::waitFor(client.attachmentData("m1", id)), DecodingError);
    // A 403 or a 401 keeps its status in a GmailError. Turned into MailAttachmentError, a lost
    // permission or session would look like a missing file.
    box.fail("messages/m1/attachments/*", Fault::forbidden("insufficientPermissions"));
    EXPECT_TRUE(expectThrow<GmailError>([&] { test::waitFor(client.attachmentData("m1", id)); }).isStatus(403));
    box.fail("messages/m1/attachments/*", Fault::unauthorized());
    EXPECT_TRUE(expectThrow<GmailError>([&] { test::waitFor(client.attachmentData("m1", id)); }).isStatus(401));
}

TEST_F(Reading, EmbeddedMessageIsAnAttachment)
{
    const QByteArray embedded = "From: ana@exemple.fr\r\nSubject: Compte rendu\r\n\r\nLe message transmis.\r\n";
    // A message that holds nothing but another message, served by attachment id as Gmail does.
    MimePart only = MimePart::leaf("message/rfc822", embedded);
    only.separate = true;
    box.add(Mail("m1").thread("t1").payload(only).snippet("aperçu"));
    box.add(Mail("m2").thread("t1").payload(
        MimePart::multipart("mixed", {MimePart::text("Voir le message joint."), MimePart::leaf("Message/RFC822", embedded)})));

    const QList<Letter> letters = read(client, "t1");
    ASSERT_EQ(letters.size(), 2);
    EXPECT_EQ(letters[0].text, "aperçu");
    // The embedded message is not mistaken for the outer letter's text; with nothing else to show,
    // the snippet is used.
    EXPECT_TRUE(letters[0].previewOnly);
    ASSERT_EQ(letters[0].attachments.size(), 1);
    // The part has no file name, so it gets the generic one with the extension that fits its type.
    EXPECT_EQ(letters[0].attachments[0].filename, "Pièce jointe.eml");
    const QString id = std::get<MailAttachment::Gmail>(letters[0].attachments[0].source).attachmentID;
    // Downloading by id returns the whole embedded message, headers and line endings included.
    EXPECT_EQ(test::waitFor(client.attachmentData("m1", id)), embedded);

    EXPECT_EQ(letters[1].text, "Voir le message joint.");
    ASSERT_EQ(letters[1].attachments.size(), 1);
    EXPECT_EQ(letters[1].attachments[0].filename, "Pièce jointe.eml");
    // This copy came within the thread answer, so the source holds its base64url text and no
    // download is needed. get_if returns null for the other alternative, hence the ASSERT before
    // the pointer is used.
    const auto* data = std::get_if<MailAttachment::Inline>(&letters[1].attachments[0].source);
    ASSERT_TRUE(data);
    EXPECT_EQ(decodeBase64Url(data->data), embedded);
}

// What a message holds is shown: a text part shown inline is the letter's text, named or not
// (RFC 2183), and a sent letter's "À" lists what its header holds.
TEST_F(Reading, InlineTextPartsAndWhatHeadersHold)
{
    // Builds a named text part. An empty disposition leaves the header out altogether, which is a
    // case of its own: a name alone must not turn a text into an attachment.
    const auto named = [](const char* text, const QByteArray& subtype, const QByteArray& disposition) {
        MimePart part = MimePart::text(QString::fromUtf8(text), subtype);
        part.filename = subtype == "html" ? "page.html" : "msg.txt";
        if (!disposition.isEmpty())
            part.setHeader("Content-Disposition", disposition + "; filename=\"" + part.filename.toUtf8() + "\"");
        return part;
    };
    // With two inline texts the first becomes the letter's text, and both stay in the attachment
    // list. HTML alone gives a formatted letter whose text is still the snippet, so previewOnly
    // and formatted are both true there.
    struct Case {
        const char* label;
        MimePart payload;
        // The raw To header. An address quoted as a whole inside angle brackets is not usable:
        // alone it leads to the "Destinataire inconnu" placeholder, and among others it is
        // skipped. Quotes around just the part before the at sign are removed and the address is
        // kept.
        const char* to;
        QString text;
        bool previewOnly;
        bool formatted;
        QStringList attachments;
        QString sentTo;
    } cases[] = {
        {"two inline text parts with a name",
         MimePart::multipart("mixed", {named("Premier", "plain", "inline"), named("Second", "plain", "inline")}),
         "\"xxx\" <xxx@xxx>", "Premier", false, false, {"msg.txt", "msg.txt"}, "xxx@xxx"},
        {"a name and no disposition", MimePart::multipart("mixed", {named("Texte", "plain", "")}), "<\"penelope@example.com\">",
         "Texte", false, false, {"msg.txt"}, "Destinataire inconnu"},
        {"an HTML part alone, inline, named", MimePart::multipart("mixed", {named("<p>Page</p>", "html", "inline")}),
         "a@b, <\"penelope@example.com\">, \"c\"@exemple.fr", "aperçu", true, true, {"page.html"}, "a@b, c@exemple.fr"},
        {"an attachment is not the text", MimePart::multipart("mixed", {named("Joint", "plain", "attachment")}), "moi@exemple.fr",
         "aperçu", true, false, {"msg.txt"}, "moi@exemple.fr"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a thread of its own, so the letters of earlier cases do not show up in
        // the count. The increment happens here, and the message added next reuses the same
        // number: t1 holds m1, t2 holds m2.
        const QString thread = QStringLiteral("t%1").arg(++n);
        box.add(Mail(QStringLiteral("m%1").arg(n)).thread(thread).labels({"SENT"}).from("moi@exemple.fr")
                    .to(QString::fromUtf8(c.to)).payload(c.payload).snippet("aperçu"));
        const QList<Letter> letters = read(client, thread);
        ASSERT_EQ(letters.size(), 1);
        EXPECT_EQ(letters[0].text, c.text);
        EXPECT_EQ(letters[0].previewOnly, c.previewOnly);
        EXPECT_EQ(letters[0].formatted.has_value(), c.formatted);
        QStringList attachments;
        for (const MailAttachment& attachment : letters[0].attachments)
            attachments << attachment.filename;
        EXPECT_EQ(attachments, c.attachments);
        EXPECT_EQ(letters[0].sentTo, c.sentTo);
    }
}

TEST_F(Reading, LabelChanges)
{
    box.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}));
    box.add(Mail("m2").thread("t1").labels({"INBOX"}));

    // The actions apply to the whole thread and build on each other. m1 goes from INBOX and UNREAD
    // to INBOX, then to no label, then to UNREAD, so these calls cannot be reordered.
    test::waitFor(client.modify("t1", ConversationAction::markRead));
    EXPECT_EQ(box.labels("m1"), QStringList{"INBOX"});
    test::waitFor(client.modify("t1", ConversationAction::archive));
    EXPECT_EQ(box.labels("m2"), QStringList());
    test::waitFor(client.modify("t1", ConversationAction::markUnread));
    EXPECT_EQ(box.labels("m1"), QStringList{"UNREAD"});

    const QList<ServedRequest> sent = box.served("threads/t1/modify");
    ASSERT_EQ(sent.size(), 3);
    // Only the id is asked for in the answer, as the client has no use for the changed thread's
    // content.
    EXPECT_EQ(sent[0].query, (QList<std::pair<QString, QString>>{{"fields", "id"}}));
    // The bodies are compared as parsed JSON, so spacing does not matter, but an extra key would:
    // an empty addLabelIds list next to this one fails the test.
    EXPECT_EQ(json::parse(sent[0].body), json::parse(R"({"removeLabelIds":["UNREAD"]})"));
    EXPECT_EQ(json::parse(sent[1].body), json::parse(R"({"removeLabelIds":["INBOX"]})"));
    EXPECT_EQ(json::parse(sent[2].body), json::parse(R"({"addLabelIds":["UNREAD"]})"));

    // With these scopes a change must fail as a missing permission. The scopes are put back
    // afterwards, or the cases below would meet this refusal instead of their own fault.
    box.setScopes(false, true);
    EXPECT_EQ(expectThrow<GmailError>([&] { test::waitFor(client.modify("t1", ConversationAction::archive)); }).kind(),
              GmailError::Kind::ModificationPermission);
    box.setScopes(true, true);

    // A 403 is told apart by its reason: insufficient scope becomes ModificationPermission, while
    // a domain policy or a body that is not JSON stays a plain 403. A 204 is an error too,
    // although it lies in the success range.
    struct Case {
        Fault fault;
        std::function<bool(const GmailError&)> expected;
    } cases[] = {
        {Fault::forbidden("ACCESS_TOKEN_SCOPE_INSUFFICIENT"), [](const GmailError& e) { return e.kind() == GmailError::Kind::ModificationPermission; }},
        {Fault::forbidden("domainPolicy"), [](const GmailError& e) { return e.isStatus(403); }},
        {Fault::withBody(403, "interdit", "text/plain"), [](const GmailError& e) { return e.isStatus(403); }},
        {Fault::withBody(204, ""), [](const GmailError& e) { return e.isStatus(204); }},
        {Fault::rateLimit(), [](const GmailError& e) { return e.kind() == GmailError::Kind::RateLimited; }},
        {Fault::unauthorized(), [](const GmailError& e) { return e.isStatus(401); }},
        {Fault::httpStatus(404, "notFound"), [](const GmailError& e) { return e.isStatus(404); }},
    };
    for (auto& c : cases) {
        // Forgets the requests of earlier cases, so that the count of one below speaks for this
        // case alone.
        box.clearServed();
        box.fail("threads/t1/modify", c.fault);
        const GmailError error = expectThrow<GmailError>([&] { test::waitFor(client.modify("t1", ConversationAction::archive)); });
        EXPECT_TRUE(c.expected(error)) << error.what();
        EXPECT_EQ(box.served("threads/t1/modify").size(), 1);  // a change is never sent twice
    }
    EXPECT_GE(lastPause(), 1.0);
}
