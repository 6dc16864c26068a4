/*
 * Raw mail headers go through MailEnvelope in the order a reply needs them: messageIDs picks the
 * ids out of a header, make combines the headers into an envelope or gives none, replyAll divides
 * the recipients, and the JSON form stores the result. The tests are tables of inputs and exact
 * results, so each row states one rule. Absent and empty address lists are kept apart throughout,
 * since the stored form writes them differently.
 */
#include "model/MailEnvelope.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Both ends are included, so ids(3, 20) has 18 entries.
QStringList ids(int from, int to)
{
    QStringList result;
    for (int i = from; i <= to; ++i)
        result.push_back(QStringLiteral("<id%1@exemple.fr>").arg(i));
    return result;
}

}  // namespace

TEST(MailEnvelope, MessageIDs)
{
    // The limit counts the characters between the angle brackets: 490 x's and the 10 of
    // "@exemple.f" make 500, which passes although the whole id is 502 long. One more x and the id
    // is dropped.
    const QString long500 = "<" + QString(490, u'x') + "@exemple.f>";   // 500 inside
    const QString long501 = "<" + QString(491, u'x') + "@exemple.f>";   // 501 inside
    // An unfit id is skipped without losing its neighbours: "<é@b> <ok@b>" still gives "<ok@b>".
    // An id needs exactly one @, ASCII characters and no white space, not even a no-break space.
    // Repeats and letter case are kept here; removing repeats is left to make. The literal with
    // the no-break space is split because "b" is a hex digit and would otherwise extend the
    // escape.
    struct Case {
        std::optional<QString> header;
        QStringList ids;
    } cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"<a@b> <c@d>", {"<a@b>", "<c@d>"}},
        {"<a@b><a@b>", {"<a@b>", "<a@b>"}},
        {QString::fromUtf8("<é@b> <ok@b>"), {"<ok@b>"}},
        {long500, {long500}},
        {long501, {}},
        {"<sans-arobase> <deux@a@b>", {}},
        {"<a b@c> <x@\ty>", {}},
        {QString::fromUtf8("<a\xc2\xa0" "b@c>"), {}},
        {"texte <AbC@Exemple.FR> suite", {"<AbC@Exemple.FR>"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailEnvelope::messageIDs(c.header), c.ids) << c.header.value_or("(none)").toStdString();
}

TEST(MailEnvelope, Construction)
{
    // Without a usable Message-ID there is no envelope, whatever else is present. In-Reply-To is
    // consulted only when References yields no id. The message's own id goes last and earlier
    // repeats are dropped: r, m, p, r with own id m gives r, p, m. Answers go to Reply-To, or to
    // From if Reply-To holds no address, but for a sent message to its To list, even when Reply-To
    // is set. Missing To and Cc headers become empty lists, not absent ones.
    struct Case {
        const char* what;
        MailEnvelope::Headers headers;
        std::optional<MailEnvelope> envelope;
    } cases[] = {
        {"no Message-ID id",
         {.subject = "Objet", .messageID = "sans-crochets@exemple.fr", .references = "<a@b>", .from = "a@exemple.fr"},
         std::nullopt},
        {"no Message-ID header", {.subject = "Objet", .from = "a@exemple.fr"}, std::nullopt},
        {"In-Reply-To when References is empty",
         {.subject = " Re:\r\n  Objet ", .messageID = "<m@x>", .references = "", .inReplyTo = "<p@x>",
          .from = "Alice <alice@exemple.fr>", .to = "moi@exemple.fr"},
         MailEnvelope{"Re: Objet", "<m@x>", {"<p@x>", "<m@x>"}, {"alice@exemple.fr"}, QStringList{"moi@exemple.fr"}, QStringList{}}},
        {"own id and repeats removed",
         {.messageID = "<m@x>", .references = "<r@x> <m@x> <p@x> <r@x>", .inReplyTo = "<ignored@x>", .from = "a@exemple.fr"},
         MailEnvelope{"", "<m@x>", {"<r@x>", "<p@x>", "<m@x>"}, {"a@exemple.fr"}, QStringList{}, QStringList{}}},
        {"Reply-To wins over From",
         {.messageID = "<m@x>", .from = "a@exemple.fr", .replyTo = "Liste <liste@exemple.fr>, b@exemple.fr",
          .to = "moi@exemple.fr", .cc = "c@exemple.fr"},
         MailEnvelope{"", "<m@x>", {"<m@x>"}, {"liste@exemple.fr", "b@exemple.fr"}, QStringList{"moi@exemple.fr"},
                      QStringList{"c@exemple.fr"}}},
        {"Reply-To without an address falls back to From",
         {.messageID = "<m@x>", .from = "a@exemple.fr", .replyTo = "personne"},
         MailEnvelope{"", "<m@x>", {"<m@x>"}, {"a@exemple.fr"}, QStringList{}, QStringList{}}},
        {"an internationalised host is answered, shown in Unicode",
         {.messageID = "<m@x>", .from = "Пётр <petr@xn--e1afmkfd.xn--p1ai>", .to = "Moi <moi@exemple.fr>", .cc = "иван@пример.рф"},
         MailEnvelope{"", "<m@x>", {"<m@x>"}, {"petr@пример.рф"}, QStringList{"moi@exemple.fr"},
                      QStringList{"иван@пример.рф"}}},
        {"sent message answers its own To",
         {.messageID = "<m@x>", .from = "moi@exemple.fr", .replyTo = "autre@exemple.fr",
          .to = "x@exemple.fr, y@exemple.fr", .sent = true},
         MailEnvelope{"", "<m@x>", {"<m@x>"}, {"x@exemple.fr", "y@exemple.fr"}, QStringList{"x@exemple.fr", "y@exemple.fr"},
                      QStringList{}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailEnvelope::make(c.headers), c.envelope) << c.what;
}

TEST(MailEnvelope, LongAncestryKeepsRootAndLatest)
{
    // At most 20 references are kept, own id included. With 19 ancestors everything fits. With 25,
    // the first, the latest 18 (8 to 25) and the own id make 20, and 2 to 7 are dropped. Keeping
    // the first holds on to the root of the conversation.
    struct Case {
        int ancestors;
        QStringList references;
    } cases[] = {
        {19, ids(1, 19) + QStringList{"<own@x>"}},
        {20, QStringList{"<id1@exemple.fr>"} + ids(3, 20) + QStringList{"<own@x>"}},
        {25, QStringList{"<id1@exemple.fr>"} + ids(8, 25) + QStringList{"<own@x>"}},
    };
    for (const auto& c : cases) {
        const auto envelope = MailEnvelope::make({.messageID = "<own@x>", .references = ids(1, c.ancestors).join(' ')});
        // The envelope is dereferenced below, so a missing one is recorded as a failure and
        // skipped, leaving the other lengths to be tested.
        if (!envelope) {
            ADD_FAILURE() << c.ancestors << " ancestors: no envelope";
            continue;
        }
        EXPECT_EQ(envelope->references, c.references) << c.ancestors;
        EXPECT_LE(envelope->references.size(), 20) << c.ancestors;
    }
}

TEST(MailEnvelope, ReplyAll)
{
    using Pair = MailEnvelope::ReplyAll;
    // The lists stay optional so that cases can tell an absent list from an empty one.
    const auto envelope = [](QStringList reply, std::optional<QStringList> to, std::optional<QStringList> cc) {
        return MailEnvelope{"", "<m@x>", {"<m@x>"}, reply, to, cc};
    };
    // There is a result only when the own address is known and at least two other people remain;
    // with one, it would equal a plain reply. Addresses are compared without regard to case and
    // the first spelling wins, so A, then a and b, then B gives A and b in To and nothing in Cc.
    // If removing the own address empties To, the first Cc address moves there: c and d in Cc
    // become To c, Cc d.
    struct Case {
        const char* what;
        MailEnvelope envelope;
        std::optional<QString> own;
        std::optional<Pair> result;
    } cases[] = {
        {"no own address", envelope({"a@x.fr"}, QStringList{"b@x.fr"}, QStringList{}), std::nullopt, std::nullopt},
        {"only the sender besides me", envelope({"a@x.fr"}, QStringList{"moi@x.fr"}, QStringList{}), "moi@x.fr", std::nullopt},
        {"own address in capitals removed", envelope({"a@x.fr"}, QStringList{"MOI@X.FR", "b@x.fr"}, QStringList{"c@x.fr"}),
         "moi@x.fr", Pair{{"a@x.fr", "b@x.fr"}, {"c@x.fr"}}},
        {"sender is me: first Cc moves to To", envelope({"moi@x.fr"}, QStringList{"Moi@x.fr"}, QStringList{"c@x.fr", "d@x.fr"}),
         "moi@x.fr", Pair{{"c@x.fr"}, {"d@x.fr"}}},
        {"repeats across lists keep first spelling", envelope({"A@x.fr"}, QStringList{"a@x.fr", "b@x.fr"}, QStringList{"B@X.fr"}),
         "moi@x.fr", Pair{{"A@x.fr", "b@x.fr"}, {}}},
        {"absent lists count as empty", envelope({"a@x.fr", "b@x.fr"}, std::nullopt, std::nullopt), "moi@x.fr",
         Pair{{"a@x.fr", "b@x.fr"}, {}}},
        {"absent lists and one other", envelope({"a@x.fr"}, std::nullopt, std::nullopt), "moi@x.fr", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.envelope.replyAll(c.own), c.result) << c.what;
}

TEST(MailEnvelope, KeyedForm)
{
    // The empty Cc list is written as [], whereas the bare envelope below leaves both optional
    // keys out, and reading must restore that difference.
    const MailEnvelope full{"Objet", "<m@x>", {"<p@x>", "<m@x>"}, {"a@x.fr"}, QStringList{"b@x.fr"}, QStringList{}};
    EXPECT_EQ(json::serialize(full.toJson()),
              R"({"subject":"Objet","messageID":"<m@x>","references":["<p@x>","<m@x>"],"replyAddresses":["a@x.fr"],)"
              R"("toAddresses":["b@x.fr"],"ccAddresses":[]})");
    EXPECT_EQ(MailEnvelope::fromJson(full.toJson()), full);

    const MailEnvelope bare{"", "<m@x>", {"<m@x>"}, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(json::serialize(bare.toJson()), R"({"subject":"","messageID":"<m@x>","references":["<m@x>"],"replyAddresses":[]})");
    const MailEnvelope back = MailEnvelope::fromJson(bare.toJson());
    EXPECT_FALSE(back.toAddresses.has_value());
    EXPECT_FALSE(back.ccAddresses.has_value());

    const auto read = [](const char* text) { return MailEnvelope::fromJson(json::parse(text)); };
    // Null reads as absent for an optional list, key order does not matter, unknown keys are
    // ignored, and references may be empty.
    EXPECT_EQ(read(R"({"ccAddresses":null,"replyAddresses":[],"references":[],"messageID":"<m@x>","subject":"s","later":1})"),
              (MailEnvelope{"s", "<m@x>", {}, {}, std::nullopt, std::nullopt}));
    // In order: no subject, a string in place of a list, a number inside a list, a string for an
    // optional list, and an array at the top. An optional list may be missing or null, but a value
    // of the wrong type is still an error.
    for (const char* broken : {R"({"messageID":"<m@x>","references":[],"replyAddresses":[]})",
                               R"({"subject":"s","messageID":"<m@x>","references":"<m@x>","replyAddresses":[]})",
                               R"({"subject":"s","messageID":"<m@x>","references":[],"replyAddresses":[1]})",
                               R"({"subject":"s","messageID":"<m@x>","references":[],"replyAddresses":[],"toAddresses":"a"})",
                               R"([])"})
        EXPECT_THROW(read(broken), DecodingError) << broken;
}
