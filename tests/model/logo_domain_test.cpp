/*
 * Checks which domains LogoDomain accepts, first through its exclusion sets, then from a whole
 * address header, then for a bare domain. The sets hold full domains and top-level suffixes, and
 * the later tables show their effect on concrete names. Each test stands alone and needs no order.
 */
#include "model/LogoDomain.h"

#include <gtest/gtest.h>

using namespace veltrona;

TEST(LogoDomain, Sets)
{
    // The sizes are pinned, so adding or removing an entry means changing these numbers too.
    EXPECT_EQ(LogoDomain::excludedDomains().size(), 38);
    EXPECT_EQ(LogoDomain::excludedSuffixes().size(), 6);
    for (const QString& domain : LogoDomain::excludedDomains())
        EXPECT_EQ(domain, domain.toLower());
    for (const char* reserved : {"gmail.com", "googlemail.com", "example.com", "example.net", "example.org"})
        EXPECT_TRUE(LogoDomain::excludedDomains().contains(reserved)) << reserved;
    for (const char* reserved : {"test", "example", "invalid", "localhost", "local", "internal"})
        EXPECT_TRUE(LogoDomain::excludedSuffixes().contains(reserved)) << reserved;
}

TEST(LogoDomain, FromHeader)
{
    // Several mailboxes still give a domain when their hosts differ only in case: Entreprise.FR
    // with entreprise.fr gives entreprise.fr. Hosts that disagree, as with autre.fr, give none.
    struct Case {
        std::optional<QString> header;
        std::optional<QString> domain;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"pas une adresse", std::nullopt},
        {"Alice <alice@Entreprise.FR>, bob@entreprise.fr", "entreprise.fr"},
        {"alice@entreprise.fr, bob@autre.fr", std::nullopt},
        {"alice@gmail.com", std::nullopt},
        {"alice@mail.orange.fr", std::nullopt},
        {"alice@monorange.fr", "monorange.fr"},
        {"alice@service.test", std::nullopt},
        {"alice@192.168.0.1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogoDomain::fromHeader(c.header), c.domain) << c.header.value_or("(none)").toStdString();
}

TEST(LogoDomain, Eligibility)
{
    // Exclusion works on whole labels: eu.gmail.com falls with gmail.com, while notgmail.com only
    // ends in the same letters and passes. A trailing dot is refused, not stripped.
    struct Case {
        QString domain;
        bool eligible;
    } cases[] = {
        {"entreprise.fr", true},
        {"sous.domaine.entreprise.co.uk", true},
        {"notgmail.com", true},
        {"gmail.com", false},
        {"eu.gmail.com", false},
        {"example.org", false},
        {"www.example.net", false},
        {"10.0.0.1", false},
        {"machine.123", false},
        {"a.test", false},
        {"a.example", false},
        {"a.invalid", false},
        {"a.localhost", false},
        {"imprimante.local", false},
        {"wiki.internal", false},
        {"localhost", false},
        {"", false},
        {"-bad.fr", false},
        {"entreprise.fr.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogoDomain::isEligible(c.domain), c.eligible) << c.domain.toStdString();
}
