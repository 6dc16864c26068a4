#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <optional>

namespace veltrona {

// The look of a message editor (composer, inline reply, feedback form): the message face, no
// background or frame of its own, and a placeholder in the tertiary colour while it is empty.
// Clicks on the placeholder reach the editor. Each paragraph is aligned to the edge its own
// direction starts from. Tab types a tab into the message; Control-Tab
// (with Shift, backwards) moves the focus on, so the keyboard reaches the send button.
struct ComposeMessageStyle {
    std::optional<QString> placeholder;

    void apply(QPlainTextEdit& editor) const;
};

}  // namespace veltrona
