// A second yardstick for the start-up measurements: the bare window of bare_window.cpp, which also
// draws as much text as the mailbox's first frame (about sixty strings: the sidebar, the list's
// header and a screen of rows, elided to their columns), in the seven Inter faces and sizes that
// frame asks for. Timed against bare_window, it tells what the first frame's text alone costs a
// Qt Widgets program: the font engines, the shaping and the glyphs, all on the window's thread.
#include "FirstFrameWindow.h"

#include <QFontMetrics>
#include <QPainter>

#include <array>

namespace {

QFont inter(QFont::Weight weight, int pixels)
{
    QFont font(QStringLiteral("Inter"));
    font.setWeight(weight);
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

struct Row {
    const char* correspondent;
    const char* subject;
    const char* snippet;
    const char* date;
};

constexpr std::array rows{
    Row{"Camille Renaud", "Une table pour samedi",
        "Bonjour, je voudrais réserver une table pour quatre personnes samedi soir vers vingt heures si possible.",
        "14:32"},
    Row{"Marie Dupont", "Re: Facture du mois de novembre",
        "Voici la facture demandée, merci de me confirmer sa bonne réception avant la fin de la semaine.", "hier"},
    Row{"Service client", "Votre commande a été expédiée",
        "Le colis arrivera demain entre 9 h et 12 h. Vous pouvez suivre son trajet depuis votre espace.", "lun."},
    Row{"Lucas Martin", "Photos du week-end",
        "J’ai enfin trié les photos de la randonnée : les meilleures sont dans le dossier partagé, dis-moi.",
        "12 déc."},
    Row{"Banque Populaire", "Votre relevé est disponible",
        "Votre relevé de compte du mois est consultable dans votre espace personnel, rubrique documents.",
        "11 déc."},
    Row{"Sophie Bernard", "Réunion de jeudi",
        "Peux-tu préparer les chiffres du trimestre pour la réunion ? Je m’occupe de la présentation.", "10 déc."},
    Row{"Julien Petit", "Covoiturage",
        "Je pars vers 8 h de la gare, il reste deux places si ça intéresse quelqu’un de l’équipe.", "9 déc."},
    Row{"Mairie", "Inscriptions à la cantine",
        "Les inscriptions pour le deuxième trimestre sont ouvertes jusqu’au vendredi 20 décembre inclus.",
        "8 déc."},
    Row{"Élodie Moreau", "Anniversaire de Paul",
        "On organise une surprise samedi prochain, tu peux venir vers 19 h ? Apporte un dessert si tu veux.",
        "7 déc."},
    Row{"Librairie du Centre", "Votre réservation est arrivée",
        "Le livre que vous avez réservé vous attend en magasin pendant quinze jours à compter d’aujourd’hui.",
        "6 déc."},
    Row{"Thomas Leroy", "Devis travaux",
        "Suite à notre visite, veuillez trouver ci-joint le devis pour la rénovation de la salle de bain.", "5 déc."},
    Row{"Association sportive", "Assemblée générale",
        "L’assemblée générale aura lieu le 15 janvier à 18 h 30 dans la salle polyvalente de la mairie.", "4 déc."},
};

constexpr std::array sidebar{"Rechercher", "Boîte de réception", "Non lus", "Envoyés", "Archivés", "Camille Renaud",
                             "Nouveau message", "Boîte de réception", "12 conversations"};

class TextFloorWindow final : public bench::FirstFrameWindow {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // The mailbox's first frame asks for these faces and pixel sizes at the usual desktop text size.
        const QFont regular11 = inter(QFont::Normal, 11), regular12 = inter(QFont::Normal, 12),
                    regular13 = inter(QFont::Normal, 13), medium11 = inter(QFont::Medium, 11),
                    medium12 = inter(QFont::Medium, 12), semibold13 = inter(QFont::DemiBold, 13),
                    semibold15 = inter(QFont::DemiBold, 15);
        QPainter painter(this);
        auto draw = [&painter](const QFont& font, int x, int y, int width, const char* text) {
            painter.setFont(font);
            painter.drawText(QPoint(x, y), QFontMetrics(font).elidedText(QString::fromUtf8(text), Qt::ElideRight, width));
        };
        int y = 30;
        for (const char* text : sidebar) {
            draw(y < 60 ? regular13 : y > 200 ? semibold15 : medium12, 16, y, 200, text);
            y += 24;
        }
        y = 60;
        for (const Row& row : rows) {
            draw(semibold13, 260, y, 420, row.correspondent);
            draw(medium11, 960, y, 70, row.date);
            draw(regular13, 260, y + 18, 700, row.subject);
            draw(row.date[0] == '1' ? regular12 : regular11, 260, y + 36, 760, row.snippet);
            y += 54;
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    return bench::showFirstFrame<TextFloorWindow>(argc, argv);
}
