// The module's root object: PDF documents shown with Qt's own renderer.
#include "letters/PdfPreviewModule.h"

#include <QObject>
#include <QPdfDocument>
#include <QPdfView>

namespace veltrona {

namespace {

// The widget and the preview interface in one object. The document is a child of the view and is
// deleted with it.
class PdfDocumentView final : public QPdfView, public PdfPreview {
public:
    explicit PdfDocumentView(QWidget* parent) : QPdfView(parent), document_(new QPdfDocument(this))
    {
        setDocument(document_);
        setPageMode(QPdfView::PageMode::MultiPage);
        setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }

    // Loading from a path is synchronous, so the status can be read right after. A document
    // without pages counts as a failure too.
    bool load(const QString& path)
    {
        document_->load(path);
        return document_->status() == QPdfDocument::Status::Ready && document_->pageCount() > 0;
    }

    QWidget* widget() override { return this; }
    int pageCount() const override { return document_->pageCount(); }
    // Hides QWidget::close(): called on this class, it closes the document and not the widget.
    void close() override { document_->close(); }

private:
    QPdfDocument* document_;
};

}  // namespace

class PdfPreviewPlugin final : public QObject, public PdfPreviewModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VeltronaPdfPreviewModule_iid)
    Q_INTERFACES(veltrona::PdfPreviewModule)

public:
    // On success the view belongs to `parent`. On failure it is deleted here, which also takes it
    // out of the parent, and the caller gets null.
    PdfPreview* open(const QString& path, QWidget* parent) override
    {
        auto* view = new PdfDocumentView(parent);
        if (view->load(path))
            return view;
        delete view;
        return nullptr;
    }
};

}  // namespace veltrona

#include "PdfPreviewPlugin.moc"
