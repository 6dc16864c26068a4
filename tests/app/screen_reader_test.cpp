// What a screen reader hears of the real program, read through AT-SPI (the interface Orca uses):
// the program runs signed in against the loopback Google server, on a display and a session bus of
// the test's own with the accessibility bus; keys go through the X server, and a reader process
// gives back the accessible tree, the focused node and the notices announced.

#include "app/PrivateDisplay.h"
#include "app/ScreenReader.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/GoogleSignInPages.h"
#include "support/TestServer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

const QString account = QStringLiteral("moi@exemple.fr");

QString dump(const QList<AccessibleNode>& nodes)
{
    QString text;
    for (const AccessibleNode& node : nodes)
        text += QString(node.depth * 2, QLatin1Char(' ')) + node.toString() + QLatin1Char('\n');
    return text;
}

}  // namespace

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

    ScreenReaderWalk()
    {
        pages.serve(server);
        const QDateTime morning(QDate(2024, 4, 2), QTime(8, 0), QTimeZone::utc());
        gmail.add(Mail("m1").thread("t1").from("Léa Martin <lea@exemple.fr>").subject("Programme de la réunion")
                      .html("<html><body><h1>Ordre du jour</h1>"
                            "<p>Bonjour, voici le <a href=\"https://exemple.fr/programme\">programme</a> de jeudi.</p>"
                            "<ul><li>Budget</li><li>Calendrier</li></ul>"
                            "<p>À bientôt,<br>Léa</p></body></html>")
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
            failure = "no session";
            return false;
        }
        QProcessEnvironment environment = reader->environment();
        environment.insert("HOME", dir.path() + "/home");
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(folder, dir.path() + "/" + QString::fromLatin1(folder).toLower());
        environment.insert("VELTRONA_GOOGLE_BASE_URL", server.url().toString());

        QProcess writer;
        writer.setProcessEnvironment(environment);
        writer.start(reader_account_PATH, {account, "123-reader.apps.googleusercontent.com",
                                           GoogleSignInPages::refreshToken});
        if (!writer.waitForFinished(60000) || writer.exitCode() != 0) {
            failure = "account not written: " + QString::fromLocal8Bit(writer.readAllStandardError());
            return false;
        }

        program.setProcessEnvironment(environment);
        program.setProgram(VELTRONA_EXECUTABLE_PATH);
        program.start();
        if (!program.waitForStarted(10000) || !reader->waitForProgram(program.processId(), 60000)) {
            failure = "program not registered: " + QString::fromLocal8Bit(program.readAllStandardError());
            return false;
        }
        const QList<AccessibleNode> nodes = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
            return findNode(nodes, "frame", QString()).has_value();
        }, 60000);
        failure = "no frame: " + QString::number(nodes.size());
        return findNode(nodes, "frame", QString()).has_value();
    }
};

TEST_F(ScreenReaderWalk, Explore)
{
    ASSERT_TRUE(start()) << failure.toStdString() << reader->errors().toStdString();
    const QList<AccessibleNode> nodes = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
        return findNode(nodes, "push button", "Programme").has_value() || nodes.size() > 60;
    }, 30000);
    std::cerr << dump(nodes).toStdString();
}
