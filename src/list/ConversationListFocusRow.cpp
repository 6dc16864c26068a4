// The list's focus row: the row the keys act on, its ring, the keys that move it and open it, and
// what assistive technology hears of it.
#include "list/ConversationListView.h"

#include "look/MailboxStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace veltrona {

int ConversationListView::currentRow() const
{
    const int count = model_ ? model_->rowCount() : 0;
    if (count == 0)
        return -1;
    // Until a key, a click or the open conversation puts it somewhere, the focus row is the first
    // row, whichever conversation that is as rows arrive.
    if (currentID_.isEmpty())
        return 0;
    if (current_ >= 0 && current_ < count && model_->rowData(current_).id == currentID_)
        return current_;
    // The rows changed under it: its conversation where it went, else the row now in its place.
    for (int row = 0; row < count; ++row) {
        if (model_->rowData(row).id == currentID_) {
            current_ = row;
            return row;
        }
    }
    current_ = qBound(0, current_, count - 1);
    currentID_ = model_->rowData(current_).id;
    return current_;
}

void ConversationListView::setCurrent(int row, bool bringIntoSight)
{
    if (!model_ || row < 0 || row >= model_->rowCount())
        return;
    const int before = currentRow();
    current_ = row;
    currentID_ = model_->rowData(row).id;
    if (bringIntoSight)
        ensureRowVisible(row);
    if (before != row) {
        updateRow(before);
        updateRow(row);
        announceCurrent();
    }
}

void ConversationListView::setCurrentRow(int row)
{
    setCurrent(row, true);
}

void ConversationListView::setCurrentID(const QString& id)
{
    if (!model_ || id == currentID_)
        return;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->rowData(row).id == id) {
            setCurrent(row, true);
            return;
        }
    }
}

void ConversationListView::resetCurrentRow()
{
    const int before = current_;
    current_ = -1;
    currentID_.clear();
    updateRow(before);
    updateRow(currentRow());
}

bool ConversationListView::showsFocusRow() const
{
    return focusVisible_ && hasFocus();
}

int ConversationListView::rowsPerPage() const
{
    return qMax(1, viewport()->height() / MailboxRow::height - 1);
}

void ConversationListView::ensureRowVisible(int row)
{
    QScrollBar* bar = verticalScrollBar();
    if (row == 0) {
        // The first row comes with the header above it.
        bar->setValue(0);
        return;
    }
    if (model_ && row == model_->rowCount() - 1) {
        // The last one with what stands below it (the next page is asked for from there).
        bar->setValue(bar->maximum());
        return;
    }
    const QRect rect = rowRect(row);
    if (!rect.isValid())
        return;
    if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top());
    else if (rect.bottom() >= viewport()->height())
        bar->setValue(bar->value() + rect.bottom() - viewport()->height() + 1);
}

void ConversationListView::paintFocusRow(QPainter& painter, const QRect& row) const
{
    // Around the open button, where the hover highlight stands: the accent, as every other focus
    // ring of the window.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = MailboxStyle::accentTeal();
    fill.setAlphaF(0.10f);
    QColor ring = MailboxStyle::accentTeal();
    ring.setAlphaF(0.75f);
    const QRectF shape = QRectF(row.adjusted(MailboxRow::highlightStart, 0, 0, 0)).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, 6, 6);
    painter.restore();
}

void ConversationListView::announceCurrent()
{
    if (!hasFocus())
        return;
    if (QAccessibleInterface* row = accessibleRow(currentRow())) {
        announcedID_ = model_->rowData(currentRow()).id;
        QAccessibleEvent focus(row, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        QAccessibleEvent selection(row, QAccessible::Selection);
        QAccessible::updateAccessibility(&selection);
    }
}

void ConversationListView::announceIfMoved()
{
    const int row = currentRow();
    if (!hasFocus() || row < 0 || model_->rowData(row).id == announcedID_)
        return;
    announceCurrent();
}

void ConversationListView::openRowMenu(int row)
{
    const QRect rect = rowRect(row);
    if (!rect.isValid())
        return;
    // Below the row's open button, as a click there would place it.
    ensureRowVisible(row);
    const QRect shown = rowRect(row);
    showRowMenu(row, viewport()->mapToGlobal(QPoint(shown.x() + MailboxRow::highlightStart, shown.bottom())), true);
}

void ConversationListView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int count = model_ ? model_->rowCount() : 0;
    const int row = currentRow();
    const auto moveTo = [&](int target) {
        focusVisible_ = true;
        if (count > 0)
            setCurrent(qBound(0, target, count - 1), true);
        updateRow(currentRow());
        event->accept();
    };
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        focusVisible_ = true;
        updateRow(row);
        event->accept();
        // The X server's Menu key comes with a context-menu request of its own (contextMenuEvent
        // opens the menu then); a Menu key without one (another platform, a key made by a
        // program) and Shift+F10 open it here.
        const bool requestFollows = event->key() == Qt::Key_Menu && event->nativeScanCode() != 0
            && QGuiApplication::platformName() == QLatin1String("xcb");
        if (!requestFollows)
            openRowMenu(row);
        return;
    }
    if (modifiers != Qt::NoModifier) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        return moveTo(row - 1);
    case Qt::Key_Down:
        return moveTo(row + 1);
    case Qt::Key_Home:
        return moveTo(0);
    case Qt::Key_End:
        return moveTo(count - 1);
    case Qt::Key_PageUp:
        return moveTo(row - rowsPerPage());
    case Qt::Key_PageDown:
        return moveTo(row + rowsPerPage());
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        focusVisible_ = true;
        event->accept();
        openRow(row);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ConversationListView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // A click shows no ring; the keyboard, the window coming back or the program moving the focus
    // here do. A menu closing keeps what was shown.
    if (event->reason() == Qt::MouseFocusReason)
        focusVisible_ = false;
    else if (event->reason() != Qt::PopupFocusReason)
        focusVisible_ = true;
    updateRow(currentRow());
    // After the list's own focus announcement, which Qt makes once this returns: the row is what a
    // screen reader must say last, once (the rows may have changed meanwhile and said it).
    announcedID_.clear();
    QMetaObject::invokeMethod(this, &ConversationListView::announceIfMoved, Qt::QueuedConnection);
}

void ConversationListView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    announcedID_.clear();
    updateRow(currentRow());
}

}  // namespace veltrona
