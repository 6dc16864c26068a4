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
        EXPECT_EQ(sender.name, c.name) << c.header.value_or("(none)").toStdString();
        EXPECT_EQ(sender.address, c.address) << c.header.value_or("(none)").toStdString();
    }
}
