// Names, subjects and file names as the eye meets them: the characters of each drawn text from
// left to right, through the functions that make the rows, the letter's header and its chips.
#include "compose/InlineReply.h"
#include "compose/ReplyContact.h"
#include "compose/ReplyRecipients.h"
#include "list/ConversationListArea.h"
#include "list/MailboxRow.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaFont.h"
#include "look/WrappingLabel.h"
#include "reading/LetterHeader.h"

#include "ReadingFixture.h"
#include "support/DrawnGlyphs.h"

#include <QApplication>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// The characters of `text` in the order a line of it shows them, left to right, format characters
// (the direction marks) left out.
QString visualOrder(const QString& text, const QFont& font, Qt::LayoutDirection direction = Qt::LeftToRight)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    // Where each character's glyphs stand.
    QList<std::pair<qreal, QChar>> shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].category() == QChar::Other_Format)
            continue;
        qreal left = 1e9;
        qreal right = -1e9;
        for (const QGlyphRun& run : layout.glyphRuns(i, 1))
            for (const QPointF& position : run.positions()) {
                left = std::min(left, position.x());
                right = std::max(right, position.x());
            }
        if (right >= left)
            shown.push_back({(left + right) / 2, text[i]});
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QString result;
    for (const auto& [x, c] : shown)
        result += c;
    return result;
}

// Reversed, for writing right-to-left text in its visual order.
QString reversed(const char* text)
{
    QString s = QString::fromUtf8(text);
    std::reverse(s.begin(), s.end());
    return s;
}

}  // namespace

TEST(OutsideText, RowsShowNamesInTheirOrderAndSubjectsApart)
{
    const struct {
        QString correspondent;
        QString subject;
        int rowWidth;
        QString correspondentShown;
        QString subjectShown;
    } cases[] = {
        {QString::fromUtf8("\u202EecivreS TI lanretnI"), "Bonjour", 900, "ecivreS TI lanretnI", "Bonjour"},
        {QString::fromUtf8("Alice\u2069\u202E"), "Bonjour", 900, "Alice", "Bonjour"},
        // Subjects too read in the order their characters are stored.
        {"Alice", QString::fromUtf8("Votre facture invoice\u202Egpj.exe"), 900, "Alice", "Votre facture invoicegpj.exe"},
        {"Alice", QString::fromUtf8("Votre facture exe.txt"), 900, "Alice", "Votre facture exe.txt"},
        {"Alice", QString::fromUtf8("a\u202Db\u202Cc\u2067d \u202Bשלום"), 900, "Alice", "abcd " + reversed("שלום")},
        // Cut: the ellipsis stays at the end.
        {"Alice", QString::fromUtf8("Votre facture \u202Egpj.exe ") + QString(60, u'x'), 600, "Alice",
         QString()},
        // A right-to-left subject cut: the ellipsis after its last letter kept, at its left.
        {"Alice", QString::fromUtf8("שלום ") + QString(80, QChar(0x05D0)), 600, "Alice", QString()},
    };
    for (const auto& c : cases) {
        MailboxRowData data;
        data.id = "1";
        data.correspondent = c.correspondent;
        data.subject = c.subject;
        data.unread = false;
        const MailboxRow::Texts texts = MailboxRow::layOut(data, QString(), c.rowWidth, MailboxRow::Geometry{});
        const QFont font = MailboxStyle::font(MailboxStyle::Face::regular, 14);
        EXPECT_EQ(visualOrder(texts.correspondent.text(), font, texts.correspondent.textOption().textDirection()),
                  c.correspondentShown);
        const QString subject = visualOrder(texts.subject.text(), font, texts.subject.textOption().textDirection());
        if (!c.subjectShown.isNull()) {
            EXPECT_EQ(subject, c.subjectShown);
        } else if (c.subject.startsWith(u"Votre")) {
            EXPECT_TRUE(subject.startsWith(QString::fromUtf8("Votre facture "))) << subject.toStdString();
            EXPECT_TRUE(subject.endsWith(QString::fromUtf8("…"))) << subject.toStdString();
        } else {
            EXPECT_TRUE(subject.startsWith(QString::fromUtf8("…"))) << subject.toStdString();
            EXPECT_TRUE(subject.endsWith(reversed("שלום"))) << subject.toStdString();
        }
    }
}

TEST(OutsideText, DraftRowsNameAFileByItsRealExtension)
{
    SavedDraft draft;
    draft.fields.attachments.push_back(OutgoingAttachment{QUuid::createUuid(), QString::fromUtf8("invoice\u202Egpj.exe"), {}});
    EXPECT_EQ(DraftRowsModel::subjectText(draft), "invoicegpj.exe");
}

TEST(OutsideText, ChipsShowTheRealExtensionAndKeepTheirOwnWordsInPlace)
{
    const struct {
        QString filename;
        QString name;  // as kept and read out
        QString shown;
        QString tip;
    } cases[] = {
        {QString::fromUtf8("invoice\u202Egpj.exe"), "invoicegpj.exe", "invoicegpj.exe",
         QString::fromUtf8("Ouvrir invoicegpj.exe avec Coup d’œil")},
        {QString::fromUtf8("facture\u202efdp.exe"), "facturefdp.exe", "facturefdp.exe",
         QString::fromUtf8("Ouvrir facturefdp.exe avec Coup d’œil")},
        {QString::fromUtf8("\u2067rapport.pdf"), "rapport.pdf", "rapport.pdf", QString::fromUtf8("Ouvrir rapport.pdf avec Coup d’œil")},
        // A right-to-left name reads right to left inside the sentence, which keeps its order.
        {QString::fromUtf8("דוח.pdf"), QString::fromUtf8("דוח.pdf"), "pdf." + reversed("דוח"),
         QString::fromUtf8("Ouvrir pdf.") + reversed("דוח") + QString::fromUtf8(" avec Coup d’œil")},
    };
    for (const auto& c : cases) {
        AttachmentButton button(c.filename);
        button.resize(button.sizeHint());
        EXPECT_EQ(button.filename(), c.name);
        EXPECT_EQ(visualOrder(button.text(), button.font()), c.shown) << c.filename.toStdString();
        EXPECT_EQ(visualOrder(button.toolTip(), button.font()), c.tip) << c.filename.toStdString();
    }
}

TEST(OutsideText, HeaderNamesStandApartFromTheirWords)
{
    const struct {
        QString words;
        QString outside;
        int width;
        QString shown;
    } cases[] = {
        {QString::fromUtf8("À "), QString::fromUtf8("דוד כהן"), 1000, QString::fromUtf8("À ") + reversed("דוד כהן")},
        {QString(), QString::fromUtf8("Alice Martin"), 1000, "Alice Martin"},
        // Cut: the ellipsis follows what is kept, in its direction, outside its controls.
        {QString::fromUtf8("À "), QString::fromUtf8("\u202Eabcdefghijklmnopqrstuvwxyz"), 80, QString()},
    };
    for (const auto& c : cases) {
        ElidedLabel label;
        label.setOutsideText(c.words, c.outside);
        EXPECT_EQ(label.text(), c.words + c.outside);
        const QString shown = visualOrder(label.shownText(c.width), label.font());
        if (!c.shown.isNull()) {
            EXPECT_EQ(shown, c.shown);
        } else {
            EXPECT_TRUE(shown.startsWith(QString::fromUtf8("À "))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(u"cba")) << shown.toStdString();
        }
    }
}

// The reading pane shows what the letter holds: the heading without the subject's overrides, and
// the sender's name in the letter's header and the reply's "À" with the characters it holds, never
// the face's arrow for "->" or its multiplication sign for "0x1F".
TEST(OutsideText, TheReadingPaneShowsTheCharactersALetterHolds)
{
    const struct {
        const char* from;
        const char* subject;
        const char* heading;
        const char* name;
    } cases[] = {
        {"Dev -> Ops <ops@exemple.fr>", "Votre facture invoice\u202Egpj.exe", "Votre facture invoicegpj.exe", "Dev -> Ops"},
        {"\"Build 0x1F <= 2\" <ci@exemple.fr>", "Écran 1920x1080 => ok", "Écran 1920x1080 => ok", "Build 0x1F <= 2"},
        {"Alice <alice@exemple.fr>", "a\u202Db\u202Cc\u2067d", "abcd", "Alice"},
    };
    const bool inter = QFontInfo(VeltronaFont::body()).family() == QStringLiteral("Inter");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        test::StoreFixture f;
        f.gmail.add(test::Mail("m1").thread("t1").labels({"INBOX"}).from(QString::fromUtf8(c.from)).to("moi@exemple.fr")
                        .subject(QString::fromUtf8(c.subject)).text("Bonjour").date(test::mailDay(1)));
        test::openStore(f, true);
        test::PaneHost host(*f.store, *test::row(*f.store, "t1"));
        ASSERT_TRUE(host.waitForLetters(1));
        const QString heading = QString::fromUtf8(c.heading);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(host.view->subjectLabel()->text(), heading);
        QLabel* header = host.view->letterBlocks().first()->header()->nameLabel();
        EXPECT_EQ(header->text(), name);
        InlineReply* reply = host.view->inlineReply();
        ASSERT_TRUE(reply && reply->header()->chip());
        ReplyContact* chip = reply->header()->chip();
        EXPECT_EQ(chip->name(), name);
        if (inter) {
            EXPECT_TRUE(test::drawsItsCharacters(heading, host.view->subjectLabel()->font()));
            EXPECT_TRUE(test::drawsItsCharacters(name, header->font()));
            EXPECT_TRUE(test::drawsItsCharacters(name, chip->font()));
        }
    }
}
