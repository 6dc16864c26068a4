// Mail from the whole world: every script the window draws has glyphs (no empty boxes), letters
// that ask for the common office faces get faces of the same measures, and a subject of one long
// word wraps in the letter's heading. Pictures of it all, light and dark, compact and side peak,
// are made on demand (--gtest_also_run_disabled_tests).
#include "app/WindowFixture.h"
#include "compose/InlineReply.h"
#include "list/ConversationListArea.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaFont.h"
#include "reading/ReadingPage.h"
#include "reading/ReadingView.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>

using namespace veltrona;
using namespace veltrona::test;

namespace {

const std::pair<const char*, const char*> samples[] = {
    {"Korean", "안녕하세요, 회의는 내일 오후 세 시입니다"},
    {"Japanese", "こんにちは、明日の会議の件です"},
    {"Chinese", "你好，附件是本月的報告"},
    {"rarer Chinese", "㐀䶵𠀋"},
    {"Thai", "สวัสดีครับ การประชุมพรุ่งนี้"},
    {"Devanagari", "नमस्ते, कल की बैठक के बारे में"},
    {"Bengali", "নমস্কার, আগামীকালের সভা"},
    {"Tamil", "வணக்கம், நாளை கூட்டம்"},
    {"Arabic", "مرحبا، الاجتماع غدا"},
    {"Hebrew", "שלום, הפגישה מחר"},
    {"Greek and Cyrillic", "Καλημέρα, Здравствуйте"},
    {"emoji", "😀🎉👍🏽❤️🇫🇷👩‍💻"},
};

// The glyphs a line of `text` is drawn with in `font`, falling back as the window does: the
// characters no face has come out as glyph 0, the empty box.
int missingGlyphs(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            missing += glyph == 0;
    return missing;
}

}  // namespace

TEST(WorldScripts, EveryScriptHasGlyphsInTheWindowsFaces)
{
    const std::pair<const char*, QFont> faces[] = {
        {"row", MailboxStyle::font(MailboxStyle::Face::regular, 14)},
        {"unread row", MailboxStyle::font(MailboxStyle::Face::semibold, 14)},
        {"message", VeltronaFont::messageBody()},
        {"heading", VeltronaFont::face("SFProText-Semibold", 30, TextStyle::title2)},
    };
    for (const auto& [script, text] : samples)
        for (const auto& [where, font] : faces)
            EXPECT_EQ(missingGlyphs(QString::fromUtf8(text), font), 0) << script << " in the " << where << " face";
}

TEST(WorldScripts, ColourEmojiComeBeforeBlackAndWhiteOnes)
{
    QTextLayout layout(QString::fromUtf8("😀"), MailboxStyle::font(MailboxStyle::Face::regular, 14));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.front().rawFont().familyName(), "Noto Color Emoji");
}

// Thai is written without spaces between words: lines break between its words (through libthai),
// not only at the spaces between phrases.
TEST(WorldScripts, ThaiLinesBreakBetweenWords)
{
    const QString words[] = {QString::fromUtf8("สวัสดี"), QString::fromUtf8("ครับ"), QString::fromUtf8("วันนี้"),
                             QString::fromUtf8("อากาศ"), QString::fromUtf8("ดี"), QString::fromUtf8("มาก")};
    QString text;
    QList<qsizetype> between;
    for (const QString& word : words) {
        if (!text.isEmpty())
            between.push_back(text.size());
        text += word;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    QList<qsizetype> breaks;
    for (qsizetype at = finder.toNextBoundary(); at != -1 && at < text.size(); at = finder.toNextBoundary())
        breaks.push_back(at);
    // Every boundary between these words is a place to break (the dictionary may find more:
    // "วันนี้" is "วัน" and "นี้").
    for (const qsizetype at : between)
        EXPECT_TRUE(breaks.contains(at)) << at;
}

// Letters that name one of the common office faces alone keep their measures and line breaks.
TEST(WorldScripts, OfficeFacesHaveFacesOfTheSameMeasures)
{
    const std::pair<const char*, const char*> faces[] = {
        {"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
    for (const auto& [asked, found] : faces)
        EXPECT_EQ(QFontInfo(QFont(asked)).family(), found) << asked;
    // Helvetica stands for Arial's design where no face of its own is installed.
    const QString helvetica = QFontInfo(QFont("Helvetica")).family();
    EXPECT_TRUE(helvetica.startsWith("Liberation Sans") || helvetica.startsWith("Nimbus Sans")
                || helvetica.startsWith("TeX Gyre Heros"))
        << helvetica.toStdString();
}

class WorldMail : public WindowTest {
protected:
    const QString longWord = QString("Rechtsschutzversicherungsgesellschaftenzusammenschlussverhandlungsprotokoll");

    void addMailbox()
    {
        const QDateTime day(QDate::currentDate().addDays(-1), QTime(9, 41));
        int n = 0;
        for (const auto& [script, text] : samples) {
            const QString id = QString::number(++n);
            const QString body = QString::fromUtf8(text);
            Mail mail(id);
            mail.thread("t" + id).labels({"INBOX"}).from(QString::fromUtf8(text).left(12) + " <a" + id + "@exemple.fr>")
                .subject(body).date(day.addSecs(-600 * n));
            if (n % 2)
                mail.text(body + "\n\n" + body);
            else
                mail.html("<p>" + body + "</p><p style='font-family: Arial'>" + body + "</p>");
            gmail.add(mail);
        }
        gmail.add(Mail("rlo").thread("trlo").labels({"INBOX"})
                      .from(QString::fromUtf8("\u202EecivreS TI lanretnI <it@exemple.fr>"))
                      .subject(QString::fromUtf8("Facture invoice\u202Egpj.exe jointe"))
                      .text("Voir la pièce jointe.")
                      .attach(QString::fromUtf8("invoice\u202Egpj.exe"), "application/octet-stream", "MZ")
                      .date(day.addSecs(600)));
        gmail.add(Mail("long").thread("tlong").labels({"INBOX"}).from("Alice Martin <alice@exemple.fr>")
                      .subject(longWord).text(QString("Ligne du devis.\n").repeated(80)).date(day.addSecs(1200)));
        auth->stored = FakeAuthorization::account(gmail.address());
    }

    ReadingView* openPage(std::unique_ptr<QWidget>& page, const QString& thread, bool sidePeak)
    {
        view().openConversation(thread);
        page.reset(view().readingPage(*view().openedConversation(), sidePeak, nullptr));
        page->resize(sidePeak ? QSize(560, 700) : QSize(828, 700));
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ReadingView* reading = qobject_cast<ReadingPage*>(page.get())->readingView();
        EXPECT_TRUE(spinUntil([&] { return reading->letters() && !reading->letterBlocks().isEmpty(); }));
        return reading;
    }
};

TEST_F(WorldMail, ALongOneWordSubjectWrapsInsideThePane)
{
    addMailbox();
    ASSERT_TRUE(openMailbox());
    for (const bool sidePeak : {false, true}) {
        std::unique_ptr<QWidget> page;
        ReadingView* reading = openPage(page, "tlong", sidePeak);
        ASSERT_TRUE(reading);
        WrappingLabel* subject = reading->subjectLabel();
        EXPECT_EQ(subject->text(), longWord);
        ASSERT_TRUE(spinUntil([&] { return subject->height() >= 2 * subject->fontMetrics().height(); }))
            << "height " << subject->height();
        const QPoint end = subject->mapTo(page.get(), QPoint(subject->width(), 0));
        EXPECT_LE(end.x(), page->width());
        // The whole word is laid out within the label, none of it past the edge.
        const QRectF laidOut(QPointF(0, 0), subject->document()->size());
        EXPECT_LE(laidOut.width(), subject->viewport()->width() + 1);
        EXPECT_LE(laidOut.height(), subject->viewport()->height() + 1);
        // The wheel over the heading scrolls the pane, as over any label.
        QScrollBar* bar = reading->scrollArea()->verticalScrollBar();
        ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0; }));
        bar->setValue(0);
        const QPointF at = subject->viewport()->rect().center();
        QWheelEvent wheel(at, subject->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(subject->viewport(), &wheel);
        EXPECT_GT(bar->value(), 0);
    }
}

TEST_F(WorldMail, DISABLED_Pictures)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    addMailbox();
    ASSERT_TRUE(openMailbox());
    window->resize(1280, 900);
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        applyAppearance(appearance);
        view().closeConversation();
        spinUntil([] { return false; }, 300);
        window->grab().save(folder + "/world-list-" + name + ".png");
        for (const bool sidePeak : {false, true}) {
            const QString layout = sidePeak ? "side-peak-" : "compact-";
            for (const QString thread : {"t1", "t2", "t5", "t6", "t9", "t12", "trlo", "tlong"}) {
                std::unique_ptr<QWidget> page;
                ReadingView* reading = openPage(page, thread, sidePeak);
                // A reply written in both directions.
                if (thread == "t9" && spinUntil([&] { return reading->inlineReply() != nullptr; }))
                    reading->inlineReply()->editor()->setPlainText(
                        QString::fromUtf8("مرحبا، سأكون هناك غدا\nÀ demain,\nשלום, נתראה מחר"));
                spinUntil([] { return false; }, 1500);
                page->grab().save(folder + "/world-" + thread + "-" + layout + name + ".png");
            }
        }
    }
    applyAppearance(VeltronaAppearance::light);
}
