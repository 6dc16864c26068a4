/*
 * Gives a widget a role through a dynamic property, which a factory registered with Qt reads to
 * build a matching accessible interface: one reported invisible and without text, or one with the
 * heading role. Marking keeps an order: the factory is registered, the property set, and only then
 * a cached interface of another kind dropped, so that the next query finds both in place.
 */
#include "app/VeltronaAccessibility.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

#include <mutex>

namespace veltrona::VeltronaAccessibility {

namespace {

constexpr char roleProperty[] = "veltronaAccessibleRole";

class DecorativeInterface final : public QAccessibleWidget {
public:
    explicit DecorativeInterface(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QAccessible::State state() const override
    {
        // Starts from the widget's real state, so only the invisible flag differs from what Qt
        // would report.
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

class HeadingInterface final : public QAccessibleWidget {
public:
    explicit HeadingInterface(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        // The cast holds because the constructor accepts only a QLabel.
        const auto* label = static_cast<const QLabel*>(widget());
        // An explicit accessible name wins over the visible text: a label showing "A" but named
        // "B" is announced as "B".
        return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // An unmarked widget yields an empty string here, matches neither role and gets nullptr, which
    // leaves it to Qt's other factories.
    const QString role = object->property(roleProperty).toString();
    if (role == QLatin1String("decorative"))
        return new DecorativeInterface(static_cast<QWidget*>(object));
    if (role == QLatin1String("heading")) {
        if (auto* label = qobject_cast<QLabel*>(object))
            return new HeadingInterface(label);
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
    // The query itself builds an interface when none is cached; with the property already set,
    // that one comes from the factory and is kept.
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
    // Qt's cache owns the interface, so it is removed by its id rather than deleted directly.
    if (current && !dynamic_cast<Interface*>(current))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

}  // namespace

void markDecorative(QWidget* widget)
{
    install();
    widget->setProperty(roleProperty, QStringLiteral("decorative"));
    replaceCached<DecorativeInterface>(widget);
}

void markHeading(QLabel* label)
{
    install();
    label->setProperty(roleProperty, QStringLiteral("heading"));
    replaceCached<HeadingInterface>(label);
}

}  // namespace veltrona::VeltronaAccessibility
