// The real program, started twice on a display of the test's own against the loopback Google
// server: the first run signs in with a client file picked in its open panel and a stand-in
// browser that follows the consent redirect; the second run must paint the same mailbox from
// its snapshots while Google answers nothing.
//
// What the test can see of another process: the server's requests, the files the program
// writes (the keyring item, the folder snapshots), the windows' titles and the screen. Rows are
// recognised on screen by comparing the second run's screen with the first run's loaded mailbox:
// the two differ only in small state marks, while any other screen (opening, welcome, an empty
// list) differs in a large share of its pixels.

#include "app/PrivateDisplay.h"
#include "auth/GoogleAuth.h"
#include "platform/Keyring.h"
#include "store/ConversationCache.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/GoogleSignInPages.h"
#include "support/TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

constexpr int rowCount = 40;
const QString panelTitle = QStringLiteral("Choisir les identifiants OAuth Google");

void removeAccountItem()
{
    test::waitFor(keyring::remove(GoogleAuth::Account::keychainQuery()));
}

}  // namespace

class EndToEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    GmailMailbox gmail{"moi@exemple.fr", "e2e-token"};
    GoogleSignInPages pages{gmail};
    TestServer server;
    PrivateDisplay display;
    std::unique_ptr<QProcess> program;

    EndToEnd()
    {
        pages.serve(server);
        removeAccountItem();
        QDir().mkpath(dir.path() + "/clients");
        QFile client(dir.path() + "/clients/client.json");
        client.open(QIODevice::WriteOnly);
        client.write(R"({"installed":{"client_id":"123-e2e.apps.googleusercontent.com","client_secret":"s"}})");
        for (int i = 1; i <= rowCount; ++i) {
            const QString n = QString::number(i).rightJustified(2, '0');
            gmail.add(Mail("m" + n).thread("t" + n).from("Expéditeur " + n + " <e" + n + "@exemple.fr>")
                          .subject("Objet numéro " + n).text("Bonjour, voici le message " + n + ".")
                          .date(QDateTime(QDate(2024, 4, 1), QTime(8, 0), QTimeZone::utc()).addSecs(i * 3600))
                          .labels(i % 3 ? QStringList{"INBOX"} : QStringList{"INBOX", "UNREAD"}));
        }
    }

    ~EndToEnd() override
    {
        pages.release();
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(10000);
        }
        removeAccountItem();
    }

    void start(std::optional<QString> base = std::nullopt)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", display.name());
        environment.insert("HOME", dir.path() + "/home");
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            environment.insert(folder, dir.path() + "/" + QString::fromLatin1(folder).toLower());
        environment.insert("VELTRONA_GOOGLE_BASE_URL", base.value_or(server.url().toString()));
        environment.insert("BROWSER", e2e_browser_PATH);
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        program->setWorkingDirectory(dir.path() + "/clients");
        program->setProgram(VELTRONA_EXECUTABLE_PATH);
        program->start();
        ASSERT_TRUE(program->waitForStarted(10000));
    }

    QImage settledScreen()
    {
        QImage last = display.grab();
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(200);
            QImage now = display.grab();
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }

    void save(const QImage& image, const QString& name)
    {
        QDir().mkpath(QDir::currentPath() + "/screenshots");
        image.save(QDir::currentPath() + "/screenshots/" + name + ".png");
    }

    std::optional<QString> snapshotFile() const
    {
        QDirIterator it(dir.path() + "/xdg_cache_home", {"inbox.json"}, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
        return std::nullopt;
    }

    int snapshotRows() const
    {
        const std::optional<QString> path = snapshotFile();
        if (!path)
            return 0;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const std::optional<ConversationCache::Snapshot> snapshot = ConversationCache::Snapshot::accept(file.readAll());
        return snapshot ? int(snapshot->conversations.size()) : 0;
    }

    void quit(bool expectWarning = false)
    {
        // A window just mapped may not have the keyboard yet, and a key it never got is lost:
        // Ctrl+Q again until the program ends.
        bool finished = false;
        for (int attempt = 0; attempt < 15 && !finished; ++attempt) {
            display.key(XK_q, true);
            finished = program->waitForFinished(2000);
        }
        ASSERT_TRUE(finished);
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
        if (::geteuid() == 0) {
            EXPECT_EQ(errors.count("bac à sable"), 1) << errors.toStdString();
        }
        EXPECT_EQ(errors.count("VELTRONA_GOOGLE_BASE_URL"), expectWarning ? 1 : 0) << errors.toStdString();
    }
};

// One test, because the program keeps its account in the one keyring item of its own: tests that
// ran side by side would meet there.
TEST_F(EndToEnd, SignInWithAPickedClientFileThenTheNextStartShowsTheSnapshotRows)
{
    ASSERT_TRUE(display.isOpen());

    // A base URL off this machine is ignored with one warning (no account yet: nothing is asked).
    for (const QString& base : {QStringLiteral("https://gmail.googleapis.com"), QStringLiteral("http://10.1.2.3:8080")}) {
        SCOPED_TRACE(base.toStdString());
        start(base);
        ASSERT_TRUE(display.waitForWindow("Veltrona", 30000));
        quit(true);
    }
    EXPECT_TRUE(server.requests().isEmpty());

    start();
    ASSERT_TRUE(display.waitForWindow("Veltrona", 30000));

    // Return on the welcome screen connects; until it shows, the key does nothing.
    bool panelOpen = false;
    for (int i = 0; i < 100 && !panelOpen; ++i) {
        display.key(XK_Return);
        panelOpen = display.waitForWindow(panelTitle, 300);
    }
    if (!panelOpen)
        save(display.grab(), "e2e-no-panel");
    ASSERT_TRUE(panelOpen) << display.windowTitles().join(" | ").toStdString();
    const QImage welcome = settledScreen();
    save(welcome, "e2e-open-panel");
    display.type("client.json");
    display.key(XK_Return);

    ASSERT_TRUE(spinUntil([&] {
        for (const RecordedRequest& request : server.requests("POST", "/token"))
            if (request.body.contains("grant_type=authorization_code"))
                return true;
        return false;
    }, 30000));
    // One sign-in: every visit of the consent page carries the same state (the stand-in browser's
    // HTTP stack may repeat a request whose connection the server closed).
    QSet<QString> states;
    for (const RecordedRequest& request : server.requests("GET", "/o/oauth2/v2/auth"))
        states.insert(request.queryValue("state").value_or(QString()));
    EXPECT_EQ(states.size(), 1);
    ASSERT_TRUE(spinUntil([&] { return snapshotRows() == rowCount; }, 30000));
    const std::optional<GoogleAuth::Account> stored = test::waitFor(GoogleAuth::Account::load());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->email, gmail.address());
    EXPECT_EQ(stored->refreshToken, GoogleSignInPages::refreshToken);

    const QImage loaded = settledScreen();
    save(loaded, "e2e-signed-in");
    // Both screens are mostly the text background; the list and the sidebar make the difference.
    EXPECT_GT(differingShare(loaded, welcome), 0.05);
    quit();

    // Again, with Google answering nothing: the rows come from the snapshot.
    const int answered = pages.answered();
    pages.hold();
    start();
    ASSERT_TRUE(display.waitForWindow("Veltrona", 30000));
    QImage restored;
    const bool same = spinUntil([&] {
        restored = display.grab();
        return differingShare(restored, loaded) < 0.03;
    }, 30000);
    save(restored, "e2e-restarted");
    EXPECT_TRUE(same) << differingShare(restored, loaded);
    EXPECT_EQ(pages.answered(), answered);
    quit();
    pages.release();
}

