// The in-app attachment preview: what it shows itself, what it hands to the desktop, what it
// refuses, and that the staged copy goes when the preview ends.
#include "letters/AttachmentPreviewWindow.h"
#include "store/AttachmentPreview.h"
#include "support/Async.h"
#include "support/WindowKeys.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace veltrona;
using namespace veltrona::test;
using Kind = AttachmentPreviewWindow::Kind;

namespace {

// The buffer writes straight into `bytes`, so the array holds the complete file once save()
// returns. `format` is the name Qt's image writers know, such as "PNG" or "JPEG".
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels; the fill gives the encoded file the
    // same content on each run.
    image.fill(QColor("#3366aa"));
    return encoded(image, "PNG");
}

// The CRC-32 that PNG stores after each chunk, computed bit by bit: start from all ones, fold each
// byte into the low end, shift it out, then invert. Empty input gives 0.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        // char may be signed. Without the cast to quint8 a byte such as 0x89 would be
        // sign-extended and flip the upper 24 bits of the running value too.
        crc ^= static_cast<quint8>(byte);
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in just when a 1 is shifted out, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims `size`, without the pixels: what a decompression bomb looks like to
// the size check.
QByteArray pngClaiming(QSize size)
{
    // Starting from a real 1x1 PNG keeps the signature, the chunk length and the later chunks
    // valid; the width, the height and the header's checksum are what change.
    QByteArray bytes = png({1, 1});
    // The chunk type goes in first because a PNG checksum covers the type and the data, but not
    // the length before them.
    QByteArray header("IHDR");
    // PNG numbers are big-endian, hence the shift from 24 down to 0: 9000 is 0x2328 and becomes
    // the bytes 00 00 23 28.
    auto put = [](QByteArray& into, quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            into.append(static_cast<char>((value >> shift) & 0xff));
    };
    put(header, size.width());
    put(header, size.height());
    header.append(bytes.mid(24, 5));  // depth, colour type, compression, filter, interlace
    // Byte 12 comes after the 8-byte signature and the 4-byte length. The new header is 4 + 4 + 4
    // + 5 = 17 bytes, the same as what it replaces, so the checksum stays at byte 29.
    bytes.replace(12, 17, header);
    QByteArray crc;
    // Computed once the header is complete. With the 1x1 checksum left in place, a decoder that
    // verifies it would reject the header as damaged, and the claimed size would not be what is
    // tested.
    put(crc, crc32(header));
    bytes.replace(29, 4, crc);
    return bytes;
}

// A one-page PDF written by hand (the reader rebuilds the cross-reference table when needed).
QByteArray pdf()
{
    QByteArray body = "%PDF-1.4\n";
    QList<int> offsets;
    // The offset is noted before the text is added, so it points at "N 0 obj"; the first is 9, the
    // length of the version line. Objects are numbered from 1 in call order, and the references "2
    // 0 R" and "3 0 R" below rely on that order.
    auto object = [&](const QByteArray& text) {
        offsets << body.size();
        body += QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Taken before the table is appended, since startxref must give the position of the word
    // "xref".
    const int xref = body.size();
    // The 4 counts the free entry 0 and the three objects, and must agree with /Size below; adding
    // an object changes both. Entries are exactly 20 bytes, which is why there is a space before
    // each newline.
    body += "xref\n0 4\n0000000000 65535 f \n";
    for (int offset : offsets)
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

QByteArray zipWith(const QByteArray& entryName)
{
    // Only the names matter to the check: a local file header with its name, then a few bytes.
    QByteArray zip("PK\x03\x04", 4);
    // These zeros fill bytes 4 to 25 of the local header, up to the name length.
    zip += QByteArray(22, '\0');
    // The name length is a 16-bit little-endian field: its low byte, then a zero high byte. Entry
    // names must therefore stay under 256 bytes.
    zip += static_cast<char>(entryName.size());
    zip += '\0';
    // An extra-field length of zero makes the name start right at byte 30, where the fixed header
    // ends.
    zip += QByteArray(2, '\0');
    zip += entryName;
    zip += "contenu";
    return zip;
}

// The 8-byte signature and 504 zeros make one 512-byte header sector. The name follows in UTF-16
// little-endian, as compound files store their entry names; adding a zero after each character
// works for ASCII names alone.
QByteArray oleWith(const QByteArray& streamName)
{
    QByteArray ole = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
    for (const char c : streamName)
        ole.append(c).append('\0');
    return ole;
}

// Stages a copy and keeps its path. It has no destructor to delete the copy: a test without a
// window must call AttachmentPreview::remove itself, while the others check that the window does
// it.
struct Staged {
    QString path;
    explicit Staged(const QByteArray& bytes, const QString& name) { path = test::waitFor(AttachmentPreview::stage(bytes, name)); }
    bool exists() const { return QFileInfo::exists(path); }
    // Stricter than exists(): an emptied folder left behind still counts as a leftover.
    bool folderExists() const { return QFileInfo::exists(QFileInfo(path).absolutePath()); }
};

struct Opener {
    // Shared with the function given to the window, so the test reads the same list that the
    // window's copy of the function fills.
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    bool accept = true;
    UrlOpener function() const
    {
        // `accept` is copied when function() is called; setting it afterwards has no effect on a
        // window that already holds the function.
        return [list = opened, accept = accept](const QUrl& url) {
            list->append(url);
            return accept;
        };
    }
};

}  // namespace

// Calls inspect() alone, so nothing is displayed or opened. Neighbouring rows isolate what
// decides: the entry xl/workbook.xml is handed off in an .xlsx but refused in an .xlsm, and
// xl/vbaProject.bin gets an .xlsx refused.
TEST(AttachmentPreviewWindow, TypesAreShownHandedOffOrRefused)
{
    // The literal is split because E is a hexadecimal digit: written together, "\x7fE" would be
    // read as one escape. The explicit lengths here and below keep zero bytes, at which a plain C
    // string would end.
    const QByteArray elf = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(100, '\0');
    const QByteArray exe = QByteArray("MZ\x90\x00", 4) + QByteArray(100, '\0');
    struct Case {
        QString name;
        QByteArray bytes;
        Kind kind;
    } cases[] = {
        {"photo.png", png({40, 30}), Kind::image},
        {"photo.jpg", encoded(QImage(20, 20, QImage::Format_RGB32), "JPEG"), Kind::image},
        {"sans-extension", png({4, 4}), Kind::image},
        {"rapport.pdf", pdf(), Kind::pdf},
        {"notes.txt", "Bonjour\nà demain\n", Kind::text},
        {"tableau.csv", "a;b\n1;2\n", Kind::text},
        // Scripts, pages and desktop entries are shown as text here, never run nor handed off.
        {"installe.sh", "#!/bin/sh\nrm -rf ~\n", Kind::text},
        {"page.html", "<html><script>alert(1)</script></html>", Kind::text},
        {"lanceur.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'x'\n", Kind::text},
        // Programs and packages that are not text are opened nowhere.
        {"outil", elf, Kind::refused},
        {"setup.exe", exe, Kind::refused},
        {"facture.pdf.exe", exe, Kind::refused},
        {"paquet.deb", QByteArray("!<arch>\ndebian-binary   ", 24) + QByteArray(40, '\0'), Kind::refused},
        {"appli.jar", zipWith("META-INF/MANIFEST.MF"), Kind::refused},
        // A Java archive or app package under another name is still a program.
        {"programme", zipWith("META-INF/MANIFEST.MF"), Kind::refused},
        {"documents.zip", zipWith("META-INF/"), Kind::refused},
        {"photos.zip", zipWith("AndroidManifest.xml"), Kind::refused},
        {"budget.xlsm", zipWith("xl/workbook.xml"), Kind::refused},
        {"budget.xlsx", zipWith("xl/vbaProject.bin"), Kind::refused},
        {"lettre.odt", zipWith("Basic/script-lc.xml"), Kind::refused},
        {"ancien.doc", oleWith("Macros"), Kind::refused},
        {"ancien.xls", oleWith("_VBA_PROJECT_CUR"), Kind::refused},
        // Drawn by our own renderer, which runs no script.
        {"dessin.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><script>alert(1)</script>"
                       "<rect width=\"40\" height=\"30\" fill=\"red\"/></svg>", Kind::image},
        // Other documents go to the desktop's application.
        {"budget-sans-macro.xlsx", zipWith("xl/workbook.xml"), Kind::external},
        {"lettre-simple.odt", zipWith("content.xml"), Kind::external},
        {"ancien-propre.doc", oleWith("WordDocument"), Kind::external},
        {"archive.zip", zipWith("photos/un.jpg"), Kind::external},
        {"donnees.bin.dat", QByteArray(64, '\1') + QByteArray(1, '\0'), Kind::external},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Staged staged(c.bytes, c.name);
        EXPECT_EQ(AttachmentPreviewWindow::inspect(staged.path), c.kind);
        // No window owns this copy, so the test removes it. The check above is an EXPECT, so a
        // failing row still gets here and the remaining rows still run.
        AttachmentPreview::remove(staged.path);
    }
}

// Pages are never handed to the desktop, whatever encoding hides them from a text check and
// whatever their name: the engine a desktop hands them to reads them all.
TEST(AttachmentPreviewWindow, PagesInAnyEncodingOrDeclaredAsPagesAreRefused)
{
    auto utf16 = [](const QString& text, bool littleEndian, bool bom) {
        QByteArray bytes = bom ? (littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF")) : QByteArray();
        for (const QChar c : text) {
            // Splits the code unit so the byte order can be chosen: '<' is 0x003C, written 3C 00
            // in little-endian and 00 3C in big-endian.
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            bytes += littleEndian ? low : high;
            bytes += littleEndian ? high : low;
        }
        return bytes;
    };
    const QString xhtml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><script>alert(1)</script></html>");
    const QString html = QStringLiteral("<html><body><script>alert(1)</script></body></html>");
    // Same XML declaration and encoding as the page above, with another root element. Its row
    // expects a hand-off, so neither the declaration nor UTF-16 can be the ground for refusing.
    const QString gpx = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><gpx><trk><name>Tour</name></trk></gpx>");
    // The same bytes are used with several declared types: "text/html" is refused and
    // "application/octet-stream" handed off, so the declared type alone makes the difference.
    const QByteArray binary = QByteArray(64, '\1') + QByteArray(1, '\0');
    struct Case {
        QString name;
        QByteArray bytes;
        QString declaredType;
        Kind kind;
    } cases[] = {
        {"page.xml", utf16(xhtml, true, true), {}, Kind::refused},
        {"page.xml", utf16(xhtml, true, false), {}, Kind::refused},
        {"page.xml", utf16(xhtml, false, false), {}, Kind::refused},
        {"page.xml", utf16(xhtml, false, true), "application/xml", Kind::refused},
        {"page.txt", utf16(html, true, true), {}, Kind::refused},
        {"page", utf16(html, false, false), {}, Kind::refused},
        {"page.dat", QByteArray("\xEF\xBB\xBF") + html.toUtf8() + QByteArray(1, '\0'), {}, Kind::refused},
        {"dessin.dat", QByteArray("<svg><script>alert(1)</script></svg>") + QByteArray(1, '\0'), {}, Kind::refused},
        // Declared as a page by the letter, whatever the bytes.
        {"donnees.bin.dat", binary, "text/html", Kind::refused},
        {"donnees.bin.dat", binary, "image/svg+xml", Kind::refused},
        {"donnees.bin.dat", binary, "application/x-msdownload", Kind::refused},
        // Other documents in those encodings still go to the desktop.
        {"trace.gpx", utf16(gpx, true, true), {}, Kind::external},
        {"donnees.bin.dat", binary, "application/octet-stream", Kind::external},
    };
    for (const Case& c : cases) {
        // Several rows share a file name, so the trace adds the declared type to tell them apart.
        SCOPED_TRACE((c.name + " " + c.declaredType).toStdString());
        Staged staged(c.bytes, c.name);
        EXPECT_EQ(AttachmentPreviewWindow::inspect(staged.path, c.declaredType), c.kind);
        AttachmentPreview::remove(staged.path);
    }
}

// The window inspects with the type the letter declares.
TEST(AttachmentPreviewWindow, TheDeclaredTypeReachesTheInspection)
{
    // Without a declared type these bytes are handed to the desktop, as the first table shows. A
    // refusal here can come just from the type given to the constructor.
    Staged staged(QByteArray(64, '\1') + QByteArray(1, '\0'), "donnees.bin.dat");
    Opener opener;
    AttachmentPreviewWindow window(staged.path, opener.function(), nullptr, QStringLiteral("text/html"));
    // The spy is attached before start(), so a signal sent early is not missed.
    QSignalSpy failed(&window, &AttachmentPreviewWindow::failed);
    window.start();
    ASSERT_TRUE(spinUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed.first().first().toString(), AttachmentPreviewWindow::refusedDescription());
    EXPECT_TRUE(opener.opened->isEmpty());
    EXPECT_FALSE(staged.folderExists());
}

TEST(AttachmentPreviewWindow, ImageIsShownAndTheCopyGoesWhenThePreviewCloses)
{
    Staged staged(png({300, 200}), "photo.png");
    Opener opener;
    AttachmentPreviewWindow window(staged.path, opener.function());
    QSignalSpy shown(&window, &AttachmentPreviewWindow::shown);
    QSignalSpy finished(&window, &AttachmentPreviewWindow::finished);
    window.start();
    ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "photo.png");
    EXPECT_EQ(window.image().size(), QSize(300, 200));
    EXPECT_TRUE(staged.exists());
    // Nothing spins the event loop after this call, so close() itself has to emit finished and
    // remove the folder before it returns.
    window.close();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(staged.folderExists());
    EXPECT_TRUE(opener.opened->isEmpty());
}

// Escape closes the preview whatever it shows and wherever its focus is, and the copy goes.
TEST(AttachmentPreviewWindow, EscapeClosesThePreview)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"photo.png", png({300, 200})},
        {"rapport.pdf", pdf()},
        {"notes.txt", "une ligne\nune autre\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Staged staged(c.bytes, c.name);
        AttachmentPreviewWindow window(staged.path);
        QSignalSpy shown(&window, &AttachmentPreviewWindow::shown);
        QSignalSpy finished(&window, &AttachmentPreviewWindow::finished);
        window.start();
        ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        // Activation comes from the window system and may take a while; a click gives a widget
        // real keyboard focus only once its window is active.
        ASSERT_TRUE(spinUntil([&] { return window.isActiveWindow(); }));
        // The shown content takes the focus, as a click into it would.
        if (QWidget* content = window.findChild<QWidget*>(); content && content->focusPolicy() != Qt::NoFocus)
            focusByClick(content);
        pressKey(&window, Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return !window.isVisible(); }));
        // Exactly one: a key handled by both the content and the window must not end the preview
        // twice.
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(staged.folderExists());
    }
}

TEST(AttachmentPreviewWindow, PdfAndTextAreShownHere)
{
    {
        Staged staged(pdf(), "rapport.pdf");
        AttachmentPreviewWindow window(staged.path);
        QSignalSpy shown(&window, &AttachmentPreviewWindow::shown);
        window.start();
        ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
        // Matches the /Count 1 that pdf() writes, so the document was really parsed.
        EXPECT_EQ(window.pdfPageCount(), 1);
        window.close();
        EXPECT_FALSE(staged.folderExists());
    }
    {
        Staged staged("#!/bin/sh\necho bonjour\n", "script.sh");
        Opener opener;
        AttachmentPreviewWindow window(staged.path, opener.function());
        QSignalSpy shown(&window, &AttachmentPreviewWindow::shown);
        window.start();
        ASSERT_TRUE(spinUntil([&] { return !shown.isEmpty(); }));
        // The whole script comes back unchanged, final newline included. Leaving this block
        // destroys the window before `opener` and `staged`, which are declared ahead of it.
        EXPECT_EQ(window.text(), "#!/bin/sh\necho bonjour\n");
        EXPECT_TRUE(opener.opened->isEmpty());
    }
}

TEST(AttachmentPreviewWindow, CodeRunningTypeIsRefusedAndNeverHandedOff)
{
    Staged staged(QByteArray("MZ\x90\x00", 4) + QByteArray(200, '\0'), "facture.exe");
    Opener opener;
    AttachmentPreviewWindow window(staged.path, opener.function());
    QSignalSpy failed(&window, &AttachmentPreviewWindow::failed);
    QSignalSpy finished(&window, &AttachmentPreviewWindow::finished);
    window.start();
    // Waits for finished and then reads the failed spy without spinning again, so the failure has
    // to be reported no later than the end.
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().first().toString(), AttachmentPreviewWindow::refusedDescription());
    EXPECT_TRUE(opener.opened->isEmpty());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(staged.folderExists());
}

TEST(AttachmentPreviewWindow, OtherDocumentsGoToTheDesktopAndTheirCopiesGoAtQuit)
{
    Staged staged(zipWith("xl/workbook.xml"), "budget.xlsx");
    Opener opener;
    AttachmentPreviewWindow window(staged.path, opener.function());
    QSignalSpy handedOff(&window, &AttachmentPreviewWindow::handedOff);
    QSignalSpy finished(&window, &AttachmentPreviewWindow::finished);
    window.start();
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(handedOff.size(), 1);
    // Comparing whole lists checks two things at once: the opener was called a single time, and
    // with the local file URL of the staged copy.
    EXPECT_EQ(*opener.opened, QList<QUrl>({QUrl::fromLocalFile(staged.path)}));
    EXPECT_FALSE(window.isVisible());
    // The other application reads the copy when it likes: it stays while we run.
    window.close();
    EXPECT_TRUE(staged.exists());
    // The list belongs to the class rather than to a window, so a copy can still be found and
    // removed after its window is gone.
    EXPECT_TRUE(AttachmentPreviewWindow::handedOffCopies().contains(staged.path));
    // Stands for quitting here, and keeps this path out of the list for the tests that follow.
    AttachmentPreviewWindow::removeHandedOffCopies();
    EXPECT_FALSE(staged.folderExists());
}

TEST(AttachmentPreviewWindow, FailuresEndWithTheCopyRemoved)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString filename;
        bool openerAccepts;
        QString description;
    } cases[] = {
        {"image over the pixel cap", pngClaiming({9000, 9000}), "immense.png", true,
         AttachmentPreviewWindow::tooLargeDescription()},
        {"no application for it", zipWith("xl/workbook.xml"), "budget.xlsx", false,
         AttachmentPreviewWindow::unreadableDescription()},
        {"broken PDF", "%PDF-1.4\nrien\n", "casse.pdf", true, AttachmentPreviewWindow::unreadableDescription()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Staged staged(c.bytes, c.filename);
        Opener opener;
        // Must come before function() is called on the next line, which copies the value.
        opener.accept = c.openerAccepts;
        AttachmentPreviewWindow window(staged.path, opener.function());
        QSignalSpy failed(&window, &AttachmentPreviewWindow::failed);
        window.start();
        ASSERT_TRUE(spinUntil([&] { return !failed.isEmpty(); }));
        // The first row claims 9000 x 9000, or 81 million pixels, with data for one. Expecting
        // "too large" rather than "unreadable" means the header's size is judged before the pixels
        // are decoded.
        EXPECT_EQ(failed.first().first().toString(), c.description);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(staged.folderExists());
        // Matters most for the row whose opener returns false: the copy was offered to the desktop
        // but not taken, so it must be removed now instead of being kept until quit.
        EXPECT_FALSE(AttachmentPreviewWindow::handedOffCopies().contains(staged.path));
    }
}

TEST(AttachmentPreviewWindow, WindowGoingAwayRemovesTheCopyEvenWhileReading)
{
    Staged staged(png({20, 20}), "photo.png");
    // Held by pointer so the test picks the moment of destruction.
    auto window = std::make_unique<AttachmentPreviewWindow>(staged.path);
    window->start();
    // Follows start() with no event loop in between, so no result can have been delivered through
    // it. The destructor alone must remove the copy, and have done so when it returns, as the next
    // check does not wait.
    window.reset();
    EXPECT_FALSE(staged.folderExists());
}
