#pragma once

// The seam between the attachment preview and Qt's PDF renderer, which lives in a module of its own
// (veltrona-pdfpreview) loaded with the first PDF previewed: a start that previews none never maps
// the renderer's libraries. Only this header is shared; it holds no code that needs the renderer.

#include <QObject>
#include <QString>
#include <QtPlugin>

class QWidget;

namespace veltrona {

namespace pdfpreview {
// The file of the module, in the program's module folder.
inline constexpr char moduleFileName[] = "libveltrona-pdfpreview.so";
}  // namespace pdfpreview

// One document shown in a view, page after page, as wide as the view.
class PdfPreview {
public:
    virtual ~PdfPreview() = default;

    virtual QWidget* widget() = 0;
    virtual int pageCount() const = 0;
    // Lets go of the file (it may then be removed); the view shows nothing more.
    virtual void close() = 0;
};

// The module's root object.
class PdfPreviewModule {
public:
    virtual ~PdfPreviewModule() = default;

    // The document in `path` in a view that is a child of `parent`; none when it cannot be read or
    // has no page.
    virtual PdfPreview* open(const QString& path, QWidget* parent) = 0;
};

// The module, loaded on first call (on the GUI thread); none when it cannot be loaded, after one
// warning on standard error.
PdfPreviewModule* pdfPreviewModule();

}  // namespace veltrona

#define VeltronaPdfPreviewModule_iid "app.veltrona.Veltrona.PdfPreviewModule/1"
Q_DECLARE_INTERFACE(veltrona::PdfPreviewModule, VeltronaPdfPreviewModule_iid)
