#include "model/MailReadableText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace veltrona;

namespace {

struct ReadableCase {
    const char* name;
    QString html;
    QString text;
    QList<MailReadableText::Link> links = {};
};

MailReadableText readableOf(const QString& html)
{
    const std::optional<MailHTML> mail = MailHTML::make(html);
    EXPECT_TRUE(mail);
    return mail ? MailReadableText::of(*mail) : MailReadableText{};
}

}  // namespace

// What a screen reader reads of an HTML letter: the sanitised letter's text, in reading order.
TEST(MailReadableText, ReadsTheSanitisedLetterInReadingOrder)
{
    const QList<ReadableCase> cases = {
        {"blocks stand on lines of their own, white space folds as in a browser",
         "<h1>Ordre du jour</h1>\n<p>Bonjour,\n   voici   le  programme.</p><ul><li>Budget</li><li> Calendrier </li></ul>",
         "Ordre du jour\nBonjour, voici le programme.\nBudget\nCalendrier"},
        {"a line break starts a line, inline elements do not",
         "<p>À bientôt,<br>Léa <b>Martin</b><span>-Durand</span></p>", "À bientôt,\nLéa Martin-Durand"},
        {"nested blocks make one break, not one per level",
         "<div><div><p>Un</p></div></div><div><p>Deux</p></div>", "Un\nDeux"},
        {"table cells are apart, rows on their lines",
         "<table><tr><td>Nom</td><td>Lieu</td></tr><tr><td>Léa</td><td>Lyon</td></tr></table>",
         "Nom Lieu\nLéa Lyon"},
        {"preformatted text keeps its spaces and its lines",
         "<pre>a  b\nc</pre>", "a  b\nc"},
        {"a link is its text, with where it leads",
         "<p>Voir le <a href=\"https://exemple.fr/programme\">programme</a> de jeudi.</p>",
         "Voir le programme de jeudi.", {{8, 17, "https://exemple.fr/programme"}}},
        {"a link around several words, after a line",
         "<p>Bonjour</p><p><a href=\"https://exemple.fr/a\">  le   plan </a></p>", "Bonjour\nle plan",
         {{8, 15, "https://exemple.fr/a"}}},
        {"a link the link rule refuses reads as text only",
         "<p><a href=\"javascript:alert(1)\">ici</a> et là</p>", "ici et là"},
        {"styles and the head are not read",
         "<html><head><title>Titre</title><style>p { color: red }</style></head><body><p>Texte</p></body></html>",
         "Texte"},
        {"an image reads as its alternative text",
         "<p>Avant <img src=\"https://exemple.fr/i.png\" alt=\"Plan d’accès\"> après</p>", "Avant Plan d’accès après"},
        {"non-breaking spaces stay",
         "<p>10&nbsp;€</p>", QStringLiteral("10\u00A0€")},
        {"text the letter hides is not read, nor its links",
         "<div style=\"display:none;max-height:0\">Aperçu caché <a href=\"https://exemple.fr/x\">x</a></div>"
         "<p>Bonjour<span style=\"color:red; DISPLAY : None !important\"> secret</span></p>"
         "<p hidden>Caché</p><p aria-hidden=\"true\">Muet</p><p style=\"display:none; display:block\">Vu</p>",
         "Bonjour\nVu"},
        {"a class the letter's style sheet hides is not read",
         "<html><head><style>.preheader, h2.autre { display: none !important } .vu { display: block }</style></head>"
         "<body><div class=\"x  preheader\">Résumé</div><p class=\"vu\">Texte</p></body></html>",
         "Texte"},
        {"a class hidden only under a condition is read",
         "<html><head><style>@media (max-width: 600px) { .bureau { display: none } } .pre { display: none }</style>"
         "</head><body><p class=\"bureau\">Tableau</p><p class=\"pre\">Résumé</p></body></html>",
         "Tableau"},
    };
    for (const ReadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MailReadableText readable = readableOf(c.html);
        EXPECT_EQ(readable.text, c.text);
        EXPECT_EQ(readable.links, c.links);
        for (const MailReadableText::Link& link : readable.links)
            EXPECT_FALSE(readable.text.mid(link.start, link.end - link.start).trimmed().isEmpty());
    }
}

// The letter arrives as pieces (markup and images apart): the text runs across them unbroken.
TEST(MailReadableText, ReadsAcrossImagePieces)
{
    MailHTML mail;
    mail.pieces = {MailHTML::Markup{"<p>Voici "}, MailHTML::Image{MailHTML::RemoteSource{"https://exemple.fr/a.png"},
                                                                  {"le plan", QString()}},
                   MailHTML::Markup{" & la <a href=\"https://exemple.fr/\">carte</a></p><p>Fin</p>"}};
    const MailReadableText readable = MailReadableText::of(mail);
    EXPECT_EQ(readable.text, "Voici le plan & la carte\nFin");
    EXPECT_EQ(readable.links, QList<MailReadableText::Link>({{19, 24, "https://exemple.fr/"}}));
}
