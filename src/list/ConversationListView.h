#pragma once

#include "list/ConversationListModel.h"
#include "list/MailboxRow.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>

class QPainter;

namespace veltrona {

// The scrolling column of the mailbox list: a header, an optional state above the rows (loading,
// empty, search progress), the rows of a MailboxRowsModel painted on demand, and an optional state
// below them (search status, next page). The column is at most 800 points wide and centred.
//
// Rows are painted, not built as widgets: only the rows in sight cost anything, and a changed or
// inserted row only moves the rows' offsets (integers). Hover buttons exist only on the row under
// the pointer.
class DomainLogoService;

class ConversationListView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ConversationListView(QWidget* parent = nullptr);

    void setModel(MailboxRowsModel* model);
    MailboxRowsModel* model() const { return model_; }

    // The buttons of a row (over it while hovered, and in its context menu).
    void setActions(std::function<QList<RowAction>(int row)> actions) { actions_ = std::move(actions); }
    // The sender-logo key: when set, every row reserves the logo slot, and rows with a logo
    // domain show the logo that `logos` gives for it (the application's service by default).
    void setLogoKey(const QString& key);
    void setLogoService(DomainLogoService* logos);
    // The hovered row's buttons read the store again (it became busy or idle).
    void refreshActions();

    void setHeader(QWidget* header);
    void setTopState(QWidget* state);
    void setBottomState(QWidget* state);
    QWidget* bottomState() const { return bottom_; }

    // Back to the top (a new list identity).
    void scrollToTop();
    int hoveredRow() const { return hovered_; }
    // The row's rectangle in viewport coordinates (without its day gap).
    QRect rowRect(int row) const;
    int rowAt(const QPoint& viewportPoint) const;
    // Whether the bottom state lies in sight or close below it.
    bool bottomStateNear() const;
    int contentHeight() const;
    // The buttons of a row as they are now (its hover buttons and context menu show these).
    QList<RowAction> rowActions(int row) const { return actions_ && row >= 0 ? actions_(row) : QList<RowAction>(); }
    // Opens the row as a click on it does.
    void openRow(int row);

    // The focus row: the row the keys act on, drawn with a ring while the list has the focus (from
    // anything but a click, or after a key). It keeps to its conversation while rows come and go;
    // -1 when the list has no row.
    int currentRow() const;
    // Moves the focus row, bringing it into sight.
    void setCurrentRow(int row);
    // Moves the focus row to the row of that id, if the list has it (the conversation opened).
    void setCurrentID(const QString& id);
    // Back to the first row (a new list).
    void resetCurrentRow();
    // Whether the focus row is drawn now.
    bool showsFocusRow() const;
    // Opens the context menu of a row below it, as the Menu key does.
    void openRowMenu(int row);
    // The assistive-technology object of a row, made on first use and dropped when the rows
    // change.
    QAccessibleInterface* accessibleRow(int row) const;
    // The status read after a row's name: "Non lu, 16 décembre".
    QString accessibleStatus(int row) const;
    // The rows' laid-out texts kept for painting (for tests of the cache's bounds).
    qsizetype cachedTexts() const { return texts_.size(); }
    // The logo painted in the row now, if any.
    std::optional<QImage> logo(const MailboxRowData& row);

Q_SIGNALS:
    void rowOpened(int row);
    // The bottom state came near the visible area (after scrolling, a resize or a change of rows).
    void bottomStateNearChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Column {
        int x;
        int width;
    };
    Column column() const;
    // Teaches assistive technology the list and its rows (once for the process).
    static void installAccessibility();
    void rowsChanged();
    // Lays the rows out again on the next turn of the event loop, once however many changes come.
    void postRelayout();
    // Rows from `first` on moved or changed: repaints only when that is in sight.
    void rowsChangedFrom(int first);
    // Rows [first, first + removed) as laid out became the model's rows [first, first + inserted):
    // in sight, the rows below keep their drawn pixels, moved, and only the changed rows repaint.
    void rowsReplaced(int first, int removed, int inserted);
    // Whether the gap above the row, as laid out, matches the row's day as the model tells it.
    bool gapFollowsModel(int row) const;
    void ensureOffsets() const;
    void relayout(bool repaint = true);
    void setHovered(int row, int button);
    int buttonAt(int row, const QPoint& point) const;
    void updateRow(int row);
    void pointerMoved(const QPoint& point);
    void dropAccessibleRows() const;
    // After the rows changed: the focus row goes with its conversation, or stays in its place.
    // Tells assistive technology that the focus row is the focused, selected item.
    void announceCurrent();
    // The rows changed under the focus: the focus row is heard when it is not the one last heard
    // (the first rows arriving after the list took the focus, the row archived in its place).
    void announceIfMoved();
    void showRowMenu(int row, const QPoint& globalPos, bool fromKeyboard);
    int rowsPerPage() const;
    void setCurrent(int row, bool bringIntoSight);
    void ensureRowVisible(int row);
    void paintFocusRow(QPainter& painter, const QRect& row) const;
    int rowsTop() const;
    void placeChild(QWidget* child, int y, int height) const;
    // Forgets the asked logos of rows that left the sight.
    void forgetLogosOutOfSight();
    int childHeight(QWidget* child) const;

    QPointer<MailboxRowsModel> model_;
    std::function<QList<RowAction>(int)> actions_;
    QString logoKey_;
    QPointer<DomainLogoService> logos_;
    // Logos asked for by the rows in sight: each is asked once while its row stays in sight, and
    // again when the row comes back (the service may have let the image go meanwhile).
    QSet<QUrl> logoRequests_;
    // The rows in sight when the asked logos were last matched against them.
    std::pair<int, int> logoSight_{-1, -1};
    bool logoSightStale_ = true;
    MailboxRow::TextCache texts_;
    mutable QHash<int, unsigned> accessibleRows_;
    int textsYear_ = 0;
    QPointer<QWidget> header_;
    QPointer<QWidget> top_;
    QPointer<QWidget> bottom_;
    // Top of every row within the rows block (day gaps included), and the block's height.
    mutable QList<int> offsets_;
    mutable int rowsHeight_ = 0;
    mutable bool offsetsDirty_ = true;
    // The first row whose offset may be stale (rows above it kept theirs).
    mutable int dirtyFrom_ = 0;
    bool relayoutPosted_ = false;
    bool layoutPending_ = false;
    int hovered_ = -1;
    int hoveredButton_ = -1;
    int pressedButton_ = -1;
    QList<RowAction> hoveredActions_;
    mutable int current_ = -1;
    // The focus row's conversation; none until a key, a click or the open conversation chose one.
    mutable QString currentID_;
    // The conversation of the row last announced while the list has the focus.
    QString announcedID_;
    // Whether the focus row shows: not after a click into the list, until a key moves it.
    bool focusVisible_ = false;
    bool menuOpen_ = false;
    // Where the pointer last moved over the viewport; none after it left.
    std::optional<QPoint> pointer_;
};

}  // namespace veltrona
