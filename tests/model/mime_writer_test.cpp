/*
 * Builds mail messages from fixed inputs and compares the result with literal bytes, so a change
 * in header order, folding, encoding or part layout shows up as a failure. The helpers pin the
 * composition's UUID and the date, from which the Message-ID, the boundary and the Date header
 * follow; the whole-message tests then call mime() and compare. Several of them also hand the
 * bytes to a Python parser, which checks that an independent reader recovers the same text, names
 * and data. The later tests take the rules one by one: what may be sent, the order of failures,
 * cancellation, thread links and the single encoding functions. When the output format changes on
 * purpose, the literals and the constants below have to change together.
 */
#include "model/MailComposition.h"
#include "model/MailParserCheck.h"
#include "model/MailSendError.h"
#include "model/MimeWriter.h"
#include "model/OutgoingAttachment.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// The Message-ID and the boundary expected below both derive from this UUID, the first in lower
// case and the second in upper case, so the three constants must be edited together.
const QUuid compositionID("{6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e}");
const QByteArray messageIDLine = "Message-ID: <6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e.veltrona@exemple.fr>\r\n";
const QByteArray boundary = "veltrona-6F1B0C2E-3A4D-4B5C-8D9E-0F1A2B3C4D5E";
const QByteArray dateLine = "Date: Tue, 05 Mar 2024 09:07:03 +0000\r\n";

// UTC keeps the expected Date header the same on every machine, whatever its local zone. The
// single-digit day, hour, minute and second also show that each is padded to two digits.
QDateTime fixedDate()
{
    return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
}

// The letter's own ID is already the last reference here. The expected messages list it once in
// References, so a reply must not append it a second time.
MailEnvelope reunionEnvelope()
{
    MailEnvelope envelope;
    envelope.subject = QString::fromUtf8("Réunion");
    envelope.messageID = "<m2@exemple.fr>";
    envelope.references = {"<m1@exemple.fr>", "<m2@exemple.fr>"};
    envelope.replyAddresses = {"alice@exemple.fr"};
    return envelope;
}

// Without an action the thread stays unset, which makes a new message. With one, the letter
// supplies the sender and text quoted in a forward, while the envelope supplies the subject and
// the IDs for the thread headers.
MailComposition composition(std::optional<MailAction> action = std::nullopt, bool feedback = false)
{
    MailComposition c;
    c.id = compositionID;
    c.isFeedback = feedback;
    if (action) {
        Letter letter;
        letter.id = "18c0ffee";
        letter.sender = "Alice <alice@exemple.fr>";
        letter.text = QString::fromUtf8("Bonjour,\nà demain.");
        c.thread = MailComposition::Thread{"t-42", *action, letter, reunionEnvelope()};
    }
    return c;
}

// Each call draws a fresh random id. The byte comparisons still hold because the expected output
// contains only the composition's id.
OutgoingAttachment attachment(QString name, QByteArray data)
{
    return OutgoingAttachment{QUuid::createUuid(), std::move(name), std::move(data)};
}

// 100 bytes become 136 base64 characters, one full line of 76 and one of 60, so the attachment
// built from them shows a wrapped body as well as the padding.
QByteArray bytes0to99()
{
    QByteArray data;
    for (int i = 0; i < 100; ++i)
        data += char(i);
    return data;
}

// Returns the error so that the caller can look at its kind. If nothing is thrown, the failure is
// recorded first and uncertain() only serves as a return value; an exception of another type
// passes through to the test.
MailSendError expectSendError(const std::function<void()>& body)
{
    try {
        body();
    } catch (const MailSendError& error) {
        return error;
    }
    ADD_FAILURE() << "no MailSendError thrown";
    return MailSendError::uncertain();
}

}  // namespace

// --- whole messages, byte for byte ---

TEST(MimeWriter, SinglePartMessage)
{
    // Commas and a semicolon both separate addresses on input. On output they become commas, with
    // each further address on a folded line of its own.
    const MailRecipients recipients(u"a@exemple.fr, b@exemple.fr; c@exemple.fr", u"d@exemple.fr", u"e@exemple.fr");
    // The subject loses its outer spaces and its tab becomes a space. The body mixes \n, \r\n and
    // a lone \r, and all three must come out as CRLF before encoding: 22 bytes, hence 32 base64
    // characters.
    const QByteArray message = composition().mime("moi@exemple.fr", recipients, QStringLiteral(" Bon\tjour "),
                                                  QString::fromUtf8("Salut\nça va ?\r\n\rÀ+"), std::nullopt, {}, {}, fixedDate());
    const QByteArray expected = "From: moi@exemple.fr\r\n"
                                "To: a@exemple.fr,\r\n b@exemple.fr,\r\n c@exemple.fr\r\n"
                                "Cc: d@exemple.fr\r\n"
                                "Bcc: e@exemple.fr\r\n"
                                "Subject: Bon jour\r\n"
        + dateLine + messageIDLine
        + "MIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=UTF-8\r\n"
          "Content-Transfer-Encoding: base64\r\n"
          "\r\n"
          "U2FsdXQNCsOnYSB2YSA/DQoNCsOAKw==\r\n";
    EXPECT_EQ(message, expected);

    // The parser undoes the folding, so the three To addresses read back on one line. An empty
    // defects list means that it found nothing malformed.
    const json::Json parsed = test::parseWithPython(message);
    EXPECT_TRUE(parsed["defects"].empty());
    EXPECT_EQ(test::parsedHeader(parsed["headers"], "To"), "a@exemple.fr, b@exemple.fr, c@exemple.fr");
    EXPECT_EQ(test::parsedHeader(parsed["headers"], "Bcc"), "e@exemple.fr");
    EXPECT_EQ(json::toQString(parsed["parts"][0]["text"]), QString::fromUtf8("Salut\r\nça va ?\r\n\r\nÀ+"));
}

// Empty Cc and Bcc fields leave no header behind, whereas Subject is written even with no value.
// The empty body still gets its closing CRLF after the blank line that ends the headers.
TEST(MimeWriter, EmptyNewMessageIsValid)
{
    const QByteArray message =
        composition().mime("moi@exemple.fr", MailRecipients(u"a@exemple.fr", u"", u""), std::nullopt, "", std::nullopt, {}, {}, fixedDate());
    EXPECT_EQ(message, "From: moi@exemple.fr\r\nTo: a@exemple.fr\r\nSubject: \r\n" + dateLine + messageIDLine
                  + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n\r\n");
}

// A reply takes its subject from the thread's envelope, so the typed one has no effect on the
// output. The reply also carries In-Reply-To and References.
TEST(MimeWriter, ReplyWithAttachments)
{
    // The two names take the two forms of the filename parameter: plain ASCII goes in quotes,
    // while the accented name with a space is percent-encoded as UTF-8 under filename*.
    const QList<OutgoingAttachment> files{attachment("report.pdf", bytes0to99()),
                                          attachment(QString::fromUtf8("tableau été.csv"), "tableau;1\n")};
    const QByteArray message = composition(MailAction::reply)
                                   .mime("moi@exemple.fr", MailRecipients(u"alice@exemple.fr", u"", u""), QStringLiteral("Ignoré"),
                                         "Merci pour le document.", std::nullopt, files, {}, fixedDate());
    // The CRLF in front of the dashes belongs to the delimiter, not to the part before it. That is
    // why the encoded bodies below have no line end of their own, and why a blank line precedes
    // the first delimiter.
    const QByteArray d = "\r\n--" + boundary;
    const QByteArray expected = "From: moi@exemple.fr\r\n"
                                "To: alice@exemple.fr\r\n"
                                "Subject: =?UTF-8?B?UsOpdW5pb24=?=\r\n"
        + dateLine + messageIDLine
        + "In-Reply-To: <m2@exemple.fr>\r\n"
          "References: <m1@exemple.fr>\r\n <m2@exemple.fr>\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\""
        + boundary + "\"\r\n" + d
        + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
          "TWVyY2kgcG91ciBsZSBkb2N1bWVudC4="
        + d
        + "\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename=\"report.pdf\"\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n"
          "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
          "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw=="
        + d
        + "\r\nContent-Type: text/csv\r\nContent-Disposition: attachment;\r\n filename*=UTF-8''tableau%20%C3%A9t%C3%A9.csv\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n"
          "dGFibGVhdTsxCg=="
        + d + "--\r\n";
    EXPECT_EQ(message, expected);

    const json::Json parsed = test::parseWithPython(message);
    EXPECT_TRUE(parsed["defects"].empty());
    EXPECT_EQ(test::parsedHeader(parsed["headers"], "Subject"), QString::fromUtf8("Réunion"));
    EXPECT_EQ(test::parsedHeader(parsed["headers"], "References"), "<m1@exemple.fr> <m2@exemple.fr>");
    // The text comes first, so attachment i sits at index i + 1. The assertion stops the test
    // here, because the loop would otherwise index past the end of the list.
    ASSERT_EQ(parsed["parts"].size(), 3u);
    EXPECT_EQ(json::toQString(parsed["parts"][0]["text"]), "Merci pour le document.");
    for (int i = 0; i < 2; ++i) {
        const json::Json& part = parsed["parts"][i + 1];
        EXPECT_TRUE(part["defects"].empty());
        EXPECT_EQ(json::toQString(part["filename"]), files[i].filename);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(part["data"].get<std::string>())), files[i].data);
    }
}

TEST(MimeWriter, ForwardWithCRLFOriginalDropsBlindRecipients)
{
    // Covers the ways a blind recipient can be written: a value folded onto a second line, other
    // capitals, a space before the colon, and the Resent- form. Bccx only starts with the same
    // letters and has to stay.
    const QByteArray original = QString::fromUtf8("From: Alice <alice@exemple.fr>\r\n"
                                                  "Bcc: secret@exemple.fr,\r\n\tautre@exemple.fr\r\n"
                                                  "Subject: Réunion\r\n"
                                                  "BCC : cache@exemple.fr\r\n"
                                                  "Bccx: garde\r\n"
                                                  "Resent-Bcc: r@exemple.fr\r\n"
                                                  "\r\n"
                                                  "Bonjour,\r\nà demain.\r\n")
                                    .toUtf8();
    // The original travels as 8bit, so what is left of it must appear unchanged, including the raw
    // UTF-8 letter in its Subject header.
    const QByteArray kept = QString::fromUtf8("From: Alice <alice@exemple.fr>\r\nSubject: Réunion\r\nBccx: garde\r\n\r\n"
                                              "Bonjour,\r\nà demain.\r\n")
                                .toUtf8();
    // With no typed subject the forward keeps the thread's subject, and with it the link to the
    // thread. Its text part is the note, a blank line, then the forwarded heading and text taken
    // from the letter, not from the original bytes.
    const QByteArray message = composition(MailAction::forward)
                                   .mime("moi@exemple.fr", MailRecipients(u"bob@exemple.fr", u"", u""), std::nullopt,
                                         QString::fromUtf8("Regarde ça."), original, {}, {}, fixedDate());
    const QByteArray d = "\r\n--" + boundary;
    const QByteArray expected = "From: moi@exemple.fr\r\n"
                                "To: bob@exemple.fr\r\n"
                                "Subject: =?UTF-8?B?UsOpdW5pb24=?=\r\n"
        + dateLine + messageIDLine
        + "In-Reply-To: <m2@exemple.fr>\r\n"
          "References: <m1@exemple.fr>\r\n <m2@exemple.fr>\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\""
        + boundary + "\"\r\n" + d
        + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
          "UmVnYXJkZSDDp2EuDQoNCk1lc3NhZ2UgdHJhbnNmw6lyw6kNCkRlIDogQWxpY2UgPGFsaWNlQGV4\r\n"
          "ZW1wbGUuZnI+DQpPYmpldCA6IFLDqXVuaW9uDQoNCkJvbmpvdXIsDQrDoCBkZW1haW4u"
        + d
        + "\r\nContent-Type: message/rfc822; name=\"message-original.eml\"\r\n"
          "Content-Disposition: attachment; filename=\"message-original.eml\"\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n"
        + kept + d + "--\r\n";
    EXPECT_EQ(message, expected);

    // Reads the attached original as a message in its own right, to show that removing headers
    // left the remaining ones and the header block intact.
    const json::Json parsed = test::parseWithPython(message);
    ASSERT_EQ(parsed["parts"].size(), 2u);
    const json::Json& forwarded = parsed["parts"][1];
    EXPECT_EQ(json::toQString(forwarded["type"]), "message/rfc822");
    EXPECT_EQ(json::toQString(forwarded["filename"]), "message-original.eml");
    EXPECT_EQ(test::parsedHeader(forwarded["headers"], "Subject"), QString::fromUtf8("Réunion"));
    EXPECT_EQ(test::parsedHeader(forwarded["headers"], "Bccx"), "garde");
    EXPECT_FALSE(test::parsedHeader(forwarded["headers"], "Bcc"));
    EXPECT_FALSE(test::parsedHeader(forwarded["headers"], "Resent-Bcc"));
    // The original is not base64-encoded, so an address left in it would be readable in the raw
    // bytes. This search would find it even where a parser skipped a malformed header.
    EXPECT_FALSE(message.contains("secret@") || message.contains("autre@") || message.contains("cache@"));
}

TEST(MimeWriter, ForwardWithLFOriginalAndNewSubject)
{
    // The same removal on an original with bare LF line ends. The kept lines stay LF inside a
    // message that otherwise uses CRLF, since the original is copied and not normalised.
    const QByteArray original = "From: a@b.fr\nBcc: x@y.fr\n\tsuite@y.fr\nSubject: Hi\n\nBody\n";
    // The typed subject comes out as \"Autre sujet\", which differs from the thread's, so
    // In-Reply-To and References are left out. The note holds only white space and is dropped, so
    // the text part begins directly with the forwarded heading.
    const QByteArray message = composition(MailAction::forward)
                                   .mime("moi@exemple.fr", MailRecipients(u"bob@exemple.fr", u"", u""), QStringLiteral("  Autre\tsujet "),
                                         " \n", original, {}, {}, fixedDate());
    const QByteArray d = "\r\n--" + boundary;
    const QByteArray expected = "From: moi@exemple.fr\r\nTo: bob@exemple.fr\r\nSubject: Autre sujet\r\n" + dateLine + messageIDLine
        + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n" + d
        + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
          "TWVzc2FnZSB0cmFuc2bDqXLDqQ0KRGUgOiBBbGljZSA8YWxpY2VAZXhlbXBsZS5mcj4NCk9iamV0\r\n"
          "IDogUsOpdW5pb24NCg0KQm9uam91ciwNCsOgIGRlbWFpbi4="
        + d
        + "\r\nContent-Type: message/rfc822; name=\"message-original.eml\"\r\n"
          "Content-Disposition: attachment; filename=\"message-original.eml\"\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n"
          "From: a@b.fr\nSubject: Hi\n\nBody\n"
        + d + "--\r\n";
    EXPECT_EQ(message, expected);
}

// The forwarded letter's sender and subject go out as the list shows them: an override in them
// would otherwise turn the rest of its line around in every reader's mail program.
TEST(MimeWriter, ForwardedLinesCannotReverse)
{
    // Each row gives the raw sender and subject and the two lines expected from them. Embeddings
    // and overrides are removed while their text stays in stored order: \"invoice\", U+202E,
    // \"gpj.exe\" becomes \"invoicegpj.exe\". A right-to-left value is wrapped in U+2068 and
    // U+2069, and the unclosed U+2067 in the last subject goes, as it would upset that pair.
    const struct {
        const char* sender;
        const char* subject;
        const char* lines;
    } cases[] = {
        {"Alice <alice@exemple.fr>", "Réunion", "De : Alice <alice@exemple.fr>\nObjet : Réunion"},
        {"Service \u202Eelbatpecca <svc@evil.example>", "Votre facture invoice\u202Egpj.exe",
         "De : Service elbatpecca <svc@evil.example>\nObjet : Votre facture invoicegpj.exe"},
        {"Service \u202Delbatpecca\u202C <svc@evil.example>", "\u202Bfin", "De : Service elbatpecca <svc@evil.example>\nObjet : fin"},
        // Right-to-left text stands apart from "De : ", its own isolates balanced.
        {"דוד <david@exemple.fr>", "שלום\u2067", "De : \u2068דוד <david@exemple.fr>\u2069\nObjet : \u2068שלום\u2069"},
    };
    for (const auto& c : cases) {
        const QString expected = QStringLiteral("Message transféré\n") + QString::fromUtf8(c.lines) + QStringLiteral("\n\nTexte");
        EXPECT_EQ(mime::forwardText(QString::fromUtf8(c.sender), QString::fromUtf8(c.subject), u"Texte"), expected) << c.sender;
    }

    // What is sent: the text part of the forward, read back.
    MailComposition forward = composition(MailAction::forward);
    // Changes the letter, not the envelope, because the \"De : \" line is built from the letter's
    // sender.
    forward.thread->letter.sender = QString::fromUtf8("Service \u202Eelbatpecca <svc@evil.example>");
    // The small original is there because a forward without a complete header block is refused.
    // The null note leaves only the forwarded heading and text in the first part.
    const QByteArray message = forward.mime("moi@exemple.fr", MailRecipients(u"bob@exemple.fr", u"", u""), std::nullopt,
                                            QString(), QByteArray("From: a@b.fr\r\n\r\nx"), {}, {}, fixedDate());
    const json::Json parsed = test::parseWithPython(message);
    const QString text = json::toQString(parsed["parts"][0]["text"]);
    EXPECT_TRUE(text.contains(QStringLiteral("De : Service elbatpecca <svc@evil.example>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x202E)));
}

TEST(MimeWriter, LongNonASCIINamesAndSubjectsReadBackInPython)
{
    const QString name = QString::fromUtf8("Compte rendu de la réunion trimestrielle — équipe « données » été 2024.pdf");
    // 120 two-byte letters need several encoded words. The four-byte emoji and the U+2028
    // separator must survive the round trip too, although neither may stand raw in a header.
    const QString subject = QString::fromUtf8("Résumé : ") + QString(120, u'é') + QString::fromUtf8(" 😀 fin\u2028suite");
    // One name is long and accented, the other long but plain ASCII, so both must be split into
    // numbered segments. The 5000 bytes of data are not valid text and fill 88 base64 lines of up
    // to 57 bytes each.
    const QList<OutgoingAttachment> files{attachment(name, QByteArray(5000, '\x9c')),
                                          attachment(QString(80, u'a') + ".txt", "texte")};
    const QByteArray message = composition().mime("moi@exemple.fr", MailRecipients(u"a@exemple.fr", u"", u""), subject,
                                                  "", std::nullopt, files, {}, fixedDate());
    // Splitting at \n leaves the \r on each line, so 999 here means the mail limit of 998
    // characters plus that \r.
    for (const QByteArray& line : message.split('\n'))
        EXPECT_LE(line.size(), 999) << "line too long";

    const json::Json parsed = test::parseWithPython(message);
    EXPECT_TRUE(parsed["defects"].empty());
    EXPECT_EQ(test::parsedHeader(parsed["headers"], "Subject"), subject);
    ASSERT_EQ(parsed["parts"].size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(json::toQString(parsed["parts"][i + 1]["filename"]), files[i].filename);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(parsed["parts"][i + 1]["data"].get<std::string>())),
                  files[i].data);
    }
}

// --- rules ---

TEST(MimeWriter, ValidateBody)
{
    // White space alone counts as an empty note. An attachment makes up for it in a reply but not
    // in feedback, which needs words in either case; a new message or a forward may go without
    // text.
    struct Case {
        std::optional<MailAction> action;
        bool feedback;
        QString note;
        bool attachments;
        std::optional<MailSendError::Kind> error;
    } cases[] = {
        {std::nullopt, false, "", false, std::nullopt},
        {MailAction::forward, false, " \n\t", false, std::nullopt},
        {MailAction::reply, false, " \r\n", false, MailSendError::Kind::emptyReply},
        {MailAction::reply, false, "", true, std::nullopt},
        {MailAction::reply, false, "ok", false, std::nullopt},
        {std::nullopt, true, "  ", false, MailSendError::Kind::emptyFeedback},
        {std::nullopt, true, "", true, MailSendError::Kind::emptyFeedback},
        {std::nullopt, true, "merci", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const MailComposition subject = composition(c.action, c.feedback);
        if (c.error)
            EXPECT_EQ(expectSendError([&] { subject.validateBody(c.note, c.attachments); }).kind(), *c.error) << c.note.toStdString();
        else
            EXPECT_NO_THROW(subject.validateBody(c.note, c.attachments)) << c.note.toStdString();
    }
}

// Most calls break more than one rule at once, and the kind returned shows which check comes
// first: the sender, then the body, then the attachment sizes, then the original of a forward.
TEST(MimeWriter, FailuresComeInOrder)
{
    const MailRecipients to(u"a@exemple.fr", u"", u"");
    // Leaves out the cancellation and the date, so the defaults apply. Neither matters here,
    // because only the kind of error is compared.
    const auto error = [&](const MailComposition& c, const QString& from, const QString& note, const std::optional<QByteArray>& original,
                           const QList<OutgoingAttachment>& files) {
        return expectSendError([&] { c.mime(from, to, std::nullopt, note, original, files); }).kind();
    };
    using K = MailSendError::Kind;
    // The empty reply would fail as well, but the bad sender address is reported first. The next
    // line corrects the address, and the empty reply then surfaces.
    EXPECT_EQ(error(composition(MailAction::reply), "pas une adresse", "", std::nullopt, {}), K::sender);
    EXPECT_EQ(error(composition(MailAction::reply), "moi@exemple.fr", "", std::nullopt, {}), K::emptyReply);
    EXPECT_EQ(error(composition({}, true), "moi@exemple.fr", "", std::nullopt, {}), K::emptyFeedback);
    // One byte over 25,000,000, in a forward that also lacks its original: the size is reported,
    // and the next call, without the file, reaches the missing original.
    EXPECT_EQ(error(composition(MailAction::forward), "moi@exemple.fr", "", std::nullopt,
                    {attachment("a", QByteArray(25'000'001, 'x'))}),
              K::attachmentsTooLarge);
    EXPECT_EQ(error(composition(MailAction::forward), "moi@exemple.fr", "", std::nullopt, {}), K::missingOriginal);
    // An original is present, but no blank line ends its headers. Blind recipients cannot be
    // removed reliably from it, so it counts as missing.
    EXPECT_EQ(error(composition(MailAction::forward), "moi@exemple.fr", "", QByteArray("From: a@b.fr\r\nSubject: x\r\n"), {}),
              K::missingOriginal);

    // Exactly the budget goes.
    const QList<OutgoingAttachment> full{attachment("a.bin", QByteArray(12'500'000, 'x')), attachment("b.bin", QByteArray(12'500'000, 'y'))};
    EXPECT_NO_THROW(composition().mime("moi@exemple.fr", to, std::nullopt, "", std::nullopt, full));
}

TEST(MimeWriter, CancellationStopsBeforeAnAttachment)
{
    Cancellation cancelled;
    cancelled.cancel();
    const MailRecipients to(u"a@exemple.fr", u"", u"");
    // The token was cancelled before the call, and the single attachment is enough to make mime()
    // stop with an exception instead of returning a partial message.
    EXPECT_THROW(composition().mime("moi@exemple.fr", to, std::nullopt, "", std::nullopt, {attachment("a", "x")}, cancelled),
                 CancellationError);
    // The same cancelled token has no effect without attachments, so a caller cannot rely on it to
    // stop a message made of text only.
    EXPECT_NO_THROW(composition().mime("moi@exemple.fr", to, std::nullopt, "", std::nullopt, {}, cancelled));
}

// Composing again after a failed send must give the same identity, so that both copies can be
// recognised as one message. Each call here starts from a new object that shares only the fixed
// UUID.
TEST(MimeWriter, SameCompositionKeepsMessageIDAndBoundary)
{
    const MailRecipients to(u"a@exemple.fr", u"", u"");
    const QList<OutgoingAttachment> files{attachment("a", "x")};
    const QByteArray first = composition().mime("moi@exemple.fr", to, std::nullopt, "", std::nullopt, files, {}, fixedDate());
    // 90 seconds after 09:07:03 is 09:08:33. The Date header has a fixed width, so the two
    // messages keep the same size and yet differ.
    const QByteArray second = composition().mime("moi@exemple.fr", to, std::nullopt, "", std::nullopt, files, {}, fixedDate().addSecs(90));
    EXPECT_TRUE(second.contains(messageIDLine));
    EXPECT_TRUE(second.contains(boundary));
    EXPECT_TRUE(second.contains("Date: Tue, 05 Mar 2024 09:08:33 +0000\r\n"));
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
}

TEST(MimeWriter, ThreadLinkFollowsTheSubject)
{
    const MailRecipients to(u"a@exemple.fr", u"", u"");
    const QByteArray original = "Subject: x\r\n\r\nbody";
    // A reply stays linked whatever is typed. A forward stays linked with no typed subject, or
    // with one equal to the thread's once white space is tidied: \"  Réunion\\r\\n \" still counts
    // as \"Réunion\", but a \"Fwd: \" prefix breaks the link.
    struct Case {
        MailAction action;
        std::optional<QString> typed;
        bool linked;
    } cases[] = {
        {MailAction::reply, QStringLiteral("Autre chose"), true},
        {MailAction::forward, std::nullopt, true},
        {MailAction::forward, QString::fromUtf8("  Réunion\r\n "), true},
        {MailAction::forward, QString::fromUtf8("Fwd: Réunion"), false},
    };
    for (const Case& c : cases) {
        const MailComposition subject = composition(c.action);
        // keepsThread() and mime() must agree, since a caller may ask the first before sending
        // with the second. Each row is therefore checked against both the answer and the headers
        // written.
        EXPECT_EQ(subject.keepsThread(c.typed), c.linked);
        const QByteArray message = subject.mime("moi@exemple.fr", to, c.typed, "x", original, {});
        EXPECT_EQ(message.contains("\r\nIn-Reply-To: <m2@exemple.fr>\r\nReferences: "), c.linked);
    }
}

TEST(MimeWriter, Dates)
{
    EXPECT_EQ(mime::formatDate(fixedDate()), "Tue, 05 Mar 2024 09:07:03 +0000");
    // 23:30 in a zone one hour behind UTC is 00:30 the next day. The conversion has to come before
    // the fields are read, because here it changes the weekday, the day, the month and the year.
    EXPECT_EQ(mime::formatDate(QDateTime(QDate(2023, 12, 31), QTime(23, 30, 0), QTimeZone(-3600))),
              "Mon, 01 Jan 2024 00:30:00 +0000");
}

TEST(MimeWriter, Subjects)
{
    // Plain ASCII of up to 900 characters goes out unencoded and unfolded; the next case adds one
    // character and gets encoded words instead.
    const QString ascii900(900, u'a');
    EXPECT_EQ(mime::encodeSubject(ascii900), ascii900);

    const QStringList long901 = mime::encodeSubject(ascii900 + "b").split("\r\n ");
    EXPECT_EQ(long901.size(), 21);  // 20 words of 45 bytes and one of 1
    for (const QString& word : long901) {
        EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        // 45 bytes make 60 base64 characters, and the 10 characters before and 2 after them bring
        // a full word to 72.
        EXPECT_LE(word.size(), 72);
    }

    // At 925 characters this is over the limit, but it has spaces to fold at. It is folded there
    // instead of being encoded, the existing encoded word passes through as it is, and runs of
    // spaces and the trailing one disappear.
    const QString withWords = "=?UTF-8?B?w6k=?=  " + QString(900, u'b') + "   fin ";
    EXPECT_EQ(mime::encodeSubject(withWords), "=?UTF-8?B?w6k=?=\r\n " + QString(900, u'b') + "\r\n fin");

    EXPECT_EQ(mime::encodeSubject(QString::fromUtf8("Réunions!!")), "=?UTF-8?B?UsOpdW5pb25zISE=?=");
    // A scalar is never split: 44 ASCII bytes and a 2-byte letter make two words.
    EXPECT_EQ(mime::encodeSubject(QString(44, u'a') + QString::fromUtf8("é")).count("=?UTF-8?B?"), 2);
    // 43 + 2 bytes fill a word of 45 exactly. In the next case 42 + 4 make 46, so the emoji moves
    // whole into a second word.
    EXPECT_EQ(mime::encodeSubject(QString(43, u'a') + QString::fromUtf8("é")).count("=?UTF-8?B?"), 1);
    EXPECT_EQ(mime::encodeSubject(QString(42, u'a') + QString::fromUtf8("😀")).count("=?UTF-8?B?"), 2);

    // Line breaks and separators never reach the header as they are.
    for (const QString& hostile : {QStringLiteral("a\r\nBcc: x@y.fr"), QString::fromUtf8("a\u2028b\u2029c"), QStringLiteral("a\nb")}) {
        // A line break forces encoding of the subject, which also hides the \"Bcc\" text inside
        // base64. No reader can then take it for a header of its own.
        const QString encoded = mime::encodeSubject(hostile);
        EXPECT_FALSE(encoded.contains(u'\n') && !encoded.contains(QLatin1String("\r\n ")));
        EXPECT_FALSE(encoded.contains(u'\u2028') || encoded.contains(u'\u2029') || encoded.contains(QLatin1String("Bcc")));
    }
}

TEST(MimeWriter, TextPartLineEnds)
{
    EXPECT_EQ(mime::textPart(QStringLiteral("a\nb")), mime::textPart(QStringLiteral("a\r\nb")));
    EXPECT_EQ(mime::textPart(QStringLiteral("a\rb")), mime::textPart(QStringLiteral("a\r\nb")));
    // An empty text yields just the part headers and their blank line. The part has no closing
    // line end; the whole message or the next delimiter supplies it.
    EXPECT_EQ(mime::textPart(QString()), "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n");
}

TEST(MimeWriter, Base64Lines)
{
    // The sizes sit around the padding cases and the line limit: 57 bytes give exactly 76
    // characters, while 58 give 76, a CRLF and 4 more, 82 in all. The same step recurs at 114 and
    // 115.
    for (int size : {0, 1, 2, 3, 56, 57, 58, 114, 115, 1000}) {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char(i * 37 + 11);
        // Starting with one byte shows that the lines are appended and not written over the
        // buffer. It is also the 1 added to the predicted size, which must be exact, line breaks
        // included.
        QByteArray out = "x";
        mime::appendBase64Lines(out, data);
        EXPECT_EQ(out.size(), 1 + mime::base64LinesSize(size));
        const QByteArray lines = out.sliced(1);
        QByteArray joined;
        for (const QByteArray& line : lines.split('\n')) {
            const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
            EXPECT_LE(text.size(), 76);
            joined += text;
        }
        EXPECT_EQ(joined, data.toBase64()) << size;
        // Line breaks stand between lines only. One at the end would add a blank line before the
        // delimiter, which brings its own CRLF.
        EXPECT_FALSE(lines.endsWith("\r\n"));
    }
}

TEST(MimeWriter, WithoutBlindRecipients)
{
    // No value in out means that no blank line ended the headers, the case mime() reports as a
    // missing original. Only the part before the first blank line is filtered, so later blank
    // lines and mixed line ends in the body stay as they were.
    struct Case {
        QByteArray in;
        std::optional<QByteArray> out;
    } cases[] = {
        {"Bcc: a@b.fr,\r\n c@d.fr\r\nSubject: s\r\n\r\nbody", QByteArray("Subject: s\r\n\r\nbody")},
        {"BCC: a@b.fr\r\nSubject: s\r\n\r\nbody", QByteArray("Subject: s\r\n\r\nbody")},
        {"Resent-Bcc: a@b.fr\r\nTo: t@b.fr\r\n\r\n", QByteArray("To: t@b.fr\r\n\r\n")},
        {"Bccx: a\r\nBcc-copy: b\r\n\r\nb", QByteArray("Bccx: a\r\nBcc-copy: b\r\n\r\nb")},
        {"Bcc : a@b.fr\r\nBcc\t: c@d.fr\r\n\tsuite\r\nTo: t\r\n\r\nb", QByteArray("To: t\r\n\r\nb")},
        {"To: t\nBcc: x\n more\nSubject: s\n\nbody\r\n\r\nmore", QByteArray("To: t\nSubject: s\n\nbody\r\n\r\nmore")},
        {"To: t\r\n\r\nline\n\nline", QByteArray("To: t\r\n\r\nline\n\nline")},
        {"To: t\r\nSubject: s\r\n", std::nullopt},
        {"", std::nullopt},
        {"\r\n\r\nbody", QByteArray("\r\n\r\nbody")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mime::withoutBlindRecipients(c.in), c.out) << c.in.toStdString();
}
