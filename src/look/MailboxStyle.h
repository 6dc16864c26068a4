#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace veltrona {

// The few design values the mailbox screen's pieces share: the row fonts, the accent and the
// label colours of the current appearance, and tinted template icons by name.
namespace MailboxStyle {

enum class Face { regular, medium, semibold };

// Inter (standing for the design's text face) at `points`, scaled with the desktop's font size.
QFont font(Face face, qreal points);
QFont navigation();    // sidebar rows, account button, account menu
QFont sectionTitle();  // the list header's title
QFont date();          // row dates, with even digits
QFont caption();       // notices, badges, status rows (12 pt)
QFont rowIcon();

bool dark();
QColor accentTeal();
QColor primaryLabel();
QColor secondaryLabel();
QColor quaternaryFill(qreal opacity = 1.0);
QColor separator();
QColor textBackground();
QString css(const QColor& color);

// `text` wrapped at word boundaries into at most `maxLines` lines of `width` pixels in `font`.
// A word wider than a line, or text left over after the last line, ends its line with "…":
// nothing is ever cut mid-letter.
QStringList limitedLines(const QString& text, const QFont& font, int width, int maxLines);

// A template icon (alpha only) tinted with `tint`.
QPixmap icon(const QString& name, QSize logicalSize, const QColor& tint, qreal dpr);
QIcon qicon(const QString& name, const QColor& tint);

}  // namespace MailboxStyle

}  // namespace veltrona
