/*
 * Pins down how RecipientContact decodes the display names of mail headers, compares contacts and
 * stores them as JSON. displayName takes a whole header value with its encoded words, while
 * quotedPrintableName covers just the step from Q-encoded text to raw bytes, before any charset
 * applies. The JSON tests go both ways against one fixed text, so a change of format fails even
 * when writer and reader change together.
 */
#include "model/RecipientContact.h"

#include "platform/Errors.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;

// One bad encoded word spoils the whole name: the result is nullopt, not the readable remainder.
// Blanks between two adjacent encoded words vanish, but those beside plain text stay. Decoded line
// breaks and tabs shrink to one space, and a word that decodes to blanks alone gives nullopt.
TEST(RecipientContact, DisplayNames)
{
    struct Case {
        std::optional<QString> raw;
        std::optional<QString> name;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", ""},
        {"  Alice Martin\t", "  Alice Martin\t"},
        {"=?UTF-8?Q?=C3=89lodie_de_la_Cour?=", "Élodie de la Cour"},
        {"=?utf-8?b?w4lsb2RpZQ==?=", "Élodie"},
        {"=?UTF-8?Q?Jean?= \t=?UTF-8?Q?-Pierre?=", "Jean-Pierre"},
        {"=?UTF-8?Q?Jean?= Dupont", "Jean Dupont"},
        {" Avant =?iso-8859-1?q?caf=E9?= entre =?ISO-8859-15?B?pA==?=\tapres ", "Avant café entre € apres"},
        {"=?windows-1252?Q?=80uro?=", "€uro"},
        {"=?koi8-r?B?8NLJ18XU?=", "Привет"},
        {"=?shift_jis?B?grGC8YLJgr+CzQ==?=", "こんにちは"},
        {"=?utf-8?q?un=0D=0A=09deux?=", "un deux"},
        {"Plain =? name", std::nullopt},
        {"=?x-inconnu?q?abc?=", std::nullopt},
        {"=?utf-8?b?w4lsb2RpZQ?=", std::nullopt},
        {"=?utf-8?b?w4ls!2RpZQ==?=", std::nullopt},
        {"=?utf-8?q?caf=C3?=", std::nullopt},
        {"=?us-ascii?q?caf=E9?=", std::nullopt},
        {"=?utf-8?q?abc=4?=", std::nullopt},
        {"=?utf-8?q?abc=?= Bon =?utf-8?q?ok?=", std::nullopt},
        {"=?utf-8?q?_=09_?=", std::nullopt},
        {"=?utf-16?b?AA==?= ", std::nullopt},
        {"=?utf-16be?b?AEEAQg==?=", "AB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecipientContact::displayName(c.raw), c.name) << c.raw.value_or("(none)").toStdString();
}

TEST(RecipientContact, QuotedPrintableName)
{
    struct Case {
        QString encoded;
        // An empty array is a success and nullopt a failure. "=3D=5F_" gives "=_ ": an escaped
        // underscore stays one, a bare one becomes a space.
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"", QByteArray()},
        {"a_b", QByteArray("a b")},
        {"=C3=a9", QByteArray("\xc3\xa9")},
        {"=3D=5F_", QByteArray("=_ ")},
        {"x=", std::nullopt},
        {"x=4", std::nullopt},
        {"x=G1", std::nullopt},
        {"x=1 ", std::nullopt},
        {QString::fromUtf8("é"), QByteArray("\xc3\xa9")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecipientContact::quotedPrintableName(c.encoded), c.bytes) << c.encoded.toStdString();
}

// The id folds letter case, accented letters included, whereas equality is stricter: it compares
// the address as written, the name and the date. Dates compare as instants, so the same moment in
// another time zone is equal.
TEST(RecipientContact, IdentityAndEquality)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    const RecipientContact a{"Alice@Exemple.fr", "Alice", when};
    const RecipientContact lower{"alice@exemple.fr", "Alice", when};
    EXPECT_EQ(a.id(), lower.id());
    EXPECT_EQ(RecipientContact({QString::fromUtf8("ÉLODIE@exemple.fr")}).id(), QString::fromUtf8("élodie@exemple.fr"));
    EXPECT_NE(a, lower);
    EXPECT_EQ(a, (RecipientContact{"Alice@Exemple.fr", "Alice", when.toTimeZone(QTimeZone("Europe/Paris"))}));
    EXPECT_NE(a, (RecipientContact{"Alice@Exemple.fr", std::nullopt, when}));
    EXPECT_NE(a, (RecipientContact{"Alice@Exemple.fr", "Alice", std::nullopt}));
}

TEST(RecipientContact, GoldenJSON)
{
    // 1 January 2024 00:00:00.5 UTC in seconds since 1 January 2001.
    const QDateTime when = json::fromReferenceSeconds(725846400.5);
    const QList<RecipientContact> contacts{
        {"alice@exemple.fr", QString::fromUtf8("Alice Émond"), when},
        {"bob@exemple.fr", std::nullopt, std::nullopt},
    };
    const QByteArray golden =
        R"([{"address":"alice@exemple.fr","name":"Alice Émond","date":725846400.5},{"address":"bob@exemple.fr"}])";
    // Absent fields are left out rather than written as null, and accented letters stay plain
    // UTF-8.
    EXPECT_EQ(json::serialize(RecipientContact::toJson(contacts)), golden);
    EXPECT_EQ(RecipientContact::listFromJson(json::parse(golden)), contacts);

    const auto read = [](const char* text) { return RecipientContact::fromJson(json::parse(text)); };
    EXPECT_EQ(read(R"({"date":null,"name":null,"address":"c@exemple.fr","extra":[1]})"), (RecipientContact{"c@exemple.fr"}));
    // Zero is a real date and must not be taken for a missing one.
    EXPECT_EQ(read(R"({"date":0,"address":"c@exemple.fr"})").date, json::fromReferenceSeconds(0));
    // Null counts as absent for name and date, but a value of the wrong type throws, as does a
    // missing address.
    for (const char* broken : {R"({"name":"Sans adresse"})", R"({"address":1})", R"({"address":"a@b.fr","date":"hier"})",
                               R"({"address":"a@b.fr","name":false})"})
        EXPECT_THROW(read(broken), DecodingError) << broken;
    // One broken entry rejects the whole list; the good entry before it is not returned.
    EXPECT_THROW(RecipientContact::listFromJson(json::parse(R"([{"address":"a@b.fr"},{"name":"x"}])")), DecodingError);
}
