#include "model/MailSearch.h"

#include <gtest/gtest.h>

using namespace veltrona;

TEST(MailSearch, Terms)
{
    struct Case {
        QString typed;
        QStringList terms;  // empty: no search
    } cases[] = {
        {"", {}},
        {" \t\r\n\"\" \u00a0\u3000", {}},
        {"  facture  mars\n", {"facture", "mars"}},
        {"fac\"ture", {"fac", "ture"}},
        {"\"rapport annuel\" 2024", {"rapport", "annuel", "2024"}},
        {"Élodie\u2003CAFÉ", {"Élodie", "CAFÉ"}},
        {"a\u2028b\u0085c", {"a", "b", "c"}},
        {"e\u0301t\u00e9", {"e\u0301t\u00e9"}},
        {"«guillemets»", {"«guillemets»"}},
        // Quotes and blanks separate on their own, even where they join a neighbour into one
        // user-perceived character: a combining mark after a quote, a quote after U+0605.
        {"a\"\u0301b", {"a", "\u0301b"}},
        {"\"\u0301", {"\u0301"}},
        {"x\u0605\"y\"", {"x\u0605", "y"}},
        {"mot \u0301fin", {"mot", "\u0301fin"}},
        {"a\r\nb", {"a", "b"}},
        {"\U0001F600\"\U0001F600", {"\U0001F600", "\U0001F600"}},
    };
    for (const auto& c : cases) {
        const auto search = MailSearch::make(c.typed);
        if (c.terms.isEmpty()) {
            EXPECT_FALSE(search) << c.typed.toStdString();
            continue;
        }
        if (!search) {
            ADD_FAILURE() << c.typed.toStdString() << ": no search";
            continue;
        }
        EXPECT_EQ(search->terms, c.terms) << c.typed.toStdString();
        EXPECT_EQ(search->text, c.terms.join(' ')) << c.typed.toStdString();
    }
}

TEST(MailSearch, GmailQuery)
{
    struct Case {
        QString typed;
        QString query;
    } cases[] = {
        {"facture",
         R"({("facture") from:("facture") to:("facture") cc:("facture") bcc:("facture") subject:("facture")})"},
        {"Café  C:\\dossier",
         R"({("Café" "C:\\dossier") from:("Café" "C:\\dossier") to:("Café" "C:\\dossier") cc:("Café" "C:\\dossier") )"
         R"(bcc:("Café" "C:\\dossier") subject:("Café" "C:\\dossier")})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MailSearch::make(c.typed)->gmailQuery(), c.query) << c.typed.toStdString();
}

TEST(MailSearch, QueryQuotesAlwaysPair)
{
    // Each term is quoted in six places and holds no quote of its own.
    for (const QString& typed : {QString("\"\u0301rapport\"\u0301 annuel"), QString("\u0605\"a b\u0605\""),
                                QString("\"\u200d\"\u034f")}) {
        const auto search = MailSearch::make(typed);
        ASSERT_TRUE(search) << typed.toStdString();
        for (const QString& term : search->terms)
            EXPECT_FALSE(term.contains(u'"')) << typed.toStdString();
        EXPECT_EQ(search->gmailQuery().count(u'"'), 12 * search->terms.size()) << typed.toStdString();
    }
}
