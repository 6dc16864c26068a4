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
