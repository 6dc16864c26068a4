// Damaged or hostile stored data: every reader refuses it with DecodingError, and nothing it holds
// can stop the process (an assertion in a library, a stack exhausted by nesting, a number
// converted out of its range). The files under regressions/ are inputs that once did.
#include "model/JsonCoding.h"
#include "model/KeyedCoding.h"
#include "model/MailRecords.h"
#include "model/RecipientContact.h"
#include "platform/Errors.h"
#include "support/PropertyListLayout.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace veltrona;

namespace {

QByteArray regression(const char* name)
{
    QFile file(QStringLiteral(VELTRONA_TEST_INPUTS "/model/regressions/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

keyed::Value nestedArrays(int levels)
{
    keyed::Value value = keyed::Value::array({1});
    for (int i = 1; i < levels; ++i)
        value = keyed::Value::array({std::move(value)});
    return value;
}

QByteArray nestedJson(int levels)
{
    return QByteArray(levels, '[') + "1" + QByteArray(levels, ']');
}

}  // namespace

TEST(HostileInput, PropertyListsThatOnceStoppedTheProcess)
{
    const char* files[] = {
        "plist-key-with-nul.bplist",          // a key "é\0": libplist asserted when it was read
        "plist-nested-arrays.bplist",         // 10,000 nested arrays: the stack ran out
        "plist-shared-arrays-expand.bplist",  // 60 arrays naming the next twice: 2^60 nodes
        "plist-date-out-of-range.bplist",     // a draft dated -2.8e45 s: converted to 32 bits unchecked
    };
    for (const char* name : files) {
        const QByteArray bytes = regression(name);
        EXPECT_FALSE(bytes.isEmpty()) << name;
        EXPECT_THROW(keyed::fromPropertyList(bytes), DecodingError) << name;
    }
}

TEST(HostileInput, KeysAreReadWholeAndOnlyWithoutNul)
{
    // Keys of every spelling the writer uses: ASCII, UTF-16 and long ones with an extended length.
    keyed::Value value = keyed::Value::object();
    value["ascii"] = 1;
    value["clé é"] = 2;
    value[std::string(300, 'k')] = 3;
    const keyed::Value read = keyed::fromPropertyList(keyed::toPropertyList(value));
    EXPECT_EQ(read, value);

    // A NUL at the start, the middle and the end of a key, in either spelling.
    for (const std::string& key : {std::string("\0a", 2), std::string("a\0b", 3), std::string("ab\0", 3),
                                  std::string("\xc3\xa9\0", 3)}) {
        // The writer cannot spell such a key; patch a written placeholder of the same length.
        const std::string placeholder = key.size() == 3 && key[0] == '\xc3' ? "\xc3\xa9x" : std::string(key.size(), 'q');
        keyed::Value holder = keyed::Value::object();
        holder[placeholder] = true;
        QByteArray bytes = keyed::toPropertyList(holder);
        QByteArray from;
        QByteArray to;
        if (key[0] == '\xc3') {
            from = QByteArray("\x00\xe9\x00x", 4);  // UTF-16, big-endian
            to = QByteArray("\x00\xe9\x00\x00", 4);
        } else {
            from = QByteArray::fromStdString(placeholder);
            to = QByteArray::fromStdString(key);
        }
        ASSERT_EQ(bytes.count(from), 1);
        bytes.replace(from, to);
        EXPECT_THROW(keyed::fromPropertyList(bytes), DecodingError) << QByteArray::fromStdString(key).toHex().toStdString();
    }
}

TEST(HostileInput, NestingIsBoundedAlike)
{
    // Real files stay within a few levels; the bound is the same for both codings.
    EXPECT_NO_THROW(keyed::fromPropertyList(keyed::toPropertyList(nestedArrays(json::maximumNesting))));
    EXPECT_THROW(keyed::fromPropertyList(keyed::toPropertyList(nestedArrays(json::maximumNesting + 1))), DecodingError);
    EXPECT_NO_THROW(json::parse(nestedJson(json::maximumNesting)));
    EXPECT_THROW(json::parse(nestedJson(json::maximumNesting + 1)), DecodingError);
    EXPECT_THROW(json::parse("{\"a\":" + nestedJson(json::maximumNesting)  + "}"), DecodingError);
    EXPECT_THROW(json::parse(regression("json-nested-arrays.json")), DecodingError);

    // Malformed text is still told apart from deep text, and what follows a bound is not read.
    for (const QByteArray& text : {QByteArray("[1,]"), QByteArray("{\"a\":1} x"), QByteArray(""), QByteArray("[[[")})
        EXPECT_THROW(json::parse(text), DecodingError) << text.toStdString();
    EXPECT_EQ(json::parse("{\"a\":[1,{\"b\":null}]}")["a"][1]["b"], nullptr);
}

TEST(HostileInput, NumbersOutOfRangeDoNotDecode)
{
    struct Case {
        const char* number;
        bool decodes;
    } cases[] = {
        {"1e300", false}, {"-1e300", false}, {"1.7976931348623157e308", false}, {"9e12", false}, {"-9e12", false},
        {"7e12", true},   {"-7e12", true},   {"725846400.5", true},             {"0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const QByteArray date = c.number;
        const json::Json contact = json::parse(R"({"address":"a@exemple.fr","date":)" + date + "}");
        const json::Json row = json::parse(R"({"id":"t","subject":"","correspondent":"","snippet":"","unread":false,)"
                                           R"("messageIDs":[],"date":)" + date + "}");
        if (c.decodes) {
            EXPECT_TRUE(RecipientContact::fromJson(contact).date);
            EXPECT_TRUE(Conversation::fromJson(row).date);
            EXPECT_TRUE(keyed::optionalDate(contact, "date"));
        } else {
            EXPECT_THROW(RecipientContact::fromJson(contact), DecodingError);
            EXPECT_THROW(Conversation::fromJson(row), DecodingError);
            EXPECT_THROW(keyed::optionalDate(contact, "date"), DecodingError);
            EXPECT_THROW(json::requiredDate(contact, "date"), DecodingError);
        }
    }
    EXPECT_FALSE(json::dateFromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(json::dateFromReferenceSeconds(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(json::dateFromReferenceSeconds(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));

    // Dates before the reference date keep their fraction of a second.
    for (const QDateTime& when : {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 250), QTimeZone::utc()),
                                  QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()),
                                  QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 750), QTimeZone::utc())}) {
        keyed::Value holder = keyed::Value::object();
        holder["when"] = keyed::date(when);
        EXPECT_EQ(keyed::requiredDate(keyed::fromPropertyList(keyed::toPropertyList(holder)), "when"), when)
            << when.toString(Qt::ISODateWithMs).toStdString();
    }

    // A date a property list cannot hold is refused when writing, not wrapped around.
    keyed::Value far = keyed::Value::object();
    far["when"] = keyed::date(QDateTime(QDate(2100, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_THROW(keyed::toPropertyList(far), std::invalid_argument);
}

// Any number of table entries may name one object. The check walks each object once and adds up
// the expanded size as it goes, so what it does grows with the file, never with the expansion.
TEST(HostileInput, ObjectsNamedByManyIndexesAreWalkedOnce)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
        std::uint64_t objects;     // distinct objects in the file
        std::uint64_t references;  // at most this many followed
    } cases[] = {
        // 300 × 301 + 1 nodes once expanded: within the bound, read whole.
        {"300 indexes of one array of 300", test::aliasedArrays(300, 300), true, 3, 300 + 300},
        // 4,002,001 nodes: refused once the sum passes the bound, after the first few hundred.
        {"2,000 indexes of one array of 2,000", test::aliasedArrays(2000, 2000), false, 3, 2000 + 2000},
        // One array alone expands beyond the bound: refused inside it.
        {"one index of an array of 300,000", test::aliasedArrays(1, 300000), false, 3, (1u << 18) + 2},
        // 2,000 keys naming one text of 2,000 letters: one key to check.
        {"2,000 indexes of one long key", test::aliasedKeys(2000, 2000), true, 3, 2 * 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyed::PropertyListWork work;
        std::optional<keyed::Value> read;
        try {
            read = keyed::fromPropertyList(c.bytes, &work);
        } catch (const DecodingError&) {
        }
        EXPECT_EQ(read.has_value(), c.accepted);
        EXPECT_EQ(work.objectsDecoded, c.objects);
        EXPECT_LE(work.referencesFollowed, c.references);
    }

    const keyed::Value shared = keyed::fromPropertyList(test::aliasedArrays(300, 300));
    ASSERT_TRUE(shared.is_array());
    ASSERT_EQ(shared.size(), 300u);
    EXPECT_EQ(shared[299], keyed::Value(std::vector<int>(300, 7)));
    const keyed::Value keys = keyed::fromPropertyList(test::aliasedKeys(2000, 2000));
    EXPECT_EQ(keys, keyed::Value({{std::string(2000, 'k'), 7}}));
}
