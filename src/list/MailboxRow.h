#pragma once

#include "list/ConversationListModel.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QFont>
#include <QStaticText>
#include <QTextLayout>
#include <QString>

#include <functional>
#include <memory>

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

// Where a row's pieces stand, for a row drawn in `row`.
struct Geometry {
    bool reservesLogo = false;   // a logo key is set: a 17-point slot before the correspondent
    qreal containerWidth = 800;  // the list's scroll container, for the correspondent column
    friend bool operator==(const Geometry&, const Geometry&) = default;
};
QRect logoRect(const QRect& row);
// The correspondent column: its logo slot (when reserved), its text and its paperclip.
QRect correspondentRect(const QRect& row, const Geometry& geometry);
QRect subjectRect(const QRect& row, const Geometry& geometry);

// A row's texts laid out once, elided to their columns: painting them again costs no shaping.
struct Texts {
    QStaticText date;
    QStaticText correspondent;
    qreal correspondentWidth = 0;
    QStaticText subject;
    // The row's face for each text, unshaped where the text would otherwise show other characters.
    QFont correspondentFont;
    QFont subjectFont;
    // Where a text holds emoji, its line laid out with the emoji face for them, drawn instead of
    // the static text (which draws in one face).
    std::shared_ptr<QTextLayout> correspondentLine;
    std::shared_ptr<QTextLayout> subjectLine;
};
Texts layOut(const MailboxRowData& data, const QString& dateText, int rowWidth, const Geometry& geometry);

// The laid-out texts of the rows painted lately, by row id. An entry is used again only while
// the row's texts and the geometry are what it was made from; a list shows a few dozen rows at a
// time, so the cache forgets everything when it grows past a few screens.
class TextCache {
public:
    // `dateText` is asked only when the row's date shown differs from the entry's.
    const Texts& texts(const MailboxRowData& data, const std::function<QString()>& dateText, int rowWidth,
                       const Geometry& geometry);
    void clear() { entries_.clear(); }
    qsizetype size() const { return entries_.size(); }

private:
    struct Entry {
        QString correspondent;
        QString subject;
        std::optional<qint64> date;  // the date shown, if any
        bool unread = false;
        bool hasAttachments = false;
        Texts texts;
    };
    QHash<QString, Entry> entries_;
    int rowWidth_ = -1;
    Geometry geometry_;
};

struct PaintState {
    bool hovered = false;
    int hoveredButton = -1;
    int pressedButton = -1;
    Geometry geometry;
    QList<RowAction> actions;    // painted only while hovered
    const QImage* logo = nullptr;  // the sender's logo, once the logo service has it
};

void paint(QPainter& painter, const QRect& row, const MailboxRowData& data, const Texts& texts, const PaintState& state);

}  // namespace MailboxRow

}  // namespace veltrona
