#include "look/VeltronaAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QStringList>
#include <QVariant>

#include <mutex>

namespace veltrona::VeltronaAccessibility {

namespace {

constexpr char selectedProperty[] = "veltronaAccessibleSelected";
constexpr char valueProperty[] = "veltronaAccessibleValue";
constexpr char expandedProperty[] = "veltronaAccessibleExpanded";

class DecorativeInterface final : public QAccessibleWidget {
public:
    explicit DecorativeInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// A heading: a label, or a widget with a text property, read as one element.
class HeadingInterface final : public QAccessibleWidget {
public:
    explicit HeadingInterface(QWidget* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QWidget* label = widget();
        return label->accessibleName().isEmpty() ? label->property("text").toString() : label->accessibleName();
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// A notice: one element, named by the texts inside it, that screen readers announce when it shows.
class AlertInterface final : public QAccessibleWidget {
public:
    explicit AlertInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        QStringList texts;
        for (const QLabel* label : widget()->findChildren<QLabel*>()) {
            if (!label->text().isEmpty() && !label->isHidden())
                texts << label->text();
        }
        return texts.join(QLatin1Char(' '));
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// A button that opens a menu: while the menu is open it is the button's child in the accessible
// tree (a popup is no top-level of the application there), and the button says it is expanded.
class MenuButtonInterface final : public QAccessibleWidget {
public:
    explicit MenuButtonInterface(QToolButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
    QMenu* openMenu() const
    {
        QMenu* menu = button()->menu();
        return menu && menu->isVisible() ? menu : nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = openMenu() != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }
    int childCount() const override { return openMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = openMenu();
        return menu && index == 0 ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QMenu* menu = openMenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(showMenuAction());
        return names;
    }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            // The menu runs a loop of its own: the caller's request is answered first.
            if (widget()->isEnabled())
                QTimer::singleShot(0, button(), &QToolButton::showMenu);
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A button or a text that carries a selected state or a value of its own.
class ChoiceInterface final : public QAccessibleWidget {
public:
    ChoiceInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            state.selectable = true;
            state.selected = selected.toBool();
        }
        const QVariant expanded = widget()->property(expandedProperty);
        if (expanded.isValid()) {
            state.hasPopup = true;
            state.expandable = true;
            state.expanded = expanded.toBool();
            state.collapsed = !expanded.toBool();
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // The desktop's accessibility bus carries no value for a button or a text: the value is
        // their description as well, which screen readers read after the name.
        if (kind == QAccessible::Value)
            return widget()->property(valueProperty).toString();
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty())
            return widget()->property(valueProperty).toString();
        if (kind == QAccessible::Name) {
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget()))
                return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            if (const auto* label = qobject_cast<const QLabel*>(widget()))
                return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<const QAbstractButton*>(widget()) && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// The roles given to widgets, by address. Qt asks the factory about every object that gets an
// interface, the web engine's and half-built or half-destroyed ones among them, so the factory
// calls nothing on an object it was not given.
enum class Role { decorative, alert, menuButton, heading, choiceButton, choiceText, window };

QHash<const QObject*, Role>& roles()
{
    static QHash<const QObject*, Role> roles;
    return roles;
}

void setRole(QWidget* widget, Role role)
{
    auto& known = roles();
    if (!known.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [](QObject* gone) { roles().remove(gone); });
    known.insert(widget, role);
}

QAccessibleInterface* factory(const QString&, QObject* object)
{
    const auto found = roles().constFind(object);
    if (found == roles().cend())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    switch (*found) {
    case Role::decorative:
        return new DecorativeInterface(widget);
    case Role::alert:
        return new AlertInterface(widget);
    case Role::menuButton:
        return new MenuButtonInterface(static_cast<QToolButton*>(widget));
    case Role::heading:
        return new HeadingInterface(widget);
    case Role::choiceButton:
        return new ChoiceInterface(widget, QAccessible::Button);
    case Role::choiceText:
        return new ChoiceInterface(widget, QAccessible::StaticText);
    case Role::window:
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

// Qt may have built (and kept) the widget's usual interface already, for example when a label's
// text was set: drop it, so that the next query comes to the factory.
template <typename Interface>
void replaceCached(QWidget* widget)
{
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
    if (current && !dynamic_cast<Interface*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

void markChoice(QWidget* widget)
{
    install();
    const auto role = roles().constFind(widget);
    if (role != roles().cend() && (*role == Role::choiceButton || *role == Role::choiceText))
        return;
    setRole(widget, qobject_cast<QAbstractButton*>(widget) ? Role::choiceButton : Role::choiceText);
    replaceCached<ChoiceInterface>(widget);
}

// A state a button keeps in a property: announces the states `changed` when the value changes.
// Whether the state changed from an earlier value (not merely set for the first time).
bool setStateProperty(QAbstractButton* button, const char* property, bool value, QAccessible::State changed)
{
    markChoice(button);
    const QVariant before = button->property(property);
    button->setProperty(property, value);
    if (before.isValid() && before.toBool() == value)
        return false;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
    return before.isValid();
}

QAccessible::State expandedChange()
{
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    return changed;
}

}  // namespace

void markDecorative(QWidget* widget)
{
    install();
    setRole(widget, Role::decorative);
    replaceCached<DecorativeInterface>(widget);
}

void markAlert(QWidget* widget)
{
    install();
    setRole(widget, Role::alert);
    replaceCached<AlertInterface>(widget);
}

void markMenuButton(QToolButton* button)
{
    install();
    setRole(button, Role::menuButton);
    replaceCached<MenuButtonInterface>(button);
    QMenu* menu = button->menu();
    if (!menu)
        return;
    const auto expandedChanged = [button] {
        QAccessibleStateChangeEvent event(button, expandedChange());
        QAccessible::updateAccessibility(&event);
    };
    QObject::connect(menu, &QMenu::aboutToShow, button, [menu, expandedChanged] {
        QTimer::singleShot(0, menu, expandedChanged);
        highlightFirstItemOnceShown(menu);
    });
    QObject::connect(menu, &QMenu::aboutToHide, button, expandedChanged);
}

void highlightFirstItemOnceShown(QMenu* menu)
{
    QTimer::singleShot(0, menu, [menu] {
        if (!menu->isVisible() || menu->activeAction())
            return;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isEnabled() && action->isVisible()) {
                menu->setActiveAction(action);
                return;
            }
        }
    });
}

void announce(QWidget* widget)
{
    if (!widget->isVisible())
        return;
    QAccessibleEvent renamed(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void markWindow(QWidget* window)
{
    install();
    setRole(window, Role::window);
    if (QAccessibleInterface* current = QAccessible::queryAccessibleInterface(window);
        current && current->role() != QAccessible::Window)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

void markHeading(QWidget* label)
{
    install();
    setRole(label, Role::heading);
    replaceCached<HeadingInterface>(label);
}

void setSelected(QAbstractButton* button, bool selected)
{
    QAccessible::State changed;
    changed.selected = true;
    // The bridge to AT-SPI passes no change of the selected state on: a selection event does.
    if (setStateProperty(button, selectedProperty, selected, changed)) {
        QAccessibleEvent selection(button, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&selection);
    }
}

void setValue(QWidget* widget, const QString& value)
{
    markChoice(widget);
    if (widget->property(valueProperty).toString() == value && widget->property(valueProperty).isValid())
        return;
    widget->setProperty(valueProperty, value);
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
    QAccessibleEvent described(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

void setExpanded(QAbstractButton* button, bool expanded)
{
    setStateProperty(button, expandedProperty, expanded, expandedChange());
}

}  // namespace veltrona::VeltronaAccessibility
