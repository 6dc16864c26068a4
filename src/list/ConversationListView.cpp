#include "list/ConversationListView.h"

#include "list/ListScrollBar.h"
#include "look/MailboxStyle.h"
#include "look/VeltronaAccessibility.h"
#include "model/TextDirection.h"
#include "store/DomainLogo.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace veltrona {

namespace {
constexpr int maxColumnWidth = 800;
constexpr int sidePadding = 40;
constexpr int topPadding = 60;
constexpr int bottomPadding = 32;
// How close below the visible area the bottom state counts as near (rows are "made" this early).
constexpr int nearMargin = 240;
}  // namespace

ConversationListView::ConversationListView(QWidget* parent) : QAbstractScrollArea(parent)
{
    installAccessibility();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new ListScrollBar(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // The rows paint their own background: lets a scroll move pixels instead of repainting them all.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(MailboxRow::height);
    setAccessibleName(QStringLiteral("Conversations"));
}

void ConversationListView::setModel(MailboxRowsModel* model)
{
    if (model_ == model)
        return;
    if (model_)
        model_->disconnect(this);
    model_ = model;
    current_ = -1;
    currentID_.clear();
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { rowsReplaced(first, 0, last - first + 1); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { rowsReplaced(first, last - first + 1, 0); });
        // A move changes the rows between its two places; the rows beyond keep theirs.
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                    const int from = qMin(first, destination);
                    const int to = destination > last ? destination - 1 : last;
                    rowsReplaced(from, to - from + 1, to - from + 1);
                });
        for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(model, changed, this, &ConversationListView::announceIfMoved, Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::modelReset, this, &ConversationListView::announceIfMoved,
                Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::modelReset, this, &ConversationListView::rowsChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ConversationListView::rowsChanged);
        connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last,
                                                                      const QList<int>& roles) {
            // A row that gains or loses its date moves the rows after it.
            if (roles.isEmpty() || roles.contains(MailboxRowsModel::ShowsDateRole)) {
                // A row's date is told again after the rows around it changed: when its place
                // already shows it (the change laid it out), nothing more is drawn.
                if (first.row() != last.row())
                    rowsChangedFrom(first.row());
                else if (roles.isEmpty() || !gapFollowsModel(first.row()))
                    rowsReplaced(first.row(), 1, 1);
                return;
            }
            for (int row = first.row(); row <= last.row(); ++row)
                updateRow(row);
        });
    }
    rowsChanged();
}

void ConversationListView::refreshActions()
{
    if (hovered_ < 0 || !actions_)
        return;
    hoveredActions_ = actions_(hovered_);
    updateRow(hovered_);
}

void ConversationListView::setLogoKey(const QString& key)
{
    if (logoKey_ == key)
        return;
    logoKey_ = key;
    // Every address carries the key: none asked under the old one holds.
    logoRequests_.clear();
    if (!key.isEmpty() && !logos_)
        setLogoService(&DomainLogoService::shared());
    viewport()->update();
}

void ConversationListView::setLogoService(DomainLogoService* logos)
{
    if (logos_ == logos)
        return;
    if (logos_)
        logos_->disconnect(this);
    logos_ = logos;
    logoRequests_.clear();
    if (logos)
        connect(logos, &DomainLogoService::imageStored, viewport(), qOverload<>(&QWidget::update));
    viewport()->update();
}

std::optional<QImage> ConversationListView::logo(const MailboxRowData& row)
{
    if (logoKey_.isEmpty() || !row.logoDomain || !logos_)
        return std::nullopt;
    const std::optional<QUrl> url = logos_->imageURL(*row.logoDomain, logoKey_);
    if (!url)
        return std::nullopt;
    if (std::optional<QImage> image = logos_->cachedImage(*url))
        return image;
    if (!logoRequests_.contains(*url)) {
        logoRequests_.insert(*url);
        // The service keeps what it fetched and says so (imageStored): the rows repaint then.
        // Nothing here waits for the fetch, so it never resumes into this view.
        [[maybe_unused]] auto fetch = logos_->image(*url);
    }
    return std::nullopt;
}

void ConversationListView::forgetLogosOutOfSight()
{
    if (!model_ || logoRequests_.isEmpty())
        return;
    ensureOffsets();
    const int count = int(offsets_.size());
    const int top = rowsTop() - verticalScrollBar()->value();
    const int first = int(std::upper_bound(offsets_.begin(), offsets_.end(), -top - MailboxRow::height) - offsets_.begin());
    int last = first;
    while (last < count && offsets_[last] <= viewport()->height() - top)
        ++last;
    const std::pair<int, int> sight{first, last};
    if (sight == logoSight_ && !logoSightStale_)
        return;
    logoSight_ = sight;
    logoSightStale_ = false;
    QSet<QUrl> inSight;
    if (logos_ && !logoKey_.isEmpty())
        for (int row = first; row < last; ++row)
            if (const std::optional<QString> domain = model_->rowData(row).logoDomain)
                if (const std::optional<QUrl> url = logos_->imageURL(*domain, logoKey_); url && logoRequests_.contains(*url))
                    inSight.insert(*url);
    logoRequests_ = std::move(inSight);
}

namespace {
void replaceChild(QPointer<QWidget>& slot, QWidget* widget, QWidget* parent, QObject* filter)
{
    if (slot == widget)
        return;
    if (slot) {
        slot->removeEventFilter(filter);
        slot->hide();
    }
    slot = widget;
    if (widget) {
        widget->setParent(parent);
        widget->installEventFilter(filter);
        widget->show();
    }
}
}  // namespace

void ConversationListView::setHeader(QWidget* header)
{
    replaceChild(header_, header, viewport(), this);
    relayout();
}

void ConversationListView::setTopState(QWidget* state)
{
    replaceChild(top_, state, viewport(), this);
    relayout();
}

void ConversationListView::setBottomState(QWidget* state)
{
    replaceChild(bottom_, state, viewport(), this);
    relayout();
}

void ConversationListView::scrollToTop()
{
    verticalScrollBar()->setValue(0);
}

bool ConversationListView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == header_ || watched == top_ || watched == bottom_)
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (!layoutPending_) {
            layoutPending_ = true;
            QTimer::singleShot(0, this, [this] {
                layoutPending_ = false;
                relayout();
            });
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

ConversationListView::Column ConversationListView::column() const
{
    const int available = viewport()->width() - 2 * sidePadding;
    const int width = qMax(0, qMin(maxColumnWidth, available));
    return {(viewport()->width() - width) / 2, width};
}

void ConversationListView::postRelayout()
{
    // Once per turn of the event loop however many rows arrive.
    if (relayoutPosted_)
        return;
    relayoutPosted_ = true;
    QTimer::singleShot(0, this, [this] {
        relayoutPosted_ = false;
        relayout(false);
    });
}

void ConversationListView::rowsChangedFrom(int first)
{
    logoSightStale_ = true;
    dropAccessibleRows();
    // Rows above `first` keep their places, so whether the change is in sight is known without
    // laying anything out.
    const int clean = offsetsDirty_ ? qMin(dirtyFrom_, int(offsets_.size())) : int(offsets_.size());
    const int known = qMin(first, clean);
    const int top = known > 0 ? rowsTop() + offsets_[known - 1] + MailboxRow::height - verticalScrollBar()->value() : 0;
    dirtyFrom_ = offsetsDirty_ ? qMin(dirtyFrom_, first) : first;
    offsetsDirty_ = true;
    if (top > viewport()->height()) {
        // Below the visible part: only the scroll range and the bottom state move.
        postRelayout();
        return;
    }
    rowsChanged();
}

bool ConversationListView::gapFollowsModel(int row) const
{
    if (!model_ || row <= 0 || row >= model_->rowCount() || row >= offsets_.size() || model_->rowCount() != offsets_.size()
        || (offsetsDirty_ && row >= dirtyFrom_))
        return false;
    const bool gap = offsets_[row] > offsets_[row - 1] + MailboxRow::height;
    return gap == model_->startsDay(row);
}

void ConversationListView::rowsReplaced(int first, int removed, int inserted)
{
    const int count = model_ ? model_->rowCount() : 0;
    const int oldCount = int(offsets_.size());
    const int valid = offsetsDirty_ ? qMin(dirtyFrom_, oldCount) : oldCount;
    // The row that followed the change, as the rows were laid out.
    const int next = first + removed;
    const bool known = model_ && first >= 0 && next <= oldCount && oldCount - removed + inserted == count
                       && (next < oldCount ? next < valid : valid == oldCount);
    if (!known) {
        rowsChangedFrom(first);
        return;
    }
    logoSightStale_ = true;
    dropAccessibleRows();
    const int height = MailboxRow::height;
    // Within the rows block: where the change starts (rows above it keep their places), and where
    // the rows that only move started.
    const int top = first > 0 ? offsets_[first - 1] + height : 0;
    int oldEnd = removed > 0 ? offsets_[next - 1] + height : top;
    const int oldNextGap = next < oldCount ? offsets_[next] - oldEnd : 0;

    if (inserted > removed)
        offsets_.insert(first, inserted - removed, 0);
    else if (removed > inserted)
        offsets_.remove(first, removed - inserted);
    int y = top;
    const int after = first + inserted;
    for (int row = first; row < after; ++row) {
        if (row > 0 && model_->startsDay(row))
            y += MailboxRow::dayGap;
        offsets_[row] = y;
        y += height;
    }
    int newEnd = y;
    int moved = after;
    if (after < count) {
        // The row after the change may gain or lose its date, and with it the gap above it (the
        // first row shows its date without a gap).
        const int gap = after > 0 && model_->startsDay(after) ? MailboxRow::dayGap : 0;
        if (gap != oldNextGap || next == 0 || after == 0) {
            offsets_[after] = newEnd + gap;
            oldEnd += oldNextGap + height;
            newEnd += gap + height;
            moved = after + 1;
        }
    }
    // The rows below move as one block.
    const int dy = newEnd - oldEnd;
    const int shift = inserted - removed;
    const int movedEnd = offsetsDirty_ ? qMin(count, dirtyFrom_ + shift) : count;
    if (dy != 0 && moved < movedEnd) {
        int* offsets = offsets_.data();
        std::for_each(offsets + moved, offsets + movedEnd, [dy](int& offset) { offset += dy; });
    }
    if (offsetsDirty_)
        dirtyFrom_ = movedEnd;
    else
        rowsHeight_ += dy;

    // The focus row moves with the rows below the change; within it, it is looked for by id.
    if (current_ >= next)
        current_ += shift;
    // A hovered row keeps its hover where it went; one that went takes it along.
    if (hovered_ >= next)
        hovered_ += shift;
    else if (hovered_ >= first) {
        hovered_ = -1;
        hoveredButton_ = pressedButton_ = -1;
        hoveredActions_.clear();
    }

    const int scroll = verticalScrollBar()->value();
    const int rowsY = rowsTop() - scroll;
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();
    if (rowsY + top >= viewHeight) {
        // Below the visible part: only the scroll range and the bottom state move.
        postRelayout();
        return;
    }
    if (bottom_ && !bottom_->isHidden() && bottom_->y() < viewHeight) {
        // The end of the list is in sight: the bottom state moves too, so the rest is drawn again.
        viewport()->update(QRect(0, rowsY + top, width, viewHeight - (rowsY + top)));
    } else {
        // What lies below the change is already drawn: its pixels move (within a rectangle that
        // reaches up to where they land), and only the changed rows are painted.
        const int from = qMax(0, rowsY + oldEnd + qMin(0, dy));
        if (dy != 0 && from < viewHeight)
            viewport()->scroll(0, dy, QRect(0, from, width, viewHeight - from));
        if (newEnd > top)
            viewport()->update(QRect(0, rowsY + top, width, newEnd - top));
    }
    relayout(false);
    // A press does not outlast a change of the rows in sight, and the pointer may now stand over
    // another row.
    if (pressedButton_ >= 0) {
        pressedButton_ = -1;
        updateRow(hovered_);
    }
    if (pointer_) {
        const int row = rowAt(*pointer_);
        setHovered(row, buttonAt(row, *pointer_));
    }
}

void ConversationListView::rowsChanged()
{
    logoSightStale_ = true;
    dropAccessibleRows();
    offsetsDirty_ = true;
    dirtyFrom_ = 0;
    hoveredActions_.clear();
    hovered_ = -1;
    hoveredButton_ = pressedButton_ = -1;
    relayout();
    // The pointer may now stand over another row.
    if (pointer_) {
        const int row = rowAt(*pointer_);
        setHovered(row, -1);
        setHovered(row, buttonAt(row, *pointer_));
    }
}

void ConversationListView::ensureOffsets() const
{
    if (!offsetsDirty_)
        return;
    offsetsDirty_ = false;
    const int count = model_ ? model_->rowCount() : 0;
    const int from = qBound(0, dirtyFrom_, qMin(count, int(offsets_.size())));
    offsets_.resize(count);
    int* offsets = offsets_.data();
    int y = from > 0 ? offsets[from - 1] + MailboxRow::height : 0;
    for (int row = from; row < count; ++row) {
        if (row > 0 && model_->startsDay(row))
            y += MailboxRow::dayGap;
        offsets[row] = y;
        y += MailboxRow::height;
    }
    rowsHeight_ = y;
    dirtyFrom_ = count;
}

int ConversationListView::childHeight(QWidget* child) const
{
    if (!child || child->isHidden())
        return 0;
    const int width = column().width;
    const int height = child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    return qMax(height, child->minimumHeight());
}

int ConversationListView::rowsTop() const
{
    return topPadding + childHeight(header_) + childHeight(top_);
}

int ConversationListView::contentHeight() const
{
    ensureOffsets();
    return rowsTop() + rowsHeight_ + childHeight(bottom_) + bottomPadding;
}

void ConversationListView::placeChild(QWidget* child, int y, int height) const
{
    if (!child)
        return;
    const Column c = column();
    child->setGeometry(c.x, y - verticalScrollBar()->value(), c.width, height);
}

void ConversationListView::relayout(bool repaint)
{
    ensureOffsets();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, qMax(0, contentHeight() - viewport()->height()));
    int y = topPadding;
    const int headerHeight = childHeight(header_);
    placeChild(header_, y, headerHeight);
    y += headerHeight;
    const int topHeight = childHeight(top_);
    placeChild(top_, y, topHeight);
    y += topHeight + rowsHeight_;
    placeChild(bottom_, y, childHeight(bottom_));
    if (repaint)
        viewport()->update();
    Q_EMIT bottomStateNearChanged();
}

bool ConversationListView::bottomStateNear() const
{
    if (!bottom_ || bottom_->isHidden())
        return false;
    ensureOffsets();
    const int top = rowsTop() + rowsHeight_ - verticalScrollBar()->value();
    return top < viewport()->height() + nearMargin;
}

QRect ConversationListView::rowRect(int row) const
{
    ensureOffsets();
    if (row < 0 || row >= offsets_.size())
        return {};
    const Column c = column();
    return QRect(c.x, rowsTop() + offsets_[row] - verticalScrollBar()->value(), c.width, MailboxRow::height);
}

int ConversationListView::rowAt(const QPoint& point) const
{
    ensureOffsets();
    const Column c = column();
    if (point.x() < c.x || point.x() >= c.x + c.width)
        return -1;
    const int y = point.y() + verticalScrollBar()->value() - rowsTop();
    if (y < 0 || y >= rowsHeight_)
        return -1;
    auto it = std::upper_bound(offsets_.begin(), offsets_.end(), y);
    if (it == offsets_.begin())
        return -1;
    const int row = int(it - offsets_.begin()) - 1;
    return y < offsets_[row] + MailboxRow::height ? row : -1;  // not in a day gap
}

int ConversationListView::buttonAt(int row, const QPoint& point) const
{
    if (row != hovered_)
        return -1;
    const QRect rect = rowRect(row);
    for (int i = 0; i < hoveredActions_.size(); ++i)
        if (MailboxRow::buttonRect(rect, i, int(hoveredActions_.size())).contains(point))
            return i;
    return -1;
}

void ConversationListView::updateRow(int row)
{
    const QRect rect = rowRect(row);
    if (rect.isValid())
        viewport()->update(rect);
}

void ConversationListView::setHovered(int row, int button)
{
    if (row != hovered_) {
        const int previous = hovered_;
        hovered_ = row;
        hoveredActions_ = row >= 0 && actions_ ? actions_(row) : QList<RowAction>();
        pressedButton_ = -1;
        updateRow(previous);
        updateRow(row);
        button = row >= 0 && pointer_ ? buttonAt(row, *pointer_) : -1;
    }
    if (button != hoveredButton_) {
        hoveredButton_ = button;
        updateRow(row);
    }
}

void ConversationListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), MailboxStyle::textBackground());
    if (!model_)
        return;
    ensureOffsets();
    const int count = int(offsets_.size());
    const int top = rowsTop() - verticalScrollBar()->value();
    const int visibleTop = event->rect().top() - top;
    const int visibleBottom = event->rect().bottom() - top;
    auto it = std::upper_bound(offsets_.begin(), offsets_.end(), visibleTop - MailboxRow::height);
    const Column c = column();
    const QDateTime now = model_->now();
    // A date shows its year only before this year: the texts kept are good for one year.
    const int year = now.toTimeZone(model_->timeZone()).date().year();
    if (year != textsYear_) {
        texts_.clear();
        textsYear_ = year;
    }
    const int focusRow = showsFocusRow() ? currentRow() : -1;
    MailboxRow::PaintState state;
    state.geometry.reservesLogo = !logoKey_.isEmpty();
    state.geometry.containerWidth = viewport()->width();
    if (state.geometry.reservesLogo)
        forgetLogosOutOfSight();
    const QRegion& region = event->region();
    const bool whole = region.rectCount() <= 1;
    for (int row = int(it - offsets_.begin()); row < count && offsets_[row] <= visibleBottom; ++row) {
        // Only the rows the region reaches: an update of two separate strips paints no row between them.
        if (!whole && !region.intersects(QRect(c.x, top + offsets_[row], c.width, MailboxRow::height)))
            continue;
        const MailboxRowData data = model_->rowData(row);
        state.hovered = row == hovered_;
        state.hoveredButton = state.hovered ? hoveredButton_ : -1;
        state.pressedButton = state.hovered ? pressedButton_ : -1;
        state.actions = state.hovered ? hoveredActions_ : QList<RowAction>();
        const std::optional<QImage> logo = state.geometry.reservesLogo ? this->logo(data) : std::nullopt;
        state.logo = logo ? &*logo : nullptr;
        const MailboxRow::Texts& texts = texts_.texts(
            data, [&] { return MailboxDates::rowText(*data.date, now, model_->timeZone()); }, c.width, state.geometry);
        const QRect rect(c.x, top + offsets_[row], c.width, MailboxRow::height);
        MailboxRow::paint(painter, rect, data, texts, state);
        if (row == focusRow)
            paintFocusRow(painter, rect);
    }
}

void ConversationListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ConversationListView::scrollContentsBy(int, int dy)
{
    // Moves the pixels (and the header and state widgets) and paints only the uncovered strip.
    viewport()->scroll(0, dy);
    Q_EMIT bottomStateNearChanged();
    if (pointer_) {
        const int row = rowAt(*pointer_);
        setHovered(row, -1);
        setHovered(row, buttonAt(row, *pointer_));
    }
}

bool ConversationListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        pointer_.reset();
        setHovered(-1, -1);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ConversationListView::mouseMoveEvent(QMouseEvent* event)
{
    pointerMoved(event->position().toPoint());
}

void ConversationListView::pointerMoved(const QPoint& point)
{
    pointer_ = point;
    const int row = rowAt(point);
    setHovered(row, -1);
    setHovered(row, buttonAt(row, point));
    // Help tags: a button's title, or the correspondent of the column under the pointer.
    QString tip;
    if (row >= 0 && hoveredButton_ >= 0)
        tip = hoveredActions_[hoveredButton_].title;
    else if (row >= 0 && model_) {
        MailboxRow::Geometry geometry;
        geometry.reservesLogo = !logoKey_.isEmpty();
        geometry.containerWidth = viewport()->width();
        if (MailboxRow::correspondentRect(rowRect(row), geometry).contains(point))
            tip = direction::withoutOverrides(model_->rowData(row).correspondent);
    }
    viewport()->setToolTip(tip);
}

void ConversationListView::mousePressEvent(QMouseEvent* event)
{
    // A click shows no focus row until a key moves it.
    if (focusVisible_) {
        focusVisible_ = false;
        updateRow(currentRow());
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    pointer_ = point;
    const int row = rowAt(point);
    setHovered(row, -1);
    setHovered(row, buttonAt(row, point));
    pressedButton_ = hoveredButton_;
    updateRow(row);
}

void ConversationListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const int row = rowAt(point);
    const int pressed = pressedButton_;
    pressedButton_ = -1;
    updateRow(row);
    if (row < 0 || row != hovered_)
        return;
    if (pressed >= 0) {
        if (buttonAt(row, point) != pressed || !actions_)
            return;
        // Whether the button may act is read now, from a fresh copy (the run may change the rows).
        const QList<RowAction> actions = actions_(row);
        if (pressed < actions.size() && actions[pressed].enabled && actions[pressed].run)
            actions[pressed].run();
        return;
    }
    if (point.x() >= rowRect(row).x() + MailboxRow::dateColumnEnd) {
        setCurrent(row, false);
        openRow(row);
    }
}

void ConversationListView::openRow(int row)
{
    if (model_ && row >= 0 && row < model_->rowCount())
        Q_EMIT rowOpened(row);
}

void ConversationListView::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (the Menu key): the focus row's menu, not the menu of the row that happens
    // to stand under the list's middle.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openRowMenu(currentRow());
        return;
    }
    showRowMenu(rowAt(event->pos()), event->globalPos(), false);
}

void ConversationListView::showRowMenu(int row, const QPoint& globalPos, bool fromKeyboard)
{
    if (row < 0 || !actions_ || menuOpen_)
        return;
    QMenu menu(this);
    // The menu builds its own copy of the buttons, read when it opens.
    for (const RowAction& action : actions_(row)) {
        QAction* item = menu.addAction(MailboxStyle::qicon(action.icon, MailboxStyle::primaryLabel()), action.title);
        item->setEnabled(action.enabled);
        connect(item, &QAction::triggered, this, [run = action.run] {
            if (run)
                run();
        });
    }
    if (menu.isEmpty())
        return;
    menuOpen_ = true;
    const QPointer<ConversationListView> self(this);
    // Opened from the keyboard, the menu starts on its first item, which a screen reader then says.
    if (fromKeyboard)
        VeltronaAccessibility::highlightFirstItemOnceShown(&menu);
    menu.exec(globalPos);
    if (self)
        menuOpen_ = false;
}

}  // namespace veltrona
