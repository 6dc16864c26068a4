#include "compose/ComposeMessageStyle.h"

#include "look/EmojiText.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace veltrona {

namespace {

// Turns Control-Tab and Control-Shift-Tab in the editor into the window's Tab and Backtab.
class LeaveOnControlTab final : public QObject {
public:
    static constexpr const char* name = "leaveOnControlTab";

    explicit LeaveOnControlTab(QObject* parent) : QObject(parent) { setObjectName(QLatin1String(name)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* editor = qobject_cast<QPlainTextEdit*>(watched);
        if (!editor || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        if (!(held & Qt::ControlModifier) || (held & ~(Qt::ControlModifier | Qt::ShiftModifier)))
            return false;
        const bool backwards = key->key() == Qt::Key_Backtab || (held & Qt::ShiftModifier);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return false;
        // The editor's own focus step, with Tab leaving it for the length of this one key.
        editor->setTabChangesFocus(true);
        QKeyEvent plain(QEvent::KeyPress, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &plain);
        editor->setTabChangesFocus(false);
        event->accept();
        return true;
    }
};

// The plain editor's layout gives every paragraph the document's one text option, so a
// right-to-left paragraph would stay at the left edge. Each paragraph takes here the alignment
// of its own direction, which lines read whenever they are drawn or measured; every use of a
// paragraph's lines asks for its rectangle first.
class DirectionalLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock& block) const override
    {
        const QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        if (QTextLayout* lines = block.layout()) {
            QTextOption option = lines->textOption();
            const Qt::Alignment edge = block.text().isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft;
            if ((option.alignment() & Qt::AlignHorizontal_Mask) != edge) {
                option.setAlignment(edge);
                lines->setTextOption(option);
            }
        }
        return rect;
    }
};

}  // namespace

void ComposeMessageStyle::apply(QPlainTextEdit& editor) const
{
    if (!dynamic_cast<DirectionalLayout*>(editor.document()->documentLayout())) {
        auto* document = new QTextDocument(&editor);
        document->setDocumentLayout(new DirectionalLayout(document));
        document->setPlainText(editor.toPlainText());
        editor.setDocument(document);
    }
    EmojiText::follow(*editor.document());
    editor.setFont(VeltronaFont::messageBody());
    editor.document()->setDefaultFont(editor.font());
    editor.setFrameShape(QFrame::NoFrame);
    editor.viewport()->setAutoFillBackground(false);
    editor.setBackgroundVisible(false);
    auto recolour = [&editor] {
        QPalette palette = editor.palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::PlaceholderText, VeltronaColors::tertiaryLabel());
        editor.setPalette(palette);
    };
    // Qt's own placeholder shows exactly while the document is empty and lets clicks through.
    editor.setPlaceholderText(placeholder.value_or(QString()));
    editor.document()->setDocumentMargin(placeholder ? 0 : 2);
    // Each paragraph takes the direction of its first strong letter, and with it its alignment
    // (DirectionalLayout): an Arabic or Hebrew paragraph stands at the right edge, as in the
    // reading pane.
    QTextOption option = editor.document()->defaultTextOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    editor.document()->setDefaultTextOption(option);
    editor.setTabChangesFocus(false);
    // Found by name: the filter has no meta-object of its own to be found by type. An editor styled
    // before already follows the appearance.
    if (!editor.findChild<QObject*>(QLatin1String(LeaveOnControlTab::name), Qt::FindDirectChildrenOnly)) {
        editor.installEventFilter(new LeaveOnControlTab(&editor));
        followAppearance(&editor, recolour);
    } else {
        recolour();
    }
}

}  // namespace veltrona
