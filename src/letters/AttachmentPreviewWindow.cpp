/*
 * Loads a staged attachment off the window's thread, decides from its bytes, name and declared
 * type what it is, then shows it, hands it to an opener or refuses it. start() launches run(),
 * which awaits loadFile() and passes the resulting Loaded to showImage(), showPdf() or showText(),
 * all ending in present(), or to fail(). Two flags tie the endings together: removed_ says the
 * window no longer owes the deletion of the staged file, finished_ says the end has been
 * announced. Copies given to another application move to a list shared by all windows, which is
 * emptied at quit.
 */
#include "letters/AttachmentPreviewWindow.h"

#include "letters/PdfPreviewModule.h"
#include "look/VeltronaAccessibility.h"

#include "model/CodeArchive.h"
#include "model/PageMarkup.h"

#include "platform/Concurrent.h"
#include "platform/Files.h"
#include "store/AttachmentPreview.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>

namespace veltrona {

namespace {

using Kind = AttachmentPreviewWindow::Kind;

// Name endings of files that run code when the desktop opens them: programs, installers and
// packages, scripts, desktop entries and shortcuts, pages and office files that carry macros.
const QSet<QString>& codeSuffixes()
{
    // Entries are lower-case and without a dot, because canRunCode() looks up the lower-cased text
    // after the last dot: "report.pdf.EXE" is searched as "exe".
    static const QSet<QString> suffixes = {
        // programs and libraries
        "exe", "com", "scr", "pif", "cpl", "dll", "so", "bin", "run", "elf", "out", "appimage", "app", "x86_64",
        // installers and packages
        "msi", "msp", "msix", "appx", "deb", "rpm", "apk", "aab", "ipa", "dmg", "pkg", "mpkg", "snap", "flatpak",
        "flatpakref", "flatpakrepo", "xpi", "crx", "jar", "war", "ear", "class", "jnlp", "iso", "img",
        // scripts
        "sh", "bash", "zsh", "csh", "tcsh", "ksh", "fish", "command", "py", "pyw", "pyc", "pyz", "pl", "pm", "rb",
        "php", "phar", "lua", "tcl", "js", "mjs", "cjs", "jse", "vbs", "vbe", "wsf", "wsh", "ws", "ps1", "psm1",
        "psd1", "bat", "cmd", "scpt", "applescript", "awk", "expect",
        // desktop entries, shortcuts and settings that launch things
        "desktop", "directory", "lnk", "url", "webloc", "inf", "reg", "scf", "service", "hta", "chm", "library-ms",
        "settingcontent-ms", "application", "gadget", "workflow", "action",
        // pages
        "html", "htm", "xhtml", "xht", "shtml", "mht", "mhtml", "svg", "svgz", "xsl", "xslt",
        // office files with macros
        "docm", "dotm", "xlsm", "xltm", "xlam", "xlsb", "pptm", "potm", "ppsm", "ppam", "sldm", "ppa", "xla",
        // other active documents
        "swf", "xbap",
    };
    return suffixes;
}

// Media types (and their descendants) of the same families, for files whose name says nothing.
const QStringList& codeMimeTypes()
{
    // Entries stay lower-case: canRunCode() first looks up the lower-cased declared type here as
    // plain text, and only then asks the MIME database about inheritance.
    static const QStringList types = {
        "application/x-executable", "application/x-pie-executable", "application/x-sharedlib",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
        "application/vnd.microsoft.portable-executable", "application/x-mach-binary", "application/x-elf",
        "application/vnd.debian.binary-package", "application/x-rpm", "application/vnd.android.package-archive",
        "application/java-archive", "application/x-java-archive", "application/x-java", "application/x-apple-diskimage",
        "application/x-iso9660-appimage", "application/vnd.appimage", "application/x-shellscript",
        "application/x-desktop", "application/x-executable-script", "text/x-script", "application/javascript",
        "text/javascript", "application/x-perl", "text/x-python", "text/x-python3", "application/x-ruby",
        "application/x-php", "application/x-powershell", "application/x-bat", "application/x-ms-shortcut",
        "text/html", "application/xhtml+xml", "image/svg+xml", "image/svg+xml-compressed", "application/xslt+xml",
        "application/x-mimearchive", "application/x-shockwave-flash",
        "application/vnd.ms-word.document.macroenabled.12", "application/vnd.ms-excel.sheet.macroenabled.12",
        "application/vnd.ms-powerpoint.presentation.macroenabled.12",
    };
    return types;
}

// Each magic is a string literal whose view ends at its first zero byte, so a signature containing
// one would be compared only up to there. Empty content matches none.
bool startsWithAny(const QByteArray& content, std::initializer_list<QByteArrayView> magics)
{
    return std::any_of(magics.begin(), magics.end(), [&](QByteArrayView magic) { return content.startsWith(magic); });
}

// Widens ASCII text to little-endian UTF-16 without a terminator: "VBA" becomes 56 00 42 00 41 00.
// Other characters would come out wrong, since each byte is simply followed by a zero.
QByteArray utf16(const char* latin)
{
    QByteArray result;
    for (const char* c = latin; *c; ++c)
        result.append(*c).append('\0');
    return result;
}

// Office documents that carry macros whatever their name says: the VBA part of the Open XML and
// binary formats, the Basic and script folders of OpenDocument.
bool carriesMacros(const QByteArray& content)
{
    // A ZIP archive keeps its entry names uncompressed, so a search of the raw bytes finds them
    // without unpacking anything. The price is that the same words inside stored data match too,
    // which errs on the side of refusal.
    if (content.startsWith("PK\x03\x04"))
        return content.contains("vbaProject.bin") || content.contains("Basic/script-lc.xml")
               || content.contains("Basic/Standard/") || content.contains("Scripts/");
    // The binary formats write their internal names in two-byte characters, hence the widened
    // needles.
    if (content.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        return content.contains(utf16("_VBA_PROJECT")) || content.contains(utf16("Macros"))
               || content.contains(utf16("VBA"));
    return false;
}

bool looksLikeText(const QByteArray& content, const QMimeType& mime)
{
    // Only the first 64 KiB are judged, so a zero byte further on does not count. An empty file
    // passes every test and is previewed as empty text.
    const QByteArray head = content.first(std::min<qsizetype>(content.size(), 65536));
    if (head.contains('\0'))
        return false;
    // Scripts, pages and source code usually descend from text/plain in the MIME database, so they
    // are accepted here even when they are not valid UTF-8; decodeText() copes with those.
    if (mime.inherits(QStringLiteral("text/plain")))
        return true;
    // A cut in the middle of the last character is not an error of the text.
    const QByteArray checked = content.size() > head.size() ? head.chopped(3) : head;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(checked);
    return !decoder.hasError();
}

QString decodeText(const QByteArray& content)
{
    // The cut may split the last character. The decoder below keeps its state, so an unfinished
    // character at the end is not an error and does not trigger the Latin-1 fallback.
    const QByteArray shown = content.first(std::min<qsizetype>(content.size(), AttachmentPreviewWindow::maximumTextBytes));
    // Without a byte order mark the text is tried as UTF-8, and on any error the whole of it is
    // read again as Latin-1, which accepts every byte: a lone E9 then shows as "é". With a mark
    // the encoding is taken as given and bad sequences stay replacement characters.
    auto encoding = QStringConverter::encodingForData(shown);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(shown);
    if (!encoding && decoder.hasError())
        text = QString::fromLatin1(shown);
    return text;
}

// What the pool hands back to the window. A failure takes precedence over the kind, which may then
// still say image. The kind starts as refused, so a path that sets nothing opens nothing. QImage
// is used because, unlike QPixmap, it may be built outside the GUI thread.
struct Loaded {
    Kind kind = Kind::refused;
    QImage image;
    QString text;
    std::optional<QString> failure;
};

// The order of the tests is the policy: what can be shown here as PDF, image or text is settled
// first, and canRunCode() is asked only about what would otherwise leave for another program. That
// is why a shell script is shown as text rather than refused. It touches no window, so it can run
// on any thread.
Loaded loadFile(const QString& path, const QString& declaredType)
{
    Loaded loaded;
    QByteArray content;
    try {
        // Attachments of mail are tens of megabytes at most; the bound only keeps a stray file
        // from taking the memory.
        content = files::readRegularFile(path, 1024LL * 1024 * 1024, 1024 * 1024);
    } catch (...) {
        loaded.failure = AttachmentPreviewWindow::unreadableDescription();
        return loaded;
    }
    const QString name = QFileInfo(path).fileName();
    const QMimeType mime = QMimeDatabase().mimeTypeForFileNameAndData(name, content);

    if (content.startsWith("%PDF-")) {
        loaded.kind = Kind::pdf;
        return loaded;
    }
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes choose the decoder, and the orientation stored in a photo is applied when it is
    // read.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!content.isEmpty() && reader.canRead()) {
        // The size is asked before decoding, so a huge picture is caught before its pixels take
        // memory. Some formats cannot tell it: pixels is then 0 and the check after read()
        // enforces the limit instead.
        const QSize size = reader.size();
        const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
        if (pixels > AttachmentPreviewWindow::maximumImagePixels) {
            // Only JPEG decodes straight to a smaller size; other formats would first decode
            // every pixel.
            if (reader.format() != "jpeg") {
                loaded.kind = Kind::image;
                loaded.failure = AttachmentPreviewWindow::tooLargeDescription();
                return loaded;
            }
            // Both sides shrink by the square root of the excess, which keeps the proportions:
            // 10000 × 16000 is 160 million pixels, the factor is 0.5, and 5000 × 8000 meets the
            // limit of 40 million. The max() keeps a very thin image from reaching a side of zero.
            const double factor = std::sqrt(double(AttachmentPreviewWindow::maximumImagePixels) / double(pixels));
            reader.setScaledSize(QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor))));
        }
        if (pixels > 0 || !size.isValid()) {
            QImage image = reader.read();
            // An image that fails to decode or is still too large is not an error here: it falls
            // through to the text and code tests like any other file.
            if (!image.isNull() && qint64(image.width()) * image.height() <= AttachmentPreviewWindow::maximumImagePixels) {
                loaded.kind = Kind::image;
                loaded.image = std::move(image);
                return loaded;
            }
        }
    }
    if (looksLikeText(content, mime)) {
        loaded.kind = Kind::text;
        loaded.text = decodeText(content);
        return loaded;
    }
    loaded.kind = AttachmentPreviewWindow::canRunCode(name, content, declaredType) ? Kind::refused : Kind::external;
    return loaded;
}

// One list for all windows, because a copy must outlive the window that handed it over. It has no
// lock, so it must be used from one thread only.
QStringList& handedOffRegistry()
{
    static QStringList copies;
    return copies;
}

void removeAtQuit()
{
    // Connects once per process. Without an application object nothing is marked, so a later call
    // can still connect.
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        AttachmentPreviewWindow::removeHandedOffCopies();
    });
}

// An image scaled to fit the window, never enlarged.
class ImagePane final : public QWidget {
public:
    ImagePane(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image))
    {
        setAccessibleName(QStringLiteral("Image"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The fit is computed in device pixels, so a small image is drawn one to one on a dense
        // screen, then converted back for the painter. With an 800 × 600 image, a 200 × 200 pane
        // and a ratio of 2, 400 × 400 is available, the image fits as 400 × 300, and is drawn as
        // 200 × 150 with 25 above and below.
        const QSizeF available = QSizeF(size()) * devicePixelRatioF();
        QSizeF fitted = QSizeF(image_.size());
        if (fitted.width() > available.width() || fitted.height() > available.height())
            fitted = fitted.scaled(available, Qt::KeepAspectRatio);
        fitted /= devicePixelRatioF();
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, image_);
    }

private:
    QImage image_;
};

}  // namespace

// Name, content and declared type are each enough to answer yes, and none can overrule another:
// false means that every test found nothing. A harmless name therefore does not help a file whose
// bytes say otherwise.
bool AttachmentPreviewWindow::canRunCode(const QString& filename, const QByteArray& content, const QString& declaredType)
{
    const QString suffix = QFileInfo(filename).suffix().toLower();
    if (codeSuffixes().contains(suffix))
        return true;
    // Pages in whatever encoding a browser would read them, and files the sender calls pages: the
    // desktop may hand any of them to a browser.
    if (PageMarkup::isPage(content) || PageMarkup::isPageType(declaredType))
        return true;
    // Programs of every common format, and scripts that name their interpreter.
    if (startsWithAny(content, {"\x7f" "ELF", "MZ", "#!", "\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf", "\xce\xfa\xed\xfe",
                                "\xcf\xfa\xed\xfe", "\xca\xfe\xba\xbe", "!<arch>"}))
        return true;
    // Java archives and app packages named as anything: the desktop hands them to their runtime
    // by what they hold.
    if (CodeArchive::isCodeArchive(content))
        return true;
    const QMimeDatabase database;
    // Both lookups are needed: the first may let the name decide, the second sees the bytes alone,
    // and they can disagree.
    QList<QMimeType> mimes = {database.mimeTypeForFileNameAndData(filename, content), database.mimeTypeForData(content)};
    // The declared type by its name too: the database may not know it.
    const QString declared = declaredType.section(u';', 0, 0).trimmed().toLower();
    if (codeMimeTypes().contains(declared))
        return true;
    if (const QMimeType known = database.mimeTypeForName(declared); known.isValid())
        mimes.append(known);
    for (const QMimeType& mime : mimes)
        for (const QString& type : codeMimeTypes())
            if (mime.inherits(type))
                return true;
    return carriesMacros(content);
}

AttachmentPreviewWindow::Kind AttachmentPreviewWindow::inspect(const QString& path, const QString& declaredType)
{
    // Does the full load and keeps only the kind. An unreadable file reports refused, an image too
    // large to show still reports image.
    return loadFile(path, declaredType).kind;
}

AttachmentPreviewWindow::AttachmentPreviewWindow(QString stagedFile, UrlOpener opener, QWidget* parent, QString declaredType)
    : QWidget(parent, Qt::Window), stagedFile_(std::move(stagedFile)), declaredType_(std::move(declaredType)),
      opener_(std::move(opener))
{
    setWindowTitle(QFileInfo(stagedFile_).fileName());
    // A screen reader names the window and what it shows by the file.
    setAccessibleName(windowTitle());
    VeltronaAccessibility::markWindow(this);
    // Closing only hides the window: its owner deletes it, and the accessors remain usable until
    // then.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Escape closes the preview, whichever of its parts has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

AttachmentPreviewWindow::~AttachmentPreviewWindow()
{
    // Covers a window destroyed without being closed or even started. No signal is sent from here.
    removeStagedCopy();
}

QString AttachmentPreviewWindow::refusedDescription()
{
    return QStringLiteral("Ce type de fichier peut exécuter du code : Veltrona ne l’ouvre pas.");
}

QString AttachmentPreviewWindow::unreadableDescription()
{
    return QStringLiteral("Le fichier est indisponible.");
}

QString AttachmentPreviewWindow::tooLargeDescription()
{
    return QStringLiteral("L’image est trop grande pour l’aperçu.");
}

void AttachmentPreviewWindow::start()
{
    // Nobody waits for the task, so its outcome is known only through the signals.
    detach(run());
}

QCoro::Task<void> AttachmentPreviewWindow::run()
{
    // The window can be destroyed during the wait, so no member may be touched after it until this
    // pointer has been checked. For the same reason the work below holds copies of the path and
    // type instead of reading them through the window.
    QPointer<AttachmentPreviewWindow> self(this);
    Loaded loaded;
    // A named function object: GCC 12 destroys a temporary in a co_await expression twice.
    auto work = [path = stagedFile_, type = declaredType_] { return loadFile(path, type); };
    try {
        loaded = co_await runInPool(std::move(work));
    } catch (...) {
        loaded.failure = unreadableDescription();
    }
    // The host may have closed the preview while the file was read.
    if (!self || finished_)
        co_return;
    // Set before the failure test, so the host can read the kind of a file that was not shown as
    // well.
    kind_ = loaded.kind;
    if (loaded.failure) {
        fail(*loaded.failure);
        co_return;
    }
    switch (loaded.kind) {
    case Kind::image:
        showImage(std::move(loaded.image));
        break;
    case Kind::pdf:
        showPdf();
        break;
    case Kind::text:
        showText(loaded.text);
        break;
    case Kind::refused:
        fail(refusedDescription());
        break;
    case Kind::external:
        // A missing opener and one that reports failure end alike: fail() deletes the copy, since
        // no application took it.
        if (!opener_ || !opener_(QUrl::fromLocalFile(stagedFile_))) {
            fail(unreadableDescription());
            break;
        }
        // The other application reads the copy whenever it likes: it stays until we quit.
        handedOffRegistry().append(stagedFile_);
        removeAtQuit();
        // The list now owns the file, so this flag stops the destructor and a later close from
        // deleting it under the other application. Both flags are set before the signals, so a
        // slot that closes the window does not cause a second finished().
        removed_ = true;
        finished_ = true;
        Q_EMIT handedOff();
        Q_EMIT finished();
        break;
    }
}

void AttachmentPreviewWindow::present(QWidget* content, QSize preferred)
{
    content_ = content;
    content->setAccessibleName(windowTitle());
    layout()->addWidget(content);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize limit = screen ? screen->availableSize() * 0.8 : QSize(1024, 768);
    // The screen limit is applied last and wins over the minimum. With 1920 × 1080 available, a
    // 100 × 50 picture gets a 320 × 240 window and a 6000 × 4000 one gets 1536 × 864.
    resize(preferred.expandedTo(QSize(320, 240)).boundedTo(limit));
    show();
    raise();
    activateWindow();
    Q_EMIT shown();
}

void AttachmentPreviewWindow::showImage(QImage image)
{
    image_ = std::move(image);
    // The pane and image_ share the same pixels, so this copy is cheap. Dividing by the ratio asks
    // for one image pixel per device pixel.
    present(new ImagePane(image_, this), image_.size() / devicePixelRatioF());
}

void AttachmentPreviewWindow::showPdf()
{
    // The renderer is a module of its own, loaded with the first document previewed.
    PdfPreviewModule* module = pdfPreviewModule();
    // The document is opened from the staged path, not from bytes already read, so the file must
    // still exist here. A missing module and a document that does not open give the same message.
    pdf_ = module ? module->open(stagedFile_, this) : nullptr;
    if (!pdf_) {
        fail(unreadableDescription());
        return;
    }
    present(pdf_->widget(), QSize(760, 900));
}

void AttachmentPreviewWindow::showText(const QString& text)
{
    auto* view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Set as plain text, so the markup of a page appears as characters and is not interpreted.
    view->setPlainText(text);
    // Must follow setReadOnly(), which sets interaction flags of its own; this adds selection with
    // the keyboard.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    present(view, QSize(720, 640));
}

int AttachmentPreviewWindow::pdfPageCount() const
{
    return pdf_ ? pdf_->pageCount() : 0;
}

QString AttachmentPreviewWindow::text() const
{
    // The cast yields null before anything is shown and for images and PDF documents, which gives
    // an empty text. A long file returns only the part that was decoded.
    if (auto* view = qobject_cast<QPlainTextEdit*>(content_.data()))
        return view->toPlainText();
    return {};
}

void AttachmentPreviewWindow::fail(const QString& description)
{
    // The copy is gone and the end recorded before any slot runs, so a host that closes the window
    // from its alert does not trigger a second finished().
    removeStagedCopy();
    finished_ = true;
    Q_EMIT failed(description);
    Q_EMIT finished();
}

void AttachmentPreviewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The PDF document is closed before the file it was opened from is deleted.
    if (pdf_)
        pdf_->close();
    removeStagedCopy();
    // After a failure or an earlier close the end has already been announced. When the file is
    // still loading, setting the flag also makes run() stop without showing anything.
    if (!finished_) {
        finished_ = true;
        Q_EMIT finished();
    }
}

void AttachmentPreviewWindow::removeStagedCopy()
{
    // Several endings lead here, such as fail(), closing and the destructor; the flag lets only
    // the first one delete.
    if (removed_)
        return;
    removed_ = true;
    AttachmentPreview::remove(stagedFile_);
}

void AttachmentPreviewWindow::removeHandedOffCopies()
{
    // The list is emptied before the deletions, so a second call finds nothing to remove.
    const QStringList copies = std::exchange(handedOffRegistry(), {});
    for (const QString& copy : copies)
        AttachmentPreview::remove(copy);
}

QStringList AttachmentPreviewWindow::handedOffCopies()
{
    return handedOffRegistry();
}

}  // namespace veltrona
