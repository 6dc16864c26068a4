#include "compose/ComposeMessageStyle.h"

#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"

#include <QCoreApplication>
#include <QKeyEvent>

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

}  // namespace

void ComposeMessageStyle::apply(QPlainTextEdit& editor) const
{
    editor.setFont(VeltronaFont::messageBody());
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
