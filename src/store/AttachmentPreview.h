#pragma once

// Received attachments are previewed from a file: each one is written into a private folder of
// its own ("veltrona-" and a new UUID, 0700) directly inside the temporary folder, and that folder
// goes away when the preview ends.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace veltrona {

class AttachmentPreview {
public:
    AttachmentPreview() = delete;

    static constexpr char folderPrefix[] = "veltrona-";

    // Writes the bytes (in the thread pool) as a sanitised `filename` in a new staging folder and
    // gives the file's absolute path. Throws FileError; nothing is left behind on failure.
    static QCoro::Task<QString> stage(QByteArray data, QString filename);

    // The blocking work of `stage`, for callers already off the GUI thread.
    static QString stageNow(const QByteArray& data, const QString& filename);

    // Removes the staging folder of a file `stage` returned, with everything in it. Any other
    // path (a folder this process did not create for a preview) is left alone. Never throws.
    static void remove(const QString& stagedFile);

    // A name that stays a single entry of the staging folder: "/", "\", ":" and control or format
    // characters become "_", white space is trimmed, "." and ".." and the empty name become
    // "Pièce jointe", and a name over 240 UTF-8 bytes keeps only its extension.
    static QString safeFilename(const QString& name);
};

}  // namespace veltrona
