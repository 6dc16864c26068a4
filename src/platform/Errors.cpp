/*
 * Builds the French texts of the application's errors and sorts caught exceptions for callers that
 * hold only a base reference or an exception pointer. Each error class supplies its text through
 * description(), and what() derives its own from that. The free functions recover the concrete
 * type, by a cast or by rethrowing, and fall back to a general answer for foreign exceptions.
 */
#include "platform/Errors.h"

#include <cstring>

namespace veltrona {

const char* Error::what() const noexcept
{
    // Building the text can throw, for example when memory runs out, and an exception leaving a
    // noexcept function would end the process. The text is kept in a member because the returned
    // pointer must outlive this call; the next call rewrites it.
    try {
        whatText_ = description().toStdString();
    } catch (...) {
        return "veltrona error";
    }
    return whatText_.c_str();
}

QString CancellationError::description() const
{
    return QStringLiteral("L’opération a été annulée.");
}

QString UrlError::description() const
{
    // There is no default label, so a compiler can warn when a new code has no text. Unknown
    // leaves the switch for the general sentence.
    switch (code_) {
    case Code::BadUrl:
        return QStringLiteral("L’adresse de la requête n’est pas valide.");
    case Code::TimedOut:
        return QStringLiteral("La requête a expiré.");
    case Code::CannotFindHost:
        return QStringLiteral("Le serveur est introuvable.");
    case Code::CannotConnectToHost:
        return QStringLiteral("Impossible de se connecter au serveur.");
    case Code::NetworkConnectionLost:
        return QStringLiteral("La connexion réseau a été perdue.");
    case Code::NotConnectedToInternet:
        return QStringLiteral("La connexion Internet semble désactivée.");
    case Code::SecureConnectionFailed:
        return QStringLiteral("La connexion sécurisée au serveur a échoué.");
    case Code::BadServerResponse:
        return QStringLiteral("Le serveur a renvoyé une réponse incorrecte.");
    case Code::CannotParseResponse:
        return QStringLiteral("La réponse du serveur est illisible.");
    case Code::Cancelled:
        return QStringLiteral("La requête a été annulée.");
    case Code::Unknown:
        break;
    }
    return QStringLiteral("Une erreur réseau inconnue s’est produite.");
}

QString PosixError::description() const
{
    return QStringLiteral("Erreur du système de fichiers (%1).").arg(QString::fromLocal8Bit(std::strerror(code_)));
}

// Turns an errno into the reason text and keeps the number for code(). The overload taking a
// reason string leaves the code at 0.
FileError::FileError(Kind kind, QString path, int code)
    : kind_(kind), path_(std::move(path)), reason_(QString::fromLocal8Bit(std::strerror(code))), code_(code)
{
}

QString FileError::description() const
{
    QString text;
    switch (kind_) {
    case Kind::Read:
        text = QStringLiteral("Impossible de lire le fichier « %1 ».").arg(path_);
        break;
    case Kind::Write:
        text = QStringLiteral("Impossible d’enregistrer le fichier « %1 ».").arg(path_);
        break;
    case Kind::CreateFolder:
        text = QStringLiteral("Impossible de créer le dossier « %1 ».").arg(path_);
        break;
    case Kind::Delete:
        text = QStringLiteral("Impossible de supprimer le fichier « %1 ».").arg(path_);
        break;
    case Kind::Lock:
        text = QStringLiteral("Impossible de verrouiller le fichier « %1 ».").arg(path_);
        break;
    }
    // The system's reason follows as a second sentence; without one, the text ends after the path.
    if (!reason_.isEmpty())
        text += QLatin1Char(' ') + reason_;
    return text;
}

// The detail is left out of the text; callers read it through detail().
QString DecodingError::description() const
{
    return QStringLiteral("Les données sont illisibles.");
}

QString describe(const std::exception& error)
{
    // Foreign exceptions have no description(), so their what() text is shown, read in the local
    // encoding.
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->description();
    return QString::fromLocal8Bit(error.what());
}

// An exception pointer can only be inspected by rethrowing it. `error` must not be null here,
// whereas isCancellation accepts null and answers false.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("Une erreur inconnue s’est produite.");
    }
}

bool isCancellation(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const UrlError& e) {
        // A cancelled request can surface as a UrlError instead of a CancellationError; both
        // count.
        return e.code() == UrlError::Code::Cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace veltrona
