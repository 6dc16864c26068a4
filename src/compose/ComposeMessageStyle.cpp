#include "compose/ComposeMessageStyle.h"

#include "app/VeltronaColors.h"
#include "app/VeltronaFont.h"

namespace veltrona {

void ComposeMessageStyle::apply(QPlainTextEdit& editor) const
{
    editor.setFont(VeltronaFont::messageBody());
    editor.setFrameShape(QFrame::NoFrame);
    editor.viewport()->setAutoFillBackground(false);
    editor.setBackgroundVisible(false);
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, VeltronaColors::tertiaryLabel());
    editor.setPalette(palette);
    // Qt's own placeholder shows exactly while the document is empty and lets clicks through.
    editor.setPlaceholderText(placeholder.value_or(QString()));
    editor.document()->setDocumentMargin(placeholder ? 0 : 2);
    editor.setTabChangesFocus(false);
}

}  // namespace veltrona
