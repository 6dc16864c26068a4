#include "model/TextDirection.h"

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Marks written by name, so that the cases read as what they hold.
QString marks(QString text)
{
    const std::pair<const char*, char16_t> names[] = {
        {"<LRE>", 0x202A}, {"<RLE>", 0x202B}, {"<PDF>", 0x202C}, {"<LRO>", 0x202D}, {"<RLO>", 0x202E},
        {"<LRI>", 0x2066}, {"<RLI>", 0x2067}, {"<FSI>", 0x2068}, {"<PDI>", 0x2069}};
    for (const auto& [name, mark] : names)
        text.replace(QString::fromLatin1(name), QString(QChar(mark)));
    return text;
}

}  // namespace

TEST(TextDirection, NamesLoseOverridesAndUnpairedIsolates)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"invoice<RLO>gpj.exe", "invoicegpj.exe"},
        {"facture<RLO>fdp.exe", "facturefdp.exe"},
        {"<RLO>ecivreS TI lanretnI", "ecivreS TI lanretnI"},
        {"a<LRE>b<RLE>c<PDF>d<LRO>e", "abcde"},
        {"Alice Martin", "Alice Martin"},
        {"مرحبا", "مرحبا"},
        // Isolates that pair up stay; a lone one, or one whose pair a paragraph end cut off, goes.
        {"a<RLI>b<PDI>c", "a<RLI>b<PDI>c"},
        {"a<RLI>b", "ab"},
        {"a<PDI>b<FSI>c<PDI>", "ab<FSI>c<PDI>"},
        {"<LRI><RLI>x<PDI>", "<RLI>x<PDI>"},
        {"<RLI>a\nb<PDI>", "a\nb"},
        {"<RLO>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(direction::withoutOverrides(marks(QString::fromUtf8(c.text))), marks(QString::fromUtf8(c.expected))) << c.text;
}

TEST(TextDirection, IsolatedTextEndsItsOwnControls)
{
    const struct {
        const char* text;
        const char* isolated;
        const char* cut;  // isolatedCut(text, "…")
        bool rightToLeft;
        bool needsIsolation;  // whether it can reorder the words beside it at all
    } cases[] = {
        {"Bonjour", "<FSI>Bonjour<PDI>", "<LRI><FSI>Bonjour<PDI>…<PDI>", false, false},
        {"שלום Alice", "<FSI>שלום Alice<PDI>", "<RLI><FSI>שלום Alice<PDI>…<PDI>", true, true},
        {"123 مرحبا", "<FSI>123 مرحبا<PDI>", "<RLI><FSI>123 مرحبا<PDI>…<PDI>", true, true},
        // Overrides stay inside (a subject keeps them) but end with the isolate; a closing mark of
        // the text's own cannot end the isolate early, nor an opening one swallow its end.
        {"invoice<RLO>gpj.exe", "<FSI>invoice<RLO>gpj.exe<PDI>", "<LRI><FSI>invoice<RLO>gpj.exe<PDI>…<PDI>", false, true},
        {"x<PDI><RLO>y", "<FSI>x<RLO>y<PDI>", "<LRI><FSI>x<RLO>y<PDI>…<PDI>", false, true},
        {"<RLI>abc", "<FSI>abc<PDI>", "<LRI><FSI>abc<PDI>…<PDI>", false, true},
        // The first strong letter outside the text's own isolates gives the direction.
        {"<RLI>שלום<PDI> Alice", "<FSI><RLI>שלום<PDI> Alice<PDI>", "<LRI><FSI><RLI>שלום<PDI> Alice<PDI>…<PDI>", false, true},
        {"", "<FSI><PDI>", "<LRI><FSI><PDI>…<PDI>", false, false},
        // Arabic-Indic digits move the words beside them; other scripts and symbols do not.
        {"٣ pommes", "<FSI>٣ pommes<PDI>", "<LRI><FSI>٣ pommes<PDI>…<PDI>", false, true},
        {"東京 Ωmega 123 -> (ok)", "<FSI>東京 Ωmega 123 -> (ok)<PDI>", "<LRI><FSI>東京 Ωmega 123 -> (ok)<PDI>…<PDI>", false,
         false},
    };
    for (const auto& c : cases) {
        const QString text = marks(QString::fromUtf8(c.text));
        EXPECT_EQ(direction::isolated(text), marks(QString::fromUtf8(c.isolated))) << c.text;
        EXPECT_EQ(direction::isolatedCut(text, u"…"), marks(QString::fromUtf8(c.cut))) << c.text;
        EXPECT_EQ(direction::startsRightToLeft(text), c.rightToLeft) << c.text;
        EXPECT_EQ(direction::needsIsolation(text), c.needsIsolation) << c.text;
    }
}

// Outside text among the program's words (a forward's quoted lines): the overrides go, and only text
// that could reorder what stands beside it gains isolate marks, so plain text goes out unchanged.
TEST(TextDirection, OutsideTextAmongWords)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Alice <alice@exemple.fr>", "Alice <alice@exemple.fr>"},
        {"Service <RLO>elbatpecca <svc@evil.example>", "Service elbatpecca <svc@evil.example>"},
        {"Service <LRO>elbatpecca<PDF> <svc@evil.example>", "Service elbatpecca <svc@evil.example>"},
        {"Votre facture invoice<RLO>gpj.exe", "Votre facture invoicegpj.exe"},
        {"a<RLI>b", "ab"},
        {"דוד <david@exemple.fr>", "<FSI>דוד <david@exemple.fr><PDI>"},
        {"<RLO>דוד<PDF> x<PDI>", "<FSI>דוד x<PDI>"},
        {"a<RLI>b<PDI>c", "<FSI>a<RLI>b<PDI>c<PDI>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(direction::amongWords(marks(QString::fromUtf8(c.text))), marks(QString::fromUtf8(c.expected))) << c.text;
}
