/*
 * Loads the PDF module on first need and hands each caller the same pointer.
 */
#include "letters/PdfPreviewModule.h"

#include "platform/Modules.h"

#include <QTextStream>

namespace veltrona {

PdfPreviewModule* pdfPreviewModule()
{
    // A failed load is kept too: later calls return null, with no retry or second warning.
    static PdfPreviewModule* const module = [] {
        QString error;
        auto* loaded = modules::loadAs<PdfPreviewModule>(QString::fromLatin1(pdfpreview::moduleFileName), &error);
        if (!loaded)
            QTextStream(stderr) << "Veltrona : le module d’aperçu des documents PDF manque (" << error << ").\n";
        return loaded;
    }();
    return module;
}

}  // namespace veltrona
