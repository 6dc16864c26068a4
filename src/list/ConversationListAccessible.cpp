// The list for assistive technology: the list and one item per row, made on demand, since the
// rows are painted and not widgets.
#include "list/ConversationListView.h"

#include <QAccessibleWidget>

#include <mutex>
#include <optional>
#include <utility>

namespace veltrona {

namespace {

// A row for assistive technology: named by its correspondent and subject, valued by its status
// and date, pressed to open, with the row's buttons as further actions.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(ConversationListView* view, int row) : view_(view), row_(row)
    {
        if (isValid())
            id_ = view->model()->rowData(row).id;
    }

    bool isValid() const override { return view_ && view_->model() && row_ < view_->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}
    int row() const { return row_; }
    // The conversation the row showed when the node was made.
    const QString& id() const { return id_; }
    void moveTo(int row) { row_ = row; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name: {
            // Everything a sighted reader takes in at a glance; the value alone does not reach
            // every screen reader.
            const MailboxRowData data = view_->model()->rowData(row_);
            return data.correspondent + QStringLiteral(", ") + MailboxRow::oneLine(data.subject) + QStringLiteral(", ")
                + view_->accessibleStatus(row_);
        }
        // The status is also the value, for the readers that read it; not the description as well,
        // which would have it read twice after the name.
        case QAccessible::Value:
            return view_->accessibleStatus(row_);
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = view_->rowRect(row_);
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invalid = !isValid();
        if (!isValid())
            return state;
        if (!view_->viewport()->rect().intersects(view_->rowRect(row_)))
            state.offscreen = true;
        state.focusable = true;
        state.selectable = true;
        if (view_->currentRow() == row_) {
            state.selected = true;
            state.focused = view_->hasFocus();
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (isValid())
            for (const RowAction& action : view_->rowActions(row_))
                names << action.title;
        return names;
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == pressAction()) {
            view_->openRow(row_);
            return;
        }
        for (const RowAction& action : view_->rowActions(row_))
            if (action.title == name && action.enabled && action.run) {
                action.run();
                return;
            }
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ConversationListView> view_;
    int row_;
    QString id_;
};

// The list for assistive technology: its header and state rows (real widgets), and between them
// one item per row.
class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(ConversationListView* view) : QAccessibleWidget(view, QAccessible::List) {}

    int childCount() const override { return int(above().size()) + rows() + (hasBottom() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> widgets = above();
        if (index < 0)
            return nullptr;
        if (index < widgets.size())
            return QAccessible::queryAccessibleInterface(widgets.at(index));
        index -= int(widgets.size());
        if (index < rows())
            return view()->accessibleRow(index);
        index -= rows();
        return index == 0 && hasBottom() ? QAccessible::queryAccessibleInterface(view()->bottomState()) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }

    QAccessibleInterface* focusChild() const override
    {
        return view()->hasFocus() ? view()->accessibleRow(view()->currentRow()) : nullptr;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const int row = view()->rowAt(local);
        if (row >= 0)
            return view()->accessibleRow(row);
        return QAccessibleWidget::childAt(x, y);
    }

private:
    ConversationListView* view() const { return static_cast<ConversationListView*>(widget()); }
    int rows() const { return view()->model() ? view()->model()->rowCount() : 0; }
    bool hasBottom() const { return view()->bottomState() && !view()->bottomState()->isHidden(); }
    // The header and the top state, as far as they show.
    QList<QWidget*> above() const
    {
        QList<QWidget*> list;
        for (QWidget* widget : view()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!widget->isHidden() && widget != view()->bottomState())
                list << widget;
        return list;
    }
};

QAccessibleInterface* listAccessibleFactory(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<ConversationListView*>(object))
        return new ListAccessible(view);
    return nullptr;
}

}  // namespace

void ConversationListView::installAccessibility()
{
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(listAccessibleFactory); });
}

QString ConversationListView::accessibleStatus(int row) const
{
    if (!model_ || row < 0 || row >= model_->rowCount())
        return {};
    return model_->accessibilityStatus(model_->rowData(row));
}

QAccessibleInterface* ConversationListView::accessibleRow(int row) const
{
    if (!model_ || row < 0 || row >= model_->rowCount())
        return nullptr;
    if (const auto found = accessibleRows_.constFind(row); found != accessibleRows_.cend())
        if (QAccessibleInterface* known = QAccessible::accessibleInterface(*found))
            return known;
    auto* made = new RowAccessible(const_cast<ConversationListView*>(this), row);
    accessibleRows_.insert(row, QAccessible::registerAccessibleInterface(made));
    return made;
}

void ConversationListView::dropAccessibleRows() const
{
    // Rows are known by position: after a change, a position may hold another row. The focus row's
    // node stays and follows its conversation to its new place: a screen reader may still be
    // reading the focus event it sent (rows of the next page arrive just after the End that asked
    // for them), and a node gone by then is heard as nothing.
    const int current = model_ && !currentID_.isEmpty() ? currentRow() : -1;
    std::optional<std::pair<int, unsigned>> kept;
    for (auto it = accessibleRows_.cbegin(); it != accessibleRows_.cend(); ++it) {
        auto* node = static_cast<RowAccessible*>(QAccessible::accessibleInterface(it.value()));
        if (!kept && current >= 0 && node && node->id() == currentID_) {
            node->moveTo(current);
            kept = std::pair(current, it.value());
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
    }
    accessibleRows_.clear();
    if (kept)
        accessibleRows_.insert(kept->first, kept->second);
}

}  // namespace veltrona
