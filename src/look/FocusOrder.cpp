#include "look/FocusOrder.h"

#include "look/ClickAnimation.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace veltrona::FocusOrder {

namespace {

struct Placement {
    QPointer<QWidget> widget;
    QPointer<QWidget> anchor;
    bool before = true;
};

QList<Placement>& placements()
{
    static QList<Placement> list;
    return list;
}

void place(QWidget* widget, QWidget* anchor, bool before)
{
    QList<Placement>& list = placements();
    list.removeIf([widget](const Placement& p) { return !p.widget || !p.anchor || p.widget == widget; });
    list.append({widget, anchor, before});
}

int& handOvers()
{
    static int count = 0;
    return count;
}

// The focus widgets left in place while hand-overs lived, in whatever window.
QList<QPointer<QWidget>>& heldFocus()
{
    static QList<QPointer<QWidget>> held;
    return held;
}

// The focus widget stands in a part that hid or was disabled: it is to be given elsewhere.
bool awaitsHandOver(const QWidget* focus)
{
    return !focus->isVisible() || !focus->isEnabled();
}

bool isStop(const QWidget* widget)
{
    // Shown, or to be shown with its window (a page built before its window is on screen).
    return !widget->isWindow() && widget->isVisibleTo(widget->window()) && widget->isEnabled() && !widget->focusProxy()
        && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void addLayoutWidgets(QLayout* layout, QList<QWidget*>& out);

void addItem(QLayoutItem* item, QList<QWidget*>& out)
{
    if (!item)
        return;
    if (QWidget* widget = item->widget())
        out.append(widget);
    else if (QLayout* inner = item->layout())
        addLayoutWidgets(inner, out);
}

// The widgets of a layout in the order they stand on screen.
void addLayoutWidgets(QLayout* layout, QList<QWidget*>& out)
{
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        struct Cell {
            int row, column, index;
        };
        QList<Cell> cells;
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            cells.append({row, column, i});
        }
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (const Cell& cell : cells)
            addItem(grid->itemAt(cell.index), out);
        return;
    }
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        for (int row = 0; row < form->rowCount(); ++row)
            for (auto role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                addItem(form->itemAt(row, role), out);
        return;
    }
    QList<QLayoutItem*> items;
    for (int i = 0; i < layout->count(); ++i)
        items.append(layout->itemAt(i));
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
        const QBoxLayout::Direction direction = box->direction();
        if (direction == QBoxLayout::RightToLeft || direction == QBoxLayout::BottomToTop)
            std::reverse(items.begin(), items.end());
    }
    for (QLayoutItem* item : items)
        addItem(item, out);
}

// A widget's children in reading order: those of its layout first, then the others from back to
// front (the stacking order of overlays).
QList<QWidget*> orderedChildren(QWidget* widget)
{
    QList<QWidget*> laidOut;
    if (QLayout* layout = widget->layout())
        addLayoutWidgets(layout, laidOut);
    QList<QWidget*> result;
    QSet<QWidget*> seen;
    for (QWidget* child : std::as_const(laidOut)) {
        if (child->parentWidget() == widget && !child->isWindow() && !seen.contains(child)) {
            seen.insert(child);
            result.append(child);
        }
    }
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && !seen.contains(child)) {
            seen.insert(child);
            result.append(child);
        }
    }
    return result;
}

struct Walk {
    const QWidget* anchor = nullptr;
    // The number of stops before the anchor, and whether the anchor is one itself.
    qsizetype anchorAt = -1;
    bool anchorIsStop = false;
    QList<QWidget*> stops;
    QMultiHash<const QWidget*, QWidget*> before;
    QMultiHash<const QWidget*, QWidget*> after;
    QSet<const QWidget*> placed;

    explicit Walk(const QWidget* focus) : anchor(focus)
    {
        QList<Placement>& list = placements();
        list.removeIf([](const Placement& p) { return !p.widget || !p.anchor; });
        for (const Placement& p : std::as_const(list)) {
            // Kept in the order they were asked for.
            (p.before ? before : after).insert(p.anchor, p.widget);
            placed.insert(p.widget);
        }
    }

    void visitPlaced(const QMultiHash<const QWidget*, QWidget*>& map, const QWidget* anchorWidget)
    {
        QList<QWidget*> widgets = map.values(anchorWidget);
        // QMultiHash gives the latest first.
        std::reverse(widgets.begin(), widgets.end());
        for (QWidget* widget : std::as_const(widgets))
            visit(widget, true);
    }

    void visit(QWidget* widget, bool placedHere = false)
    {
        if (!placedHere && placed.contains(widget))
            return;
        visitPlaced(before, widget);
        if (widget == anchor) {
            anchorAt = stops.size();
            anchorIsStop = isStop(widget);
        }
        if (isStop(widget))
            stops.append(widget);
        for (QWidget* child : orderedChildren(widget))
            visit(child);
        visitPlaced(after, widget);
    }
};

}  // namespace

QList<QWidget*> stops(QWidget* root)
{
    Walk walk(nullptr);
    walk.visit(root, true);
    return walk.stops;
}

void give(QWidget* widget, Qt::FocusReason reason)
{
    if (!widget->hasFocus()) {
        widget->setFocus(reason);
        return;
    }
    // Told of the new reason without losing the focus on the way: taking it away and giving it
    // again would have a screen reader announce the control twice more.
    if (reason != Qt::OtherFocusReason) {
        QFocusEvent again(QEvent::FocusIn, reason);
        QCoreApplication::sendEvent(widget, &again);
    }
}

void giveBack(QWidget* widget, Qt::FocusReason reason)
{
    // The window's own reason for a focus coming back: a text field leaves its text as it was.
    if (!widget->hasFocus())
        widget->setFocus(Qt::ActiveWindowFocusReason);
    setKeyboardFocusRing(widget, isKeyboardFocusReason(reason));
}

bool step(QWidget* root, bool forward)
{
    QWidget* focus = root->window()->focusWidget();
    if (handOvers() > 0 && focus && awaitsHandOver(focus)) {
        heldFocus().append(focus);
        return true;
    }
    Walk walk(focus);
    walk.visit(root, true);
    const qsizetype count = walk.stops.size();
    if (count == 0)
        return false;
    qsizetype next = 0;
    if (walk.anchorAt < 0)
        next = forward ? 0 : count - 1;
    else if (forward)
        next = (walk.anchorAt + (walk.anchorIsStop ? 1 : 0)) % count;
    else
        next = (walk.anchorAt - 1 + count) % count;
    // Given, not merely set: Tab on a screen's only stop, which took the focus with its window
    // (no ring), shows the ring there.
    give(walk.stops[next], forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void letGo(QWidget* widget)
{
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
    widget->clearFocus();
    QAccessible::installUpdateHandler(previous);
}

bool focusFirst(QWidget* part, Qt::FocusReason reason)
{
    const QList<QWidget*> list = stops(part);
    if (list.isEmpty())
        return false;
    give(list.first(), reason);
    return true;
}

HandOver::HandOver()
{
    ++handOvers();
}

HandOver::~HandOver()
{
    if (--handOvers() > 0)
        return;
    const QList<QPointer<QWidget>> held = std::exchange(heldFocus(), {});
    for (const QPointer<QWidget>& focus : held)
        if (focus && focus->window()->focusWidget() == focus && awaitsHandOver(focus))
            step(focus->window(), true);
}

void placeBefore(QWidget* widget, QWidget* anchor)
{
    place(widget, anchor, true);
}

void placeAfter(QWidget* widget, QWidget* anchor)
{
    place(widget, anchor, false);
}

}  // namespace veltrona::FocusOrder
