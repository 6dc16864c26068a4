/*
 * Drives a Python helper, run in a D-Bus session of its own, that reports what assistive
 * technology sees of a program. The helper's first answer gives the session's bus address, which
 * environment() hands to the program under test so that both meet on one bus. After that ask()
 * writes one JSON request per line and answer() waits for the marked reply. The typed queries turn
 * that reply into nodes, events or strings, and the waiting ones repeat a query until it satisfies
 * the test.
 */
#include "app/ScreenReader.h"

#include "support/Async.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace veltrona::test {

// A button named Envoyer with the states focused and enabled reads: button «Envoyer» {focused
// enabled}. The braces appear even without states, the square brackets only with a description.
QString AccessibleNode::toString() const
{
    QString text = role + QStringLiteral(" «") + name + QStringLiteral("»");
    if (!description.isEmpty())
        text += QStringLiteral(" [") + description + QStringLiteral("]");
    return text + QStringLiteral(" {") + states.join(QLatin1Char(' ')) + QStringLiteral("}");
}

namespace {

// Keys absent from the object become empty strings, no states and depth 0, so an incomplete reply
// still makes a node.
AccessibleNode nodeOf(const QJsonObject& object)
{
    AccessibleNode node;
    node.role = object.value("role").toString();
    node.name = object.value("name").toString();
    node.description = object.value("description").toString();
    for (const QJsonValue& state : object.value("states").toArray())
        node.states << state.toString();
    node.depth = object.value("depth").toInt();
    return node;
}

}  // namespace

ScreenReader::ScreenReader(const QString& folder, const QString& display) : folder_(folder), display_(display)
{
    QDir().mkpath(folder_ + "/run");
    // The XDG rules want the runtime folder to be open to its owner alone.
    QFile::setPermissions(folder_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(folder_ + "/data");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder_ + "/run");
    environment.insert("XDG_DATA_HOME", folder_ + "/data");
    environment.insert("DISPLAY", display_);
    // The system's Python: its AT-SPI bindings are Debian packages.
    environment.remove("PYTHONPATH");
    // Either variable could make the system's Python look for its modules somewhere else.
    environment.remove("PYTHONHOME");
    process_.setProcessEnvironment(environment);
    process_.setProgram("dbus-run-session");
    process_.setArguments({"--", "/usr/bin/python3", QStringLiteral(VELTRONA_TEST_INPUTS "/app/screen_reader.py")});
    process_.start();
    if (!process_.waitForStarted(30000))
        return;
    // This answer comes without a request: the helper announces its bus once it is ready. If it
    // never does, bus_ stays empty.
    bus_ = answer(60000).toObject().value("bus").toString();
}

ScreenReader::~ScreenReader()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Closing its input ends the reader, and with it the session and its bus.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

QProcessEnvironment ScreenReader::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited platform choice would override DISPLAY and could keep the program off the
    // test's screen; an inherited accessibility bus address would lead it away from this session.
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_);
    environment.insert("XDG_RUNTIME_DIR", folder_ + "/run");
    environment.insert("XDG_DATA_HOME", folder_ + "/data");
    environment.insert("DISPLAY", display_);
    // Qt otherwise turns its accessibility bridge on only when the desktop reports an assistive
    // tool in use.
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return environment;
}

// Gives null when the helper is not running or does not answer in time. The callers convert that
// to an empty object or array, so a failure reads as false or as an empty list.
QJsonValue ScreenReader::ask(const QJsonObject& request, int timeoutMs)
{
    if (process_.state() != QProcess::Running)
        return {};
    // The compact form has no line breaks of its own, so the newline marks the end of the request.
    process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
    return answer(timeoutMs);
}

QJsonValue ScreenReader::answer(int timeoutMs)
{
    // The event loop runs meanwhile: the program may be waiting on the test's own server. Lines
    // without the answer mark come from the session's daemons.
    QByteArray line;
    spinUntil([&] {
        // canReadLine() holds back a half-received line until the rest of it arrives.
        while (process_.canReadLine()) {
            line = process_.readLine();
            if (line.startsWith('@'))
                return true;
        }
        line.clear();
        // When the helper ends, the wait ends too, instead of running to the timeout.
        return process_.state() != QProcess::Running;
    }, timeoutMs);
    if (!line.startsWith('@'))
        return {};
    // QJsonDocument parses only an object or an array at the top, and an answer may be a plain
    // value. Wrapped, "@true" becomes {"answer":true} and is read back from that key.
    return QJsonDocument::fromJson("{\"answer\":" + line.mid(1) + "}").object().value("answer");
}

// A program registers on the accessibility bus some time after it starts, so the question is
// repeated, with a pause of 100 ms between tries.
bool ScreenReader::waitForProgram(qint64 pid, int timeoutMs)
{
    return spinUntil([&] {
        if (ask({{"op", "app"}, {"pid", pid}}).toObject().value("registered").toBool())
            return true;
        QThread::msleep(100);
        return false;
    }, timeoutMs);
}

// The tree comes as a flat list, with each node's depth telling its level. An empty list can also
// mean that no answer came.
QList<AccessibleNode> ScreenReader::tree()
{
    QList<AccessibleNode> nodes;
    for (const QJsonValue& node : ask({{"op", "tree"}}).toArray())
        nodes << nodeOf(node.toObject());
    return nodes;
}

std::optional<AccessibleNode> ScreenReader::focus()
{
    const QJsonValue answer = ask({{"op", "focus"}});
    // No focus, a reply marked as an error and a missing reply all come out as nullopt.
    if (!answer.isObject() || answer.toObject().contains("error"))
        return std::nullopt;
    return nodeOf(answer.toObject());
}

QStringList ScreenReader::heard()
{
    QStringList notices;
    for (const QJsonValue& notice : ask({{"op", "heard"}}).toArray())
        notices << notice.toString();
    return notices;
}

QList<AnnouncedEvent> ScreenReader::events()
{
    QList<AnnouncedEvent> events;
    for (const QJsonValue& value : ask({{"op", "events"}}).toArray()) {
        const QJsonObject event = value.toObject();
        events << AnnouncedEvent{event.value("kind").toString(), event.value("role").toString(),
                                 event.value("name").toString(), event.value("on").toBool()};
    }
    return events;
}

QString AnnouncedEvent::toString() const
{
    // Only the "selected" kind prints its flag, as in: selected row «Sujet 1» on. For other kinds
    // the flag is left out of the text.
    return kind + QLatin1Char(' ') + role + QStringLiteral(" «") + name + QStringLiteral("»")
           + (kind == QLatin1String("selected") ? (on ? QStringLiteral(" on") : QStringLiteral(" off")) : QString());
}

QJsonArray ScreenReader::documents()
{
    return ask({{"op", "documents"}}).toArray();
}

bool ScreenReader::press(const QString& role, const QString& name)
{
    return ask({{"op", "press"}, {"role", role}, {"name", name}}).toObject().value("pressed").toBool();
}

// Gives the last tree read even when the time ran out before `accept` agreed, so a test can show
// what was there but has to check the result itself.
QList<AccessibleNode> ScreenReader::treeUntil(const std::function<bool(const QList<AccessibleNode>&)>& accept,
                                              int timeoutMs)
{
    QList<AccessibleNode> nodes;
    spinUntil([&] {
        nodes = tree();
        if (accept(nodes))
            return true;
        QThread::msleep(100);
        return false;
    }, timeoutMs);
    return nodes;
}

// As with treeUntil(), the result after a timeout is the last focus read, which may be nullopt or
// a node that `accept` refused.
std::optional<AccessibleNode> ScreenReader::focusUntil(const std::function<bool(const AccessibleNode&)>& accept,
                                                       int timeoutMs)
{
    std::optional<AccessibleNode> node;
    spinUntil([&] {
        node = focus();
        if (node && accept(*node))
            return true;
        QThread::msleep(50);
        return false;
    }, timeoutMs);
    return node;
}

// Reading empties the buffer, so each call gives only what was written since the one before.
QString ScreenReader::errors()
{
    return QString::fromLocal8Bit(process_.readAllStandardError());
}

// The role must match exactly while the name need only contain the text, and the first match in
// list order wins. An empty name therefore finds the first node of that role.
std::optional<AccessibleNode> findNode(const QList<AccessibleNode>& nodes, const QString& role, const QString& name)
{
    for (const AccessibleNode& node : nodes)
        if (node.role == role && node.name.contains(name))
            return node;
    return std::nullopt;
}

}  // namespace veltrona::test
