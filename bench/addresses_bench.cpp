// Parsing header address lists the way conversation rows and contacts are built: mailboxes with
// display names, quoted names, comments, groups and RFC 2047 encoded names.

#include "model/MailAddress.h"
#include "model/RecipientContact.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

using namespace veltrona;

namespace {

// A multiple of the five shapes below, so each shape fills 2,000 of the 10,000 headers and none
// weighs more than another.
constexpr int headerCount = 10'000;

// Gives the same list on every call, so the two benchmarks parse identical text and their figures
// can be compared.
QStringList sampleHeaders()
{
    // The comma in "Dupont, Bob" and the escaped quotes of the last shape rule out a plain split
    // on commas; the third shape is folded over two lines.
    const QStringList shapes{
        QStringLiteral("Alice Martin <alice.martin%1@entreprise.fr>, \"Dupont, Bob\" <bob%1@exemple-societe.com>"),
        QStringLiteral("=?UTF-8?Q?=C3=89lodie_de_la_Cour?= <elodie%1@exemple.fr>, carla%1@exemple.org (Carla)"),
        QStringLiteral("=?iso-8859-1?B?Suly9G1l?= <jerome%1@exemple.fr>,\r\n =?UTF-8?B?w4lxdWlwZQ==?= <equipe%1@exemple.fr>"),
        QStringLiteral("Équipe projet: dev%1@exemple.fr, qa%1@exemple.fr, ops%1@exemple.fr;, Direction <dir%1@exemple.fr>"),
        QStringLiteral("\"Support \\\"niveau 2\\\"\" <support%1@service.exemple.io>, (relais) relay%1@exemple.net"),
    };
    QStringList headers;
    headers.reserve(headerCount);
    // Every %1 of a shape takes the same number: header 5 is the first shape again, with
    // alice.martin5 and bob5.
    for (int i = 0; i < headerCount; ++i)
        headers.push_back(shapes[i % shapes.size()].arg(i));
    return headers;
}

void parseMailboxes(benchmark::State& state)
{
    // Built before the loop, so making the text is not timed.
    const QStringList headers = sampleHeaders();
    for (auto _ : state) {
        qsizetype count = 0;
        for (const QString& header : headers)
            count += MailAddress::mailboxes(header).size();
        // Uses the total, so that the compiler cannot drop the parsing as dead work.
        benchmark::DoNotOptimize(count);
    }
    // An item is a header, not a mailbox, although a header holds two or more.
    state.SetItemsProcessed(state.iterations() * headerCount);
}
BENCHMARK(parseMailboxes)->Unit(benchmark::kMillisecond);

// The same parsing, plus the display name and the list append; the gap to parseMailboxes is what
// those two cost.
void parseContactsWithNames(benchmark::State& state)
{
    const QStringList headers = sampleHeaders();
    for (auto _ : state) {
        // A new list in each iteration and no reserve, so its growth is part of the time.
        QList<RecipientContact> contacts;
        for (const QString& header : headers) {
            for (const auto& mailbox : MailAddress::mailboxes(header))
                contacts.push_back({mailbox.address, RecipientContact::displayName(mailbox.name), std::nullopt});
        }
        benchmark::DoNotOptimize(contacts.size());
    }
    state.SetItemsProcessed(state.iterations() * headerCount);
}
BENCHMARK(parseContactsWithNames)->Unit(benchmark::kMillisecond);

}  // namespace

