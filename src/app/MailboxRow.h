#pragma once

#include "app/ConversationListModel.h"

#include <QColor>
#include <QIcon>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

namespace veltrona {

// One button of a row: shown over the hovered row (icon only) and in its context menu (with title).
struct RowAction {
    QString title;
    QString icon;
    bool enabled = true;
    std::function<void()> run;
};

// How one row of the mailbox list is laid out and painted: the date column (12 to 116 points),
// then the open button (unread dot, correspondent column, subject), and while hovered a rounded
// highlight from 119 points and the action buttons at the trailing edge.
namespace MailboxRow {

constexpr int height = 30;
constexpr int dayGap = 10;
constexpr int dateColumnEnd = 116;  // the open button starts here
constexpr int highlightStart = 119;
constexpr int buttonWidth = 26;
constexpr int buttonHeight = 24;
constexpr int buttonSpacing = 4;

// The correspondent column follows the list's width: (width − 80) × 0.32, within [132, 224].
qreal correspondentWidth(qreal containerWidth);
// The subject on one line: split at every kind of line break, empty pieces dropped, joined by a space.
QString oneLine(const QString& subject);

// The rectangle of action button `index` of `count` in a row drawn in `row`.
QRect buttonRect(const QRect& row, int index, int count);

struct PaintState {
    bool hovered = false;
    int hoveredButton = -1;
    int pressedButton = -1;
    QString dateText;            // empty when the row shows no date
    bool reservesLogo = false;   // a logo key is set: a 17-point slot before the correspondent
    qreal containerWidth = 800;  // the list's scroll container, for the correspondent column
    QList<RowAction> actions;    // painted only while hovered
};

void paint(QPainter& painter, const QRect& row, const MailboxRowData& data, const PaintState& state);

}  // namespace MailboxRow

}  // namespace veltrona
