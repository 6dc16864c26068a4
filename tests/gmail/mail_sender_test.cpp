/*
 * Checks how a raw sender header is split into the name to display and an optional address. Both
 * tests run a table of headers, build a separate MailSender from each row and compare its public
 * fields, so no row depends on another. The first covers quoting, trailing comments, whitespace
 * and malformed addresses, and checks both fields. The second covers Unicode direction controls
 * and checks the name alone.
 */
#include "gmail/MailSender.h"

#include <gtest/gtest.h>

using namespace veltrona;

TEST(MailSender, NameAndAddress)
{
    struct Case {
        std::optional<QString> header;
        QString name;
        std::optional<QString> address;
    } cases[] = {
        {std::nullopt, "Expéditeur inconnu", std::nullopt},
        {"", "Expéditeur inconnu", std::nullopt},
        {" \t\r\n ", "Expéditeur inconnu", std::nullopt},
        {"\"Martin, Alice\" <alice@exemple.fr>", "Martin, Alice", "alice@exemple.fr"},
        {"\"Alice \\\"Al\\\" Martin\" <alice@exemple.fr>", "Alice \"Al\" Martin", "alice@exemple.fr"},
        {"Alice Martin <alice@exemple.fr> (bureau) (Paris)", "Alice Martin", "alice@exemple.fr"},
        {"<alice@exemple.fr>", "alice@exemple.fr", "alice@exemple.fr"},
        {"Alice < alice@exemple.fr\t>", "Alice", "alice@exemple.fr"},
        {"alice@exemple.fr", "alice@exemple.fr", "alice@exemple.fr"},
        {"Alice alice@exemple.fr", "alice@exemple.fr", "alice@exemple.fr"},
        {"\"x@y.fr\" <alice@exemple.fr>", "alice@exemple.fr", "alice@exemple.fr"},
        {"bob@autre.fr <alice@exemple.fr>", "alice@exemple.fr", "alice@exemple.fr"},
        {"Service client", "Service client", std::nullopt},
        {"Alice\r\n  Martin <alice@exemple.fr>", "Alice Martin", "alice@exemple.fr"},
        {"\" <alice@exemple.fr>", "\"", "alice@exemple.fr"},
        {"\"Alice Martin <alice@exemple.fr>", "\"Alice Martin", "alice@exemple.fr"},
        {"<a@x.fr> <b@y.fr>", "b@y.fr", "b@y.fr"},
        {"=?UTF-8?Q?=C3=89lodie?= <elodie@exemple.fr>", "=?UTF-8?Q?=C3=89lodie?=", "elodie@exemple.fr"},
        {"\"\\\"quoted\\\"\"@exemple.fr", "\"\\\"quoted\\\"\"@exemple.fr", "\"\\\"quoted\\\"\"@exemple.fr"},
        {"Alice <pas-une-adresse>", "Alice <pas-une-adresse>", std::nullopt},
        {"<alice@exemple.fr> suite", "alice@exemple.fr", "alice@exemple.fr"},
        // Quoted strings anywhere in the name lose their quotes; the address shows when no name remains.
        {"\"\" Angles \" Puglisi\" <a@b.c>", "Angles Puglisi", "a@b.c"},
        {"Jean \"le Grand\" Dupont <jean@exemple.fr>", "Jean le Grand Dupont", "jean@exemple.fr"},
        {"\"  Alice   Martin \" <alice@exemple.fr>", "Alice Martin", "alice@exemple.fr"},
        {"\"\" <alice@exemple.fr>", "alice@exemple.fr", "alice@exemple.fr"},
        {"\"\" \" \" <alice@exemple.fr>", "alice@exemple.fr", "alice@exemple.fr"},
        {"\"\" <>", "Expéditeur inconnu", std::nullopt},
        {"\"\"", "Expéditeur inconnu", std::nullopt},
        {"Alice <>", "Alice", std::nullopt},
        {"\"Mailer Daemon\" < > (rebond)", "Mailer Daemon", std::nullopt},
    };
    for (const auto& c : cases) {
        const MailSender sender(c.header);
        // A failed row is reported with its header and the loop goes on; value_or keeps the
        // message valid for the row without a header.
        EXPECT_EQ(sender.name, c.name) << c.header.value_or("(none)").toStdString();
        EXPECT_EQ(sender.address, c.address) << c.header.value_or("(none)").toStdString();
    }
}

// A name shows its letters in the order they are written: overrides cannot make it read as another.
TEST(MailSender, NameWithoutDirectionOverrides)
{
    // Overrides go, but a matched isolate pair around Hebrew text stays. Isolates without a
    // partner are dropped, as around Bob. In the first row the override would display the stored
    // letters as "Internal IT Service".
    const struct {
        QString header;
        QString name;
    } cases[] = {
        {QString::fromUtf8("\u202EecivreS TI lanretnI <it@exemple.fr>"), "ecivreS TI lanretnI"},
        {QString::fromUtf8("\"Alice\u202D Martin\u202C\" <alice@exemple.fr>"), "Alice Martin"},
        {QString::fromUtf8("\u2067\u05E9\u05DC\u05D5\u05DD\u2069 <s@exemple.fr>"), QString::fromUtf8("\u2067\u05E9\u05DC\u05D5\u05DD\u2069")},
        {QString::fromUtf8("\u2069Bob\u2066 <bob@exemple.fr>"), "Bob"},
        {QString::fromUtf8("\"\u202E\u202C\" <vide@exemple.fr>"), "vide@exemple.fr"},
        {QString::fromUtf8("\u202E"), QString::fromUtf8("Expéditeur inconnu")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailSender(c.header).name, c.name) << c.header.toStdString();
}
