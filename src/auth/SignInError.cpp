#include "auth/SignInError.h"

namespace veltrona {

QString SignInError::description() const
{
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

}  // namespace veltrona
