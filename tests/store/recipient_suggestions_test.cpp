/*
 * Checks how RecipientDirectory merges, ranks, caps and searches mail contacts, and how
 * RecipientInput reads and rewrites an address field. Contacts go in through record() and come
 * back ranked through contacts(). For a search, the field text and caret become a RecipientInput:
 * its token gives the query, and addresses already present are left out of suggestions(). Expected
 * lists are ordered, so they check ranking as well as membership. Dates are offsets from one fixed
 * UTC instant, which keeps results independent of the clock.
 */
#include "store/RecipientSuggestions.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

const QDateTime base(QDate(2024, 3, 1), QTime(12, 0), QTimeZone::utc());

// Dates the contact the given number of minutes after base, so a larger number is more recent.
// Leaving minutes out gives an undated contact, unlike 0, which is dated exactly at base.
RecipientContact contact(const QString& address, std::optional<QString> name = std::nullopt,
                         std::optional<int> minutes = std::nullopt)
{
    std::optional<QDateTime> date;
    if (minutes)
        date = base.addSecs(*minutes * 60);
    return {address, std::move(name), date};
}

QStringList addresses(const QList<RecipientContact>& contacts)
{
    QStringList result;
    for (const RecipientContact& c : contacts)
        result.push_back(c.address);
    return result;
}

// Uses an empty selection at caret. A rejected position is reported as a test failure and yields a
// default input, so the calling test runs on without dereferencing an empty optional.
RecipientInput input(const QString& text, qsizetype caret, const QStringList& excluding = {})
{
    const auto made = RecipientInput::make(text, {caret, 0}, excluding);
    EXPECT_TRUE(made.has_value()) << text.toStdString();
    return made.value_or(RecipientInput{});
}

}  // namespace

TEST(RecipientDirectory, MergesRecordsOfOneAddress)
{
    // Spelling and date come from the newer record, a tie going to the later one, and an undated
    // record counts as older. A missing name never erases a known one: Ana at 0 followed by a
    // nameless record at 9 gives the new spelling, date 9 and name Ana.
    struct Case {
        const char* label;
        QList<RecipientContact> first;
        QList<RecipientContact> second;
        RecipientContact expected;
    } cases[] = {
        {"newer spelling wins", {contact("Ana@Example.com", "Ana", 0)}, {contact("ana@example.COM", "Ana B", 5)},
         contact("ana@example.COM", "Ana B", 5)},
        {"equal dates: the new record wins", {contact("ana@example.com", "Old", 0)},
         {contact("ANA@example.com", "New", 0)}, contact("ANA@example.com", "New", 0)},
        {"newer without a name keeps the old name", {contact("ana@example.com", "Ana", 0)},
         {contact("Ana@example.com", std::nullopt, 9)}, contact("Ana@example.com", "Ana", 9)},
        {"older name fills a missing name only", {contact("Ana@example.com", std::nullopt, 9)},
         {contact("ana@example.com", "Ana", 0)}, contact("Ana@example.com", "Ana", 9)},
        {"older name never replaces a name", {contact("Ana@example.com", "Ana", 9)},
         {contact("ana@example.com", "Other", 0)}, contact("Ana@example.com", "Ana", 9)},
        {"undated record keeps the dated entry", {contact("Ana@example.com", std::nullopt, 9)},
         {contact("ana@example.com", "Ana")}, contact("Ana@example.com", "Ana", 9)},
        {"two undated records: the new one wins", {contact("ana@example.com", "Ana")},
         {contact("ANA@example.com")}, contact("ANA@example.com", "Ana")},
        {"duplicates inside one list merge in order", {},
         {contact("a@example.com", "A", 1), contact("A@example.com", std::nullopt, 2)},
         contact("A@example.com", "A", 2)},
    };
    for (const Case& c : cases) {
        RecipientDirectory directory;
        directory.record(c.first);
        directory.record(c.second);
        EXPECT_EQ(directory.contacts().size(), 1) << c.label;
        if (!directory.contacts().isEmpty()) {
            EXPECT_EQ(directory.contacts().first(), c.expected) << c.label;
        }
    }
}

TEST(RecipientDirectory, OrdersNewestFirstThenByLowerCaseAddress)
{
    RecipientDirectory directory;
    // The three contacts at minute 5 tie and fall back to lower-case address order; comparing raw
    // case would put Bob and Zed before amy. Undated contacts follow all dated ones, sorted the
    // same way.
    directory.record({contact("old@example.com", std::nullopt, 1), contact("never@example.com"),
                      contact("Zed@example.com", std::nullopt, 5), contact("amy@example.com", std::nullopt, 5),
                      contact("Bob@example.com", std::nullopt, 5), contact("aaron@example.com")});
    EXPECT_EQ(addresses(directory.contacts()),
              QStringList({"amy@example.com", "Bob@example.com", "Zed@example.com", "old@example.com",
                           "aaron@example.com", "never@example.com"}));
}

TEST(RecipientDirectory, SkipsInvalidAddresses)
{
    // The local part and the @ take 65 bytes and .example.com takes 12, so 177 or 178 filler
    // characters give 254 or 255 in total.
    const QString local = QString(64, QLatin1Char('a'));
    RecipientDirectory directory;
    // 254 bytes are accepted, 255 are not.
    const QString fits = local + "@" + QString(254 - 65 - 12, QLatin1Char('h')) + ".example.com";
    const QString tooLong = local + "@" + QString(255 - 65 - 12, QLatin1Char('h')) + ".example.com";
    ASSERT_EQ(fits.toUtf8().size(), 254);
    ASSERT_EQ(tooLong.toUtf8().size(), 255);
    directory.record({contact(tooLong), contact("trailing@example.com "), contact(" leading@example.com"),
                      contact("no-at.example.com"), contact(""), contact("ok@example.com"), contact(fits)});
    EXPECT_EQ(addresses(directory.contacts()), QStringList({fits, "ok@example.com"}));
}

TEST(RecipientDirectory, KeepsTheTwoThousandMostRecent)
{
    // Equal dates: the address sorting last is dropped.
    QList<RecipientContact> sameDay;
    // The inclusive bound makes 2001 contacts, one over the cap. Four-digit padding makes text
    // order agree with numeric order, so p2000 is the one dropped.
    for (int i = 0; i <= 2000; ++i)
        sameDay.push_back(contact(QStringLiteral("p%1@example.com").arg(i, 4, 10, QLatin1Char('0')), std::nullopt, 0));
    RecipientDirectory directory;
    directory.record(sameDay);
    ASSERT_EQ(directory.contacts().size(), 2000);
    EXPECT_EQ(directory.contacts().first().address, "p0000@example.com");
    EXPECT_EQ(directory.contacts().last().address, "p1999@example.com");

    // A newer contact pushes out the least recent one, across separate records.
    directory.record({contact("z@example.com", std::nullopt, 10)});
    ASSERT_EQ(directory.contacts().size(), 2000);
    EXPECT_EQ(directory.contacts().first().address, "z@example.com");
    EXPECT_EQ(directory.contacts().last().address, "p1998@example.com");

    // An undated contact is the least recent of all, so it does not get in.
    directory.record({contact("undated@example.com")});
    EXPECT_EQ(directory.contacts().size(), 2000);
    EXPECT_FALSE(addresses(directory.contacts()).contains("undated@example.com"));
}

TEST(RecipientDirectory, EqualityComparesAllFields)
{
    RecipientDirectory a;
    a.record({contact("ana@example.com", "Ana", 1)});
    RecipientDirectory b = a;
    b.record({contact("ana@example.com", "Ana", 1)});
    EXPECT_EQ(a, b);
    b.record({contact("ana@example.com", "Ana", 2)});
    EXPECT_NE(a, b);
}

TEST(RecipientDirectory, SuggestionsFoldCaseAndAccentsButNotWidth)
{
    RecipientDirectory directory;
    directory.record({contact("zola@q.fr", "Emile Zola", 3), contact("cd@q.fr", "CHLOÉ Durand", 2),
                      contact("w@q.fr", "Ｗide", 1)});
    // Full-width Ｗ is not folded to w: w finds that contact by its address, wi finds nothing, and
    // ｗI matches the name because case still folds among full-width letters. A query of only
    // spaces or tabs suggests nothing, not everyone.
    struct Case {
        QString query;
        QStringList expected;
    } cases[] = {
        {"é", {"zola@q.fr", "cd@q.fr", "w@q.fr"}},
        {"É", {"zola@q.fr", "cd@q.fr", "w@q.fr"}},
        {"chloé", {"cd@q.fr"}},
        {"CHLOE DU", {"cd@q.fr"}},
        {" zola\t", {"zola@q.fr"}},
        {"w", {"w@q.fr"}},
        {"wi", {}},
        {"ｗI", {"w@q.fr"}},
        {"   ", {}},
        {"\t", {}},
        {"nobody", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addresses(directory.suggestions(input(c.query, c.query.size()), std::nullopt)), c.expected)
            << c.query.toStdString();
}

// An internationalised host is one address in either spelling, shown and matched in Unicode.
TEST(RecipientDirectory, InternationalHosts)
{
    RecipientDirectory directory;
    directory.record({contact("petr@xn--e1afmkfd.xn--p1ai", "Пётр", 1)});
    // Petr's second record names the same host as the punycode one above, so they merge: the local
    // part takes the newer spelling, the host becomes lower-case Unicode, and the name survives
    // from the first record.
    directory.record({contact("Petr@ПРИМЕР.РФ", std::nullopt, 2), contact("иван@пример.рф", "Иван", 0),
                      contact("anna@bücher.de", std::nullopt, 3)});
    EXPECT_EQ(addresses(directory.contacts()), QStringList({"anna@bücher.de", "Petr@пример.рф", "иван@пример.рф"}));
    EXPECT_EQ(directory.contacts()[1].name, "Пётр");
    // Matching runs on the displayed form, so xn-- finds nothing although one contact was recorded
    // with it.
    struct Case {
        QString query;
        QStringList expected;
    } cases[] = {
        {"пример", {"Petr@пример.рф", "иван@пример.рф"}},
        {"petr@при", {"Petr@пример.рф"}},
        {"ПЁТР", {"Petr@пример.рф"}},
        {"buch", {"anna@bücher.de"}},
        {"xn--", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addresses(directory.suggestions(input(c.query, c.query.size()), std::nullopt)), c.expected)
            << c.query.toStdString();
}

TEST(RecipientDirectory, SuggestionsPutPrefixMatchesFirst)
{
    // Six prefix matches, one substring match: the five most recent prefix matches.
    RecipientDirectory many;
    QList<RecipientContact> contacts;
    for (int i = 1; i <= 6; ++i)
        contacts.push_back(contact(QStringLiteral("mar%1@example.com").arg(i), std::nullopt, i));
    // The newest contact of all, but it matches only inside the address, so it ranks below the
    // prefix matches, which already fill the limit of five.
    contacts.push_back(contact("omar@example.com", std::nullopt, 100));
    many.record(contacts);
    EXPECT_EQ(addresses(many.suggestions(input("mar", 3), std::nullopt)),
              QStringList({"mar6@example.com", "mar5@example.com", "mar4@example.com", "mar3@example.com",
                           "mar2@example.com"}));

    // Two prefix matches and four substring matches: both prefixes, then the newest substrings.
    RecipientDirectory mixed;
    // A prefix of the name counts like a prefix of the address, so Marc and mara lead despite
    // having the oldest dates. Three places remain for substring matches, which leaves out a4.
    mixed.record({contact("a1@example.com", "Xmar", 10), contact("a2@example.com", "Ymar", 9),
                  contact("a3@example.com", "Zmar", 8), contact("a4@example.com", "Wmar", 7),
                  contact("mara@example.com", std::nullopt, 1), contact("b@example.com", "Marc", 2)});
    EXPECT_EQ(addresses(mixed.suggestions(input("Mar", 3), std::nullopt)),
              QStringList({"b@example.com", "mara@example.com", "a1@example.com", "a2@example.com",
                           "a3@example.com"}));
}

TEST(RecipientDirectory, SuggestionsLeaveOutOwnAndPresentAddresses)
{
    RecipientDirectory directory;
    directory.record({contact("me@example.com", "Moi", 5), contact("Ana@example.com", std::nullopt, 4),
                      contact("anatole@example.com", std::nullopt, 3), contact("anais@example.com", std::nullopt, 2),
                      contact("annie@example.com", std::nullopt, 1)});
    // The caret at 21 is the end of the text, so the query is an, and ANA counts as already
    // present. Anais is left out through the excluding list. Both comparisons ignore case and
    // surrounding whitespace.
    const RecipientInput field = input(" ANA@example.com ; an", 21, {"  Anais@Example.com\t"});
    EXPECT_EQ(addresses(directory.suggestions(field, "ME@example.com")),
              QStringList({"anatole@example.com", "annie@example.com"}));
    // The name Moi matches mo, so only the own address can explain the empty result; the next line
    // finds the contact once no own address is given.
    EXPECT_EQ(addresses(directory.suggestions(input("mo", 2), "Me@Example.com")), QStringList());
    EXPECT_EQ(addresses(directory.suggestions(input("mo", 2), std::nullopt)), QStringList({"me@example.com"}));
}

TEST(RecipientInput, ParsesTheTokenAroundTheSelection)
{
    // Ranges are an offset and a length. The token keeps its surrounding whitespace while the
    // query is trimmed of spaces and tabs, though not of a newline: in the fourth case the token
    // {7, 3} is tab, x and space, and the query is x. A caret just before a comma belongs to the
    // left token, one just after it to the right token.
    struct Case {
        QString text;
        TextRange selection;
        bool valid;
        TextRange token;
        QString query;
        QSet<QString> others;
    } cases[] = {
        {"", {0, 0}, true, {0, 0}, "", {""}},
        {"a@b.fr, Cl", {10, 0}, true, {7, 3}, "Cl", {"a@b.fr", ""}},
        {"a@b.fr, Cl", {3, 0}, true, {0, 6}, "a@b.fr", {"", "cl"}},
        {"A@B.fr;\tx ;c", {9, 1}, true, {7, 3}, "x", {"a@b.fr", "", "c"}},
        {"a, b", {1, 0}, true, {0, 1}, "a", {"", "b"}},
        {"a, b", {2, 0}, true, {2, 2}, "b", {"a", ""}},
        {"a,\nb", {4, 0}, true, {2, 2}, "\nb", {"a", ""}},
        {"a, b", {1, 2}, false, {}, "", {}},
        {"a, b", {-1, 0}, false, {}, "", {}},
        {"a, b", {5, 0}, false, {}, "", {}},
        {"a, b", {3, 2}, false, {}, "", {}},
        {"a, b", {1, -1}, false, {}, "", {}},
        {"a, b", {4, 0}, true, {2, 2}, "b", {"a", ""}},
    };
    // Rejected selections either cross a separator, as {1, 2} does over the comma, or leave the
    // text: {3, 2} would end at 5 in a text of length 4.
    for (const Case& c : cases) {
        const auto parsed = RecipientInput::make(c.text, c.selection, {});
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text.toStdString() << " @" << c.selection.location;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->text, c.text);
        EXPECT_EQ(parsed->token, c.token) << c.text.toStdString() << " @" << c.selection.location;
        EXPECT_EQ(parsed->query, c.query) << c.text.toStdString();
        EXPECT_EQ(parsed->otherAddresses, c.others) << c.text.toStdString();
    }
}

TEST(RecipientInput, InsertsThePickedAddress)
{
    const QString text = "ana@example.com, bo";
    const RecipientInput atEnd = input(text, text.size());
    EXPECT_EQ(atEnd.token, (TextRange{16, 3}));
    // The whole token, space included, is replaced, and true appends a comma and a space for the
    // next recipient. The caret lands after them: 15 + 2 + 15 + 2 = 34, or 32 without the trailing
    // pair.
    EXPECT_EQ(atEnd.inserting("bob@example.com", true),
              (RecipientInput::Insertion{"ana@example.com, bob@example.com, ", {34, 0}}));
    EXPECT_EQ(atEnd.inserting("bob@example.com", false),
              (RecipientInput::Insertion{"ana@example.com, bob@example.com", {32, 0}}));

    const RecipientInput inFirst = input(text, 2);
    // A comma already follows this token, so true adds no second one and the caret stops right
    // after the 16 characters of the new address.
    EXPECT_EQ(inFirst.inserting("anna@example.com", true),
              (RecipientInput::Insertion{"anna@example.com, bo", {16, 0}}));

    // Positions count UTF-16 code units.
    const QString wide = QString::fromUtf8("😀x;y");
    // The emoji takes two units, so x is at 2, the semicolon at 3 and y at 4. The semicolon is
    // kept, and the caret ends at 2 + 1 + 2 + 13 + 2 = 20.
    const RecipientInput emoji = input(wide, wide.size());
    EXPECT_EQ(emoji.token, (TextRange{4, 1}));
    EXPECT_EQ(emoji.inserting("z@example.com", true),
              (RecipientInput::Insertion{QString::fromUtf8("😀x; z@example.com, "), {20, 0}}));
}
