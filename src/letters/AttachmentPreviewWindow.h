#pragma once

// Our own preview of a received attachment, staged by AttachmentPreview: images, PDF documents
// and text are shown here; other documents open in the desktop's default application, except
// types that can run code, which are never handed to another program.

#include "letters/HTMLLetterView.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace veltrona {

class PdfPreview;

class AttachmentPreviewWindow : public QWidget {
    Q_OBJECT

public:
    enum class Kind {
        image,     // shown here
        pdf,       // shown here
        text,      // shown here, as plain text (scripts and pages too: shown, never run)
        external,  // opened by the desktop's default application
        refused,   // can run code and is not text: opened nowhere
    };

    // Decides how a file may be previewed from its name, content and the media type its letter
    // declares for it (empty when none). Reads the file: for the pool.
    static Kind inspect(const QString& path, const QString& declaredType = {});
    // Whether a file of that name, content and declared type can run code when another program
    // opens it (executables, installers, scripts, desktop entries, pages in any encoding, office
    // files with macros).
    static bool canRunCode(const QString& filename, const QByteArray& content, const QString& declaredType = {});

    // Images above this many pixels are decoded scaled down when their format allows it and
    // refused otherwise.
    static constexpr qint64 maximumImagePixels = 40'000'000;
    // Only the start of a longer text is shown.
    static constexpr qint64 maximumTextBytes = 8 * 1024 * 1024;

    // Takes over `stagedFile` (a path from AttachmentPreview::stage): it is removed when the window
    // closes or goes, or at quit when it was handed to another application.
    // `declaredType` is the media type the letter gives the attachment (empty when none).
    explicit AttachmentPreviewWindow(QString stagedFile, UrlOpener opener = desktopUrlOpener(), QWidget* parent = nullptr,
                                     QString declaredType = {});
    ~AttachmentPreviewWindow() override;

    // Inspects the file and shows it here, hands it to the desktop or refuses it. Ends with
    // `shown`, `handedOff` or `failed`.
    void start();

    const QString& stagedFile() const { return stagedFile_; }
    std::optional<Kind> kind() const { return kind_; }
    // What is shown, for the host and tests.
    const QImage& image() const { return image_; }
    QString text() const;
    // The pages of the PDF document shown; 0 when none is.
    int pdfPageCount() const;

    // Removes the staged copies handed to other applications; runs when the application quits.
    static void removeHandedOffCopies();
    static QStringList handedOffCopies();

    // The message of a refused file, for the host's alert.
    static QString refusedDescription();
    static QString unreadableDescription();
    static QString tooLargeDescription();

Q_SIGNALS:
    void shown();
    void handedOff();
    // The file cannot be previewed; `description` is the text for the host's alert. The staged
    // copy is already removed.
    void failed(const QString& description);
    // The preview is over (closed, handed off or failed): the host forgets the staged file.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<void> run();
    void showImage(QImage image);
    void showPdf();
    void showText(const QString& text);
    void present(QWidget* content, QSize preferred);
    void fail(const QString& description);
    void removeStagedCopy();

    QString stagedFile_;
    QString declaredType_;
    UrlOpener opener_;
    std::optional<Kind> kind_;
    QImage image_;
    QPointer<QWidget> content_;
    PdfPreview* pdf_ = nullptr;
    bool removed_ = false;
    bool finished_ = false;
};

}  // namespace veltrona
