#include "ComposeFixture.h"

#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "support/WindowKeys.h"

#include <QPlainTextEdit>
#include <QTextBlock>

using namespace veltrona;
using namespace veltrona::test;

// Arabic and Hebrew written in the composer and the inline reply: each paragraph stands at the
// edge its own direction starts from, and Home and End go to its two ends.
class RightToLeftTest : public ComposeTest {
protected:
    Letter latest;

    void SetUp() override
    {
        gmail.add(Mail("m1").thread("t1").from("Alice Martin <alice@exemple.fr>").to("moi@exemple.fr").subject("Point")
                      .messageId("<m1@exemple.fr>").text("Bonjour"));
        openStore();
        const QList<Letter> letters = test::waitFor(store->letters("t1"));
        ASSERT_EQ(letters.size(), 1);
        latest = letters.last();
    }

    // Characters typed through the window as a keyboard of that script sends them: keys that
    // Qt has no code for, carrying their text.
    static void typeScript(const QWidget* widget, const QString& text)
    {
        QWindow* window = windowOf(widget);
        for (const QChar c : text) {
            if (c == u'\n') {
                QTest::keyClick(window, Qt::Key_Return);
                continue;
            }
            QTest::sendKeyEvent(QTest::KeyAction::Press, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::KeyAction::Release, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
};

TEST_F(RightToLeftTest, ParagraphsTakeTheAlignmentOfTheirDirection)
{
    const QString arabic = QString::fromUtf8("مرحبا بالعالم");
    const QString hebrew = QString::fromUtf8("שלום לכולם");
    for (const bool inlineReply : {false, true}) {
        SCOPED_TRACE(inlineReply ? "inline reply" : "composer");
        QPlainTextEdit* editor = nullptr;
        if (inlineReply) {
            auto* box = new InlineReply("t1", latest, *store, InlineReply::Actions{});
            host(box, {700, 400});
            editor = box->editor();
        } else {
            MailComposition composition;
            auto* view = new ComposeView(std::move(composition), *store, ComposeView::Presentation::compact, ComposeView::Actions{});
            host(view, {900, 700});
            editor = view->messageEditor();
        }
        ASSERT_TRUE(focusByClick(editor));
        typeScript(editor, arabic + "\nBonjour\n" + hebrew);
        ASSERT_EQ(editor->toPlainText(), arabic + "\nBonjour\n" + hebrew);

        const int right = editor->viewport()->width() - int(editor->document()->documentMargin());
        const int left = int(editor->document()->documentMargin());
        // Each line's text against the field's edges.
        for (const auto& [block, rightToLeft] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, true}}) {
            const QTextLine line = editor->document()->findBlockByNumber(block).layout()->lineAt(0);
            const QRectF text = line.naturalTextRect();
            if (rightToLeft)
                EXPECT_NEAR(text.right(), right, 4) << "paragraph " << block;
            else
                EXPECT_NEAR(text.left(), left, 4) << "paragraph " << block;
        }

        // Home and End in the Hebrew paragraph: its start at the right edge, its end at the left of
        // its text; and the caret's place follows the keys in the Latin one.
        const QTextLine hebrewLine = editor->document()->findBlockByNumber(2).layout()->lineAt(0);
        pressKey(editor, Qt::Key_Home);
        EXPECT_EQ(editor->textCursor().positionInBlock(), 0);
        EXPECT_NEAR(editor->cursorRect().center().x(), right, 4);
        pressKey(editor, Qt::Key_End);
        EXPECT_EQ(editor->textCursor().positionInBlock(), hebrew.size());
        EXPECT_NEAR(editor->cursorRect().center().x(), hebrewLine.naturalTextRect().left(), 4);
        pressKey(editor, Qt::Key_Up);
        pressKey(editor, Qt::Key_Home);
        EXPECT_EQ(editor->textCursor().block().blockNumber(), 1);
        EXPECT_NEAR(editor->cursorRect().center().x(), left, 4);
    }
}
