/*
 * Turns a keyring failure into the French sentence shown to the user. The action functions supply
 * noun phrases that complete that sentence, so they keep their article and take no full stop.
 */
#include "auth/KeychainFailure.h"

namespace veltrona {

QString KeychainFailure::description() const
{
    if (case_ == Case::unreadable)
        return QStringLiteral("Les données de connexion dans le trousseau sont illisibles. Reconnecte Gmail.");
    // With deleteAction and status 5 the text ends in "a refusé la suppression de la connexion
    // (code 5)."
    return QStringLiteral("Le trousseau du système a refusé ") + action_ + QStringLiteral(" (code ")
        + QString::number(status_) + QStringLiteral(").");
}

QString KeychainFailure::saveAction() { return QStringLiteral("l’enregistrement de la connexion"); }
QString KeychainFailure::loadAction() { return QStringLiteral("la lecture de la connexion"); }
QString KeychainFailure::deleteAction() { return QStringLiteral("la suppression de la connexion"); }
QString KeychainFailure::notificationsSaveAction() { return QStringLiteral("l’autorisation de Veltrona Notifications"); }
QString KeychainFailure::notificationsLoadAction() { return QStringLiteral("la lecture de la connexion en arrière-plan"); }
QString KeychainFailure::notificationsRemoveAction() { return QStringLiteral("le retrait de l’accès de Veltrona Notifications"); }

}  // namespace veltrona
