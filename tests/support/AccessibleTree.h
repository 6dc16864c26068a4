#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QWidget>

namespace veltrona::test {

// One element a screen reader reaches: its role and its name.
struct ReachedElement {
    QAccessible::Role role;
    QString name;

    bool operator==(const ReachedElement&) const = default;
};

// Every element a screen reader reaches from `root`, depth first, leaving out those that declare
// themselves invisible (and what lies under them).
inline QList<ReachedElement> reachableElements(QWidget* root)
{
    QList<ReachedElement> out;
    const auto walk = [&out](const auto& self, QAccessibleInterface* element) -> void {
        if (!element || element->state().invisible)
            return;
        out.append({element->role(), element->text(QAccessible::Name)});
        for (int i = 0; i < element->childCount(); ++i)
            self(self, element->child(i));
    };
    walk(walk, QAccessible::queryAccessibleInterface(root));
    return out;
}

// Only the names of those elements.
inline QStringList reachableNames(QWidget* root)
{
    QStringList names;
    for (const ReachedElement& element : reachableElements(root))
        names.append(element.name);
    return names;
}

}  // namespace veltrona::test
