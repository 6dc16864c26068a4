/*
 * Compositions, their threads, attachments and assorted values are turned into one keyed value and
 * read back by two routes, JSON text and a binary property list. The composition tests start from
 * the draft built by forward(), pin its exact JSON, then change or remove single keys and expect a
 * DecodingError. The KeyedCoding tests look at the property list writer itself: they save its
 * bytes to a temporary file, let Python's plistlib read them, and compare what it prints, so that
 * a mistake shared by writer and reader still shows.
 */
#include "model/KeyedCoding.h"
#include "model/MailComposition.h"
#include "model/OutgoingAttachment.h"
#include "platform/Errors.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Sets more than storage keeps: date, previewOnly, sentTo, attachments and recipientLogoDomain are
// filled in so that expectSameThread can see them gone after reading. The fixed id lets the JSON
// be compared as exact text. The envelope's toAddresses stays unset, which is why that key is
// absent from the expected JSON while ccAddresses is there.
MailComposition forward()
{
    MailEnvelope envelope;
    envelope.subject = QString::fromUtf8("Réunion");
    envelope.messageID = "<m2@exemple.fr>";
    envelope.references = {"<m1@exemple.fr>", "<m2@exemple.fr>"};
    envelope.replyAddresses = {"alice@exemple.fr"};
    envelope.ccAddresses = QStringList{"c@exemple.fr"};
    Letter letter;
    letter.id = "18c0ffee";
    letter.sender = "Alice <alice@exemple.fr>";
    letter.text = "Bonjour";
    letter.date = QDateTime::currentDateTimeUtc();
    letter.previewOnly = true;
    letter.sentTo = "x";
    letter.attachments = {MailAttachment{0, "a.pdf", MailAttachment::Gmail{"att"}}};
    letter.recipientLogoDomain = "exemple.fr";
    MailComposition c;
    c.id = QUuid("{6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e}");
    c.thread = MailComposition::Thread{"t-42", MailAction::forward, letter, envelope};
    return c;
}

// The letter's own envelope is compared with the thread's, because forward() never sets
// letter.envelope: reading has to fill it from the one envelope that is stored.
void expectSameThread(const MailComposition::Thread& read, const MailComposition::Thread& written)
{
    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.action, written.action);
    EXPECT_EQ(read.envelope, written.envelope);
    EXPECT_EQ(read.letter.id, written.letter.id);
    EXPECT_EQ(read.letter.sender, written.letter.sender);
    EXPECT_EQ(read.letter.text, written.letter.text);
    // Nothing else of the letter is kept.
    EXPECT_EQ(read.letter.envelope, written.envelope);
    EXPECT_FALSE(read.letter.date);
    EXPECT_FALSE(read.letter.previewOnly);
    EXPECT_FALSE(read.letter.sentTo);
    EXPECT_FALSE(read.letter.formatted);
    EXPECT_TRUE(read.letter.attachments.isEmpty());
    EXPECT_FALSE(read.letter.recipientLogoDomain);
}

// Gives the detail text of the DecodingError that body throws, so a test can compare the message
// and not just the type. Other exceptions pass through to the test framework. When nothing is
// thrown, the failure is recorded and a null string returned, so the caller carries on with its
// next case.
QString decodingError(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DecodingError& error) {
        return error.detail();
    }
    ADD_FAILURE() << "no DecodingError thrown";
    return {};
}

}  // namespace

TEST(MailComposition, KeyedFormAndRoundTripThroughJSONAndPropertyList)
{
    const MailComposition written = forward();
    const keyed::Value value = written.toKeyed();
    // Pins names, order and spelling of the stored form: the id in capitals without braces, the
    // action as an object with one empty object inside, and the letter reduced to "message",
    // "sender" and "text" beside the envelope.
    EXPECT_EQ(json::serialize(keyed::toJson(value)),
              R"({"id":"6F1B0C2E-3A4D-4B5C-8D9E-0F1A2B3C4D5E","thread":{"id":"t-42","action":{"forward":{}},)"
              R"("envelope":{"subject":"Réunion","messageID":"<m2@exemple.fr>","references":["<m1@exemple.fr>","<m2@exemple.fr>"],)"
              R"("replyAddresses":["alice@exemple.fr"],"ccAddresses":["c@exemple.fr"]},"message":"18c0ffee",)"
              R"("sender":"Alice <alice@exemple.fr>","text":"Bonjour"},"isFeedback":false})");

    for (const keyed::Value& stored : {json::parse(json::serialize(keyed::toJson(value))),
                                        keyed::fromPropertyList(keyed::toPropertyList(value))}) {
        const MailComposition read = MailComposition::fromKeyed(stored);
        EXPECT_EQ(read.id, written.id);
        EXPECT_EQ(read.isFeedback, written.isFeedback);
        EXPECT_TRUE(read.thread);
        // EXPECT_TRUE does not stop the test, so the check is repeated before the optional is
        // dereferenced.
        if (read.thread) {
            expectSameThread(*read.thread, *written.thread);
        }
    }
}

TEST(MailComposition, WithoutThread)
{
    MailComposition written;
    written.isFeedback = true;
    const keyed::Value value = written.toKeyed();
    // A missing thread leaves its key out instead of writing null; reading accepts both forms, as
    // the loose record below shows.
    EXPECT_FALSE(value.contains("thread"));
    const MailComposition read = MailComposition::fromKeyed(keyed::fromPropertyList(keyed::toPropertyList(value)));
    EXPECT_EQ(read.id, written.id);
    EXPECT_TRUE(read.isFeedback);
    EXPECT_FALSE(read.thread);

    // A lower-case id, a null thread and unknown keys read too.
    const MailComposition loose = MailComposition::fromKeyed(
        json::parse(R"({"id":"6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e","thread":null,"isFeedback":false,"x":1})"));
    EXPECT_EQ(loose.id, QUuid("{6f1b0c2e-3a4d-4b5c-8d9e-0f1a2b3c4d5e}"));
    EXPECT_FALSE(loose.thread);
}

TEST(MailComposition, MalformedRecordsDoNotDecode)
{
    // In order: no id, no isFeedback, an id in braces, a number where a boolean belongs, and a
    // thread with only id and action. QUuid itself parses the braced spelling, so the reader has
    // to be stricter than QUuid.
    const char* bad[] = {
        R"({"isFeedback":false})",
        R"({"id":"6F1B0C2E-3A4D-4B5C-8D9E-0F1A2B3C4D5E"})",
        R"({"id":"{6F1B0C2E-3A4D-4B5C-8D9E-0F1A2B3C4D5E}","isFeedback":false})",
        R"({"id":"6F1B0C2E-3A4D-4B5C-8D9E-0F1A2B3C4D5E","isFeedback":0})",
        R"({"id":"6F1B0C2E-3A4D-4B5C-8D9E-0F1A2B3C4D5E","isFeedback":false,"thread":{"id":"t","action":{"reply":{}}}})",
    };
    for (const char* text : bad)
        EXPECT_THROW(MailComposition::fromKeyed(json::parse(text)), DecodingError) << text;
}

TEST(MailComposition, ActionObjects)
{
    EXPECT_EQ(json::serialize(toKeyed(MailAction::reply)), R"({"reply":{}})");
    EXPECT_EQ(json::serialize(toKeyed(MailAction::forward)), R"({"forward":{}})");
    // Known action names are what counts, so an extra key beside "reply" is ignored, as is
    // whatever the inner object holds.
    EXPECT_EQ(mailActionFromKeyed(json::parse(R"({"reply":{},"extra":1})")), MailAction::reply);
    EXPECT_EQ(mailActionFromKeyed(json::parse(R"({"forward":{"ignored":true}})")), MailAction::forward);
    // These hold two, zero and zero known names. "Reply" does not count because keys are
    // case-sensitive.
    for (const char* text : {R"({"reply":{},"forward":{}})", R"({})", R"({"Reply":{}})"})
        EXPECT_EQ(decodingError([&] { mailActionFromKeyed(json::parse(text)); }), "Invalid number of keys found, expected one.")
            << text;
    // One known name is found here, but its value must be an object, so true is still refused.
    EXPECT_THROW(mailActionFromKeyed(json::parse(R"({"reply":true})")), DecodingError);
}

TEST(MailComposition, DraftEnvelopeCannotInjectHeaderLines)
{
    const keyed::Value good = forward().toKeyed();
    // Each entry replaces one envelope field: a line break after a valid id, an id without angle
    // brackets, two ids in one string, a line feed in the second reference, a space inside an id.
    // In a mail header a line break ends the line, so an id containing one could start a header of
    // its own in the reply.
    struct Case {
        const char* key;
        json::Json value;
    } cases[] = {
        {"messageID", "<m2@exemple.fr>\r\nBcc: espion@exemple.fr"},
        {"messageID", "m2@exemple.fr"},
        {"messageID", "<m2@exemple.fr> <m3@exemple.fr>"},
        {"references", json::Json::array({"<m1@exemple.fr>", "<m2@exemple.fr>\nX-Injected: 1"})},
        {"references", json::Json::array({"<a b@exemple.fr>"})},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the other fields valid, so the error can only come from
        // the field replaced.
        keyed::Value value = good;
        value["thread"]["envelope"][c.key] = c.value;
        EXPECT_THROW(MailComposition::fromKeyed(value), DecodingError) << c.value.dump();
    }
    // The unchanged draft must still decode; otherwise the cases above could be failing for some
    // unrelated reason.
    EXPECT_NO_THROW(MailComposition::fromKeyed(good));
}

TEST(MailComposition, ReferenceRequiresEveryKey)
{
    // The six names in the loop are all the keys the thread object has in the expected JSON of the
    // round-trip test, so a key added there as required belongs here too.
    const keyed::Value good = forward().toKeyed()["thread"];
    for (const char* key : {"id", "action", "envelope", "message", "sender", "text"}) {
        keyed::Value value = good;
        value.erase(key);
        EXPECT_THROW(MailComposition::Thread::Reference::fromKeyed(value), DecodingError) << key;
    }
}

TEST(MailComposition, SentMailAnswer)
{
    // Extra keys such as labelIds are ignored, but both ids must be present and be strings.
    EXPECT_EQ(SentMail::fromJson(json::parse(R"({"id":"m1","threadId":"t1","labelIds":["SENT"]})")), (SentMail{"m1", "t1"}));
    EXPECT_THROW(SentMail::fromJson(json::parse(R"({"id":"m1"})")), DecodingError);
    EXPECT_THROW(SentMail::fromJson(json::parse(R"({"id":"m1","threadId":7})")), DecodingError);
}

// --- the shared keyed form written as JSON and as a binary property list ---

TEST(KeyedCoding, AttachmentsAreDataInPropertyListsAndBase64InJSON)
{
    // The length is given because the first byte is NUL and a plain C string would end there. In
    // Base64, 00 01 FF becomes "AAH/" and 0D 0A becomes "DQo=".
    QByteArray bytes("\x00\x01\xff\r\n", 5);
    const OutgoingAttachment written{QUuid("{00112233-4455-6677-8899-aabbccddeeff}"), QString::fromUtf8("é.bin"), bytes};
    const keyed::Value value = written.toKeyed();
    EXPECT_EQ(json::serialize(keyed::toJson(value)),
              R"({"id":"00112233-4455-6677-8899-AABBCCDDEEFF","filename":"é.bin","data":"AAH/DQo="})");
    EXPECT_EQ(OutgoingAttachment::fromKeyed(json::parse(json::serialize(keyed::toJson(value)))), written);
    EXPECT_EQ(OutgoingAttachment::fromKeyed(keyed::fromPropertyList(keyed::toPropertyList(value))), written);
    // Text that is not Base64 must be an error. QByteArray::fromBase64 skips invalid characters by
    // default, which would turn "%%%" into an empty attachment.
    EXPECT_THROW(OutgoingAttachment::fromKeyed(json::parse(R"({"id":"00112233-4455-6677-8899-AABBCCDDEEFF","filename":"a","data":"%%%"})")),
                 DecodingError);
    EXPECT_THROW(OutgoingAttachment::fromKeyed(json::parse(R"({"id":"00112233-4455-6677-8899-AABBCCDDEEFF","filename":"a"})")),
                 DecodingError);
}

TEST(KeyedCoding, PropertyListReadsBackInPython)
{
    // "zeta" goes in before "alpha" so that a writer which sorted its keys would show in the first
    // line Python prints.
    keyed::Value value = keyed::Value::object();
    value["zeta"] = "texte é";
    value["alpha"] = keyed::data(QByteArray("\x00\x01\xff", 3));
    value["saved"] = keyed::date(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 500), QTimeZone::utc()));
    value["count"] = -3;
    // Larger than 32 bits can hold (4294967295 at most), so a narrower integer would come back
    // changed.
    value["big"] = 5000000000;
    value["ratio"] = 0.25;
    value["flag"] = true;
    // Property lists have no null, so this key is expected to be left out of the file, not to fail
    // the writing.
    value["absent"] = nullptr;
    value["list"] = keyed::Value::array({keyed::Value::object({{"a", 1}}), keyed::Value::array({"x", "y"}), "z"});

    const QByteArray plist = keyed::toPropertyList(value);
    ASSERT_TRUE(plist.startsWith("bplist00"));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(plist);
    // Python opens the file by name while it is still open here; bytes left in the write buffer
    // would be missing for it.
    file.flush();
    QProcess python;
    python.start("/usr/bin/python3", {"-c", R"PY(
import plistlib, sys, datetime
d = plistlib.load(open(sys.argv[1], "rb"), dict_type=dict)
print(list(d.keys()))
print(type(d["alpha"]).__name__, d["alpha"].hex(), type(d["saved"]).__name__, d["saved"].isoformat())
print(d["zeta"], d["count"], d["big"], d["ratio"], d["flag"], d["list"])
)PY",
                                      file.fileName()});
    ASSERT_TRUE(python.waitForFinished(60000));
    // The script ends with a non-zero code when plistlib rejects the file, and its traceback then
    // becomes the failure message.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QString::fromUtf8("['zeta', 'alpha', 'saved', 'count', 'big', 'ratio', 'flag', 'list']\n"
                                "bytes 0001ff datetime 2024-03-05T09:07:03.500000\n"
                                "texte é -3 5000000000 0.25 True [{'a': 1}, ['x', 'y'], 'z']\n"));

    const keyed::Value read = keyed::fromPropertyList(plist);
    EXPECT_EQ(read["count"], -3);
    EXPECT_EQ(read["big"], 5000000000);
    EXPECT_EQ(keyed::requiredData(read, "alpha"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(keyed::requiredDate(read, "saved"), QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 500), QTimeZone::utc()));
    EXPECT_FALSE(read.contains("absent"));
    // JSON has no date type, so toJson gives the same value as json::referenceSeconds.
    EXPECT_EQ(keyed::toJson(read)["saved"], json::referenceSeconds(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 500), QTimeZone::utc())));
}

// Text holding NUL characters is written whole, in both spellings of text a property list has,
// so that another reader finds it whole too, and read back whole.
TEST(KeyedCoding, TextWithNulIsWholeForOtherReadersToo)
{
    keyed::Value value = keyed::Value::object();
    // Pure ASCII text is stored one byte per character, while the é in "wide" calls for UTF-16:
    // its 7 UTF-8 bytes are 5 characters. The explicit lengths keep std::string from stopping at
    // the NUL.
    value["ascii"] = std::string("ab\0cd", 5);
    value["wide"] = std::string("\xc3\xa9t\xc3\xa9\0x", 7);
    value["only"] = std::string("\0", 1);
    value["list"] = keyed::Value::array({std::string("\0\0", 2)});
    const QByteArray plist = keyed::toPropertyList(value);

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(plist);
    file.flush();
    QProcess python;
    // ascii() prints é and NUL as escapes, so the output compared below is plain ASCII.
    python.start("/usr/bin/python3", {"-c", R"PY(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
print(ascii([d["ascii"], d["wide"], d["only"], d["list"]]))
)PY",
                                      file.fileName()});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("['ab\\x00cd', '\\xe9t\\xe9\\x00x', '\\x00', ['\\x00\\x00']]\n"));

    EXPECT_EQ(keyed::fromPropertyList(plist), value);
}

TEST(KeyedCoding, NotAPropertyList)
{
    // Empty input, JSON text, the right signature followed by garbage, and an XML property list:
    // only the binary form is read.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("{}"), QByteArray("bplist00garbage"),
                                    QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")})
        EXPECT_THROW(keyed::fromPropertyList(bytes), DecodingError) << bytes.toStdString();
}
