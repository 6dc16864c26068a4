#pragma once

#include <QByteArrayView>
#include <QStringList>

namespace veltrona {

// Zip archives that are programs whatever their name says: Java archives (an entry
// "META-INF/MANIFEST.MF", or a first entry in "META-INF/", as Java itself finds them), Android
// packages ("AndroidManifest.xml" at the root) and Windows app packages ("AppxManifest.xml" or a
// bundle's "AppxMetadata/AppxBundleManifest.xml"). Recognised by the entry names the archive
// itself lists, in its local headers and in its central directory. Pure and thread-safe.
class CodeArchive {
public:
    CodeArchive() = delete;

    static bool isCodeArchive(QByteArrayView content);

    // The entry names of a zip archive in the order of its local headers (as far as they can be
    // followed), then those of its central directory; nothing when `content` holds neither.
    static QStringList entryNames(QByteArrayView content);
};

}  // namespace veltrona
