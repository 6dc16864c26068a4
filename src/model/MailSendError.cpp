/*
 * Gives each kind of sending failure its French sentence, adding the HTTP status, file name or
 * address where the kind carries one.
 */
#include "model/MailSendError.h"

namespace veltrona {

QString MailSendError::description() const
{
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // that lacks a sentence; without one it would fall through to the empty string at the end.
    switch (kind_) {
    case Kind::rejected:
        return QStringLiteral("Gmail a refusé l’envoi (HTTP ") + QString::number(status_) + QStringLiteral(").");
    case Kind::unreadableAttachment:
        // Concatenated rather than arg(): a file name may itself contain "%1".
        return QStringLiteral("Impossible de lire le fichier « ") + fileName_ + QStringLiteral(" ».");
    case Kind::recipients:
        return QStringLiteral("Saisis une adresse valide par destinataire, séparée par une virgule.");
    // `fileName_` holds the refused address for this kind, not a file name.
    case Kind::unsendableAddress:
        // The address is isolated so that a right-to-left one cannot reorder the sentence around it.
        return QStringLiteral("Impossible d’envoyer à « \u2068") + fileName_
            + QStringLiteral("\u2069 » : les accents et les lettres non latines avant le « @ » ne sont pas pris en charge.");
    case Kind::sender:
        return QStringLiteral("Impossible de déterminer une adresse d’expéditeur Gmail valide.");
    case Kind::emptyReply:
        return QStringLiteral("Écris une réponse avant de l’envoyer.");
    case Kind::emptyFeedback:
        return QStringLiteral("Écris un message avant de l’envoyer.");
    case Kind::missingOriginal:
        return QStringLiteral("Impossible de récupérer le message d’origine pour le joindre au transfert.");
    case Kind::permission:
        return QStringLiteral("Gmail demande une autorisation d’envoi. Clique sur Autoriser l’envoi.");
    case Kind::tooLarge:
        return QStringLiteral("Le message à envoyer dépasse la taille acceptée par Gmail.");
    // Asks the user to look in the sent messages first, since a retry could send the message
    // twice.
    case Kind::uncertain:
        return QStringLiteral("Gmail n’a pas confirmé l’envoi. Vérifie les messages envoyés avant de réessayer.");
    // The 25 is fixed wording: nothing here ties it to the limit applied when sending, so the two
    // must be changed together.
    case Kind::attachmentsTooLarge:
        return QStringLiteral("La taille totale des pièces jointes dépasse 25 Mo.");
    }
    return {};
}

}  // namespace veltrona
