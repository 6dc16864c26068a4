#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace veltrona::test {

// One node of the accessible tree as AT-SPI gives it to assistive technology: roles and states
// are AT-SPI's own names ("push button", "focused").
struct AccessibleNode {
    QString role;
    QString name;
    QString description;
    QStringList states;
    int depth = 0;

    bool has(const QString& state) const { return states.contains(state); }
    // "role «name» [description] {states}", for failure messages.
    QString toString() const;
};

// One announcement, as the reader received it: "focus" (the node took the focus), "selected" (the
// node's selected state became `on`) or "selection" (the selection inside the node changed).
struct AnnouncedEvent {
    QString kind;
    QString role;
    QString name;
    bool on = false;
    QString toString() const;
};

// What a screen reader hears of the real program, read through AT-SPI (tests/app/screen_reader.py,
// run by the system's Python with its AT-SPI bindings). The reader owns a session bus of its own,
// with a throw-away unlocked keyring and the accessibility bus: programs started with
// environment() run on it, apart from every other test.
class ScreenReader {
public:
    // `folder` receives the session's runtime and data folders; `display` is the X display name.
    ScreenReader(const QString& folder, const QString& display);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Whether the session is up (its bus address is known).
    bool isReady() const { return !bus_.isEmpty(); }
    // The environment of a program on the session: its bus, its keyring, the display, accessibility on.
    QProcessEnvironment environment() const;

    // Follows the program with this process id; true once it is registered with AT-SPI.
    bool waitForProgram(qint64 pid, int timeoutMs);

    // Every node on screen, depth first, in the program's showing windows.
    QList<AccessibleNode> tree();
    // The focused node, if any.
    std::optional<AccessibleNode> focus();
    // The notices announced since the last call.
    QStringList heard();
    // What was announced since the last call, in order.
    QList<AnnouncedEvent> events();
    // Each document on screen: its node, its text and its links ({"name", "description"}).
    QJsonArray documents();

    // Does the first action of the first node on screen with this role and name, as a screen
    // reader activates it; whether there was such a node.
    bool press(const QString& role, const QString& name);

    // Asks again until `accept` takes the answer or `timeoutMs` passes; the last answer.
    QList<AccessibleNode> treeUntil(const std::function<bool(const QList<AccessibleNode>&)>& accept, int timeoutMs);
    std::optional<AccessibleNode> focusUntil(const std::function<bool(const AccessibleNode&)>& accept, int timeoutMs);

    // The reader's error output, for failure messages.
    QString errors();

private:
    QJsonValue ask(const QJsonObject& request, int timeoutMs = 60000);
    QJsonValue answer(int timeoutMs);

    QString folder_;
    QString display_;
    QString bus_;
    QProcess process_;
};

// The first node with this role whose name holds `name`, if any.
std::optional<AccessibleNode> findNode(const QList<AccessibleNode>& nodes, const QString& role, const QString& name);

}  // namespace veltrona::test
