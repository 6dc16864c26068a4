#pragma once

// The real program as a screen reader hears it: started signed in against the loopback Google
// server, on a display and a session bus of the test's own with the accessibility bus, and read
// through AT-SPI by tests/app/screen_reader.py.

#include "app/PrivateDisplay.h"
#include "app/ScreenReader.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/GoogleSignInPages.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace veltrona::test {

inline const QString account = QStringLiteral("moi@exemple.fr");

inline QString dump(const QList<AccessibleNode>& nodes)
{
    QString text;
    for (const AccessibleNode& node : nodes)
        text += QString(node.depth * 2, QLatin1Char(' ')) + node.toString() + QLatin1Char('\n');
    return text;
}

// One control as a screen reader must hear it: its role and name, its description when given,
// and states it must have (others may be there too) or must not have.
struct Heard {
    QString role;
    QString name;
    std::optional<QString> description;
    QStringList states;
    QStringList absentStates = {};
};

inline std::optional<AccessibleNode> exact(const QList<AccessibleNode>& nodes, const QString& role, const QString& name)
{
    for (const AccessibleNode& node : nodes)
        if (node.role == role && node.name == name)
            return node;
    return std::nullopt;
}

inline bool hears(const QList<AccessibleNode>& nodes, const Heard& expected)
{
    const std::optional<AccessibleNode> node = exact(nodes, expected.role, expected.name);
    if (!node || (expected.description && node->description != *expected.description))
        return false;
    for (const QString& state : expected.states)
        if (!node->has(state))
            return false;
    for (const QString& state : expected.absentStates)
        if (node->has(state))
            return false;
    return true;
}

// Waits until every row of `table` is heard; reports each one that is not, with the whole tree.
inline void expectHeard(ScreenReader& reader, const QList<Heard>& table)
{
    const QList<AccessibleNode> nodes = reader.treeUntil([&](const QList<AccessibleNode>& nodes) {
        return std::all_of(table.begin(), table.end(), [&](const Heard& row) { return hears(nodes, row); });
    }, 30000);
    for (const Heard& row : table) {
        EXPECT_TRUE(hears(nodes, row)) << row.role.toStdString() << " «" << row.name.toStdString() << "» "
                                       << row.description.value_or("(any)").toStdString() << " {"
                                       << row.states.join(' ').toStdString() << "}\n" << dump(nodes).toStdString();
    }
}

// One key through the X server, and the node a screen reader must then find focused.
struct KeyStep {
    unsigned long keysym;
    bool control;
    Heard focused;
};

// Presses each key in turn once the window is active, and waits after each for the focus the
// table gives; reports the step where the focus went elsewhere.
inline void expectFocusAfterKeys(ScreenReader& reader, const PrivateDisplay& display, const QList<KeyStep>& steps)
{
    const QList<AccessibleNode> nodes = reader.treeUntil([](const QList<AccessibleNode>& nodes) {
        return hears(nodes, {"frame", "Veltrona", std::nullopt, {"active"}});
    }, 30000);
    ASSERT_TRUE(hears(nodes, {"frame", "Veltrona", std::nullopt, {"active"}})) << dump(nodes).toStdString();
    for (int i = 0; i < steps.size(); ++i) {
        const KeyStep& step = steps[i];
        display.key(step.keysym, step.control);
        const std::optional<AccessibleNode> focused = reader.focusUntil([&](const AccessibleNode& node) {
            return hears({node}, step.focused);
        }, 15000);
        ASSERT_TRUE(focused && hears({*focused}, step.focused))
            << "step " << i << ": expected " << step.focused.role.toStdString() << " «"
            << step.focused.name.toStdString() << "», focused "
            << (focused ? focused->toString().toStdString() : std::string("nothing"));
    }
}

class ScreenReaderWalk : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GmailMailbox gmail{account, "reader-token"};
    GoogleSignInPages pages{gmail};
    TestServer server;
    PrivateDisplay display;
    std::unique_ptr<ScreenReader> reader;
    QProcess program;
    QString failure;
    // The layout the program starts in ("compact" or "sidePeak"); its own default when empty.
    QString layout;
    // Whether the program starts with the account in the keyring; without it, it starts on the
    // welcome screen with a client file installed beside it, and its browser follows Google's
    // pages back to the program.
    bool signedIn = true;

    ScreenReaderWalk()
    {
        pages.serve(server);
        const QDateTime morning(QDate(2024, 4, 2), QTime(8, 0), QTimeZone::utc());
        gmail.add(Mail("m1").thread("t1").from("Léa Martin <lea@exemple.fr>").subject("Programme de la réunion")
                      .html("<html><body><div style=\"display:none\">Aperçu caché</div><h1>Ordre du jour</h1>"
                            "<p>Bonjour, voici le <a href=\"https://exemple.fr/programme\">programme</a> de jeudi.</p>"
                            "<ul><li>Budget</li><li>Calendrier</li></ul>"
                            "<p>À bientôt,<br>Léa (<a href=\"https://exemple.fr/salle\">la salle</a>)</p></body></html>")
                      .date(morning).labels({"INBOX", "UNREAD"}));
        gmail.add(Mail("m2").thread("t2").from("Paul Durand <paul@exemple.fr>").subject("Photos du week-end")
                      .text("Les photos sont en pièce jointe.").date(morning.addSecs(-3600)).labels({"INBOX"}));
    }

    ~ScreenReaderWalk() override
    {
        pages.release();
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    // Starts the program signed in on the reader's session; true once its window is on screen
    // and active for assistive technology.
    bool start()
    {
        if (!display.isOpen()) {
            failure = "no display";
            return false;
        }
        reader = std::make_unique<ScreenReader>(dir.path() + "/session", display.name());
        if (!reader->isReady()) {
            failure = "no session: " + reader->errors();
            return false;
        }
        QProcessEnvironment environment = reader->environment();
        environment.insert("HOME", dir.path() + "/home");
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(folder, dir.path() + "/" + QString::fromLatin1(folder).toLower());
        environment.insert("VELTRONA_GOOGLE_BASE_URL", server.url().toString());
        // The user's browser: notes the address it is asked to open.
        const QString browser = dir.path() + "/browser";
        QFile script(browser);
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + dir.path().toUtf8() + "/opened'\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        environment.insert("BROWSER", browser);
        if (!signedIn) {
            environment.insert("BROWSER", e2e_browser_PATH);
            const QString data = environment.value("XDG_DATA_HOME");
            QDir().mkpath(data + "/veltrona");
            QFile client(data + "/veltrona/GoogleOAuthClient.json");
            if (!client.open(QIODevice::WriteOnly)) {
                failure = "no client file";
                return false;
            }
            client.write(R"({"installed":{"client_id":"123-reader.apps.googleusercontent.com","client_secret":"s"}})");
        }
        if (!layout.isEmpty()) {
            QSettings settings(dir.path() + "/xdg_config_home/app.veltrona.Veltrona.conf", QSettings::IniFormat);
            settings.setValue("mailDisplay", layout);
        }

        if (signedIn) {
            QProcess writer;
            writer.setProcessEnvironment(environment);
            writer.start(reader_account_PATH, {account, "123-reader.apps.googleusercontent.com",
                                               GoogleSignInPages::refreshToken});
            if (!writer.waitForFinished(60000) || writer.exitCode() != 0) {
                failure = "account not written: " + QString::fromLocal8Bit(writer.readAllStandardError());
                return false;
            }
        }

        program.setProcessEnvironment(environment);
        program.setProgram(VELTRONA_EXECUTABLE_PATH);
        program.start();
        if (!program.waitForStarted(10000) || !reader->waitForProgram(program.processId(), 60000)) {
            failure = "program not registered: " + QString::fromLocal8Bit(program.readAllStandardError())
                      + reader->errors();
            return false;
        }
        const QList<AccessibleNode> nodes = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
            return findNode(nodes, "frame", QString()).has_value();
        }, 60000);
        failure = "no window: " + dump(nodes);
        return findNode(nodes, "frame", QString()).has_value();
    }
};

}  // namespace veltrona::test
