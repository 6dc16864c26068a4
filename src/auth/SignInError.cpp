/*
 * Turns sign-in failures into the French sentences shown for them. SignInError chooses by its case
 * and GoogleServerError by its HTTP status; the text of CallbackListenerError, declared with
 * OAuthCallback, is kept here too.
 */
#include "auth/SignInError.h"

#include "auth/OAuthCallback.h"

namespace veltrona {

QString CallbackListenerError::description() const
{
    return QStringLiteral("Impossible d’ouvrir le serveur local qui reçoit le retour de connexion.");
}

QString SignInError::description() const
{
    // Without a default label the compiler can warn about a case left out. The expired case leaves
    // the switch for the final return, so every path gives a text.
    switch (case_) {
    case Case::desktopCredentials:
        return QStringLiteral("Sélectionne le fichier JSON d’un client OAuth Google de type Application de bureau.");
    case Case::browser:
        return QStringLiteral("Impossible d’ouvrir la page de connexion dans ton navigateur.");
    case Case::timeout:
        return QStringLiteral("La connexion a expiré. Relance-la depuis Veltrona.");
    case Case::refused:
        return QStringLiteral("Google n’a pas autorisé la lecture des mails.");
    case Case::token:
        return QStringLiteral("Google n’a pas accepté la connexion. Vérifie le client OAuth et réessaie.");
    case Case::expired:
        break;
    }
    return QStringLiteral("L’autorisation a expiré. Reconnecte ton compte Gmail.");
}

QString GoogleServerError::description() const
{
    QString status;
    switch (status_) {
    case 500:
        status = QStringLiteral("erreur interne du serveur");
        break;
    case 502:
        status = QStringLiteral("passerelle incorrecte");
        break;
    case 503:
        status = QStringLiteral("service indisponible");
        break;
    case 504:
        status = QStringLiteral("délai de la passerelle dépassé");
        break;
    default:
        status = QStringLiteral("erreur du serveur");
        break;
    }
    // The number fills %1 first, then the text fills %2: 503 gives "HTTP 503 : service
    // indisponible", and an unlisted 507 gives "HTTP 507 : erreur du serveur".
    return QStringLiteral("Google est momentanément indisponible (HTTP %1 : %2). Réessaie dans un instant.")
        .arg(status_)
        .arg(status);
}

}  // namespace veltrona
