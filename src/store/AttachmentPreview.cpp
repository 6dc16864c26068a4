#include "store/AttachmentPreview.h"

#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QUuid>


namespace veltrona {

namespace {

constexpr qsizetype maximumNameBytes = 240;
constexpr qsizetype maximumExtensionBytes = 32;

// The staging folders this process created and has not removed yet: the only folders `remove`
// will touch, whatever path it is handed.
QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString>& stagedFolders()
{
    static QSet<QString> folders;
    return folders;
}

QString defaultName()
{
    return QStringLiteral("Pièce jointe");
}

bool replacedInName(char32_t codePoint)
{
    switch (codePoint) {
    case U'/':
    case U'\\':
    case U':':
        return true;
    default: {
        const QChar::Category category = QChar::category(codePoint);
        return category == QChar::Other_Control || category == QChar::Other_Format;
    }
    }
}

// The text after the last "." of the name; a name starting with its only dot has none.
QString pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.sliced(dot + 1);
}

}  // namespace

QString AttachmentPreview::safeFilename(const QString& name)
{
    QString replaced;
    replaced.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(c, name[i + 1]);
            if (replacedInName(codePoint)) {
                replaced.append(QLatin1Char('_'));
            } else {
                replaced.append(c);
                replaced.append(name[i + 1]);
            }
            ++i;
            continue;
        }
        replaced.append(replacedInName(c.unicode()) ? QChar(QLatin1Char('_')) : c);
    }

    const QString trimmed = replaced.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return defaultName();
    if (trimmed.toUtf8().size() <= maximumNameBytes)
        return trimmed;
    const QString extension = pathExtension(trimmed);
    if (!extension.isEmpty() && extension.toUtf8().size() <= maximumExtensionBytes)
        return defaultName() + QLatin1Char('.') + extension;
    return defaultName();
}

QString AttachmentPreview::stageNow(const QByteArray& data, const QString& filename)
{
    const QString temporary = files::temporaryFolder();
    const QString folder = temporary + QLatin1Char('/') + QLatin1String(folderPrefix)
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    files::createPrivateFolder(folder);
    {
        QMutexLocker lock(&registryMutex());
        stagedFolders().insert(folder);
    }

    const QString file = folder + QLatin1Char('/') + safeFilename(filename);
    try {
        // A preview copy is cheap to lose: no need to wait for the disk.
        files::writeAtomically(file, data, files::Durability::Cached);
    } catch (...) {
        {
            QMutexLocker lock(&registryMutex());
            stagedFolders().remove(folder);
        }
        files::removeFolderTree(folder);
        throw;
    }
    return file;
}

QCoro::Task<QString> AttachmentPreview::stage(QByteArray data, QString filename)
{
    // Handed straight back rather than awaited here: inside a coroutine, GCC 12 destroys a lambda
    // temporary with non-trivial captures twice when it sits in a co_await expression.
    return runInPool([data = std::move(data), filename = std::move(filename)] { return stageNow(data, filename); });
}

void AttachmentPreview::remove(const QString& stagedFile)
{
    if (stagedFile.isEmpty())
        return;
    const QString folder = QDir::cleanPath(QFileInfo(stagedFile).absolutePath());
    {
        QMutexLocker lock(&registryMutex());
        if (!stagedFolders().remove(folder))
            return;
    }
    files::removeFolderTree(folder);
}

}  // namespace veltrona
