#pragma once

#include "app/InboxView.h"
#include "app/MailboxScreen.h"
#include "app/VeltronaApp.h"
#include "gmail/Gmail.h"
#include "list/ConversationListArea.h"
#include "look/VeltronaSettings.h"
#include "reading/ReadingView.h"
#include "store/ConversationCache.h"
#include "store/Mailbox.h"
#include "support/Async.h"
#include "support/FakeAuthorization.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace veltrona::test {

// The real window over a store wired to an in-memory Gmail account on the loopback server, a
// session of the test's own making, and cache and draft folders in a temporary directory.
class WindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Before the server, which answers from its own thread with this account until it stops.
    GmailMailbox gmail{"moi@exemple.fr", "test-token"};
    TestServer server;
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    std::shared_ptr<FakeAuthorization> auth = std::make_shared<FakeAuthorization>();
    std::unique_ptr<VeltronaWindow> window;

    WindowTest()
    {
        VeltronaSettings().clear();
        // As the program sets itself up: style, French locale and Qt's French texts, appearance.
        VeltronaApp::configureApplication();
        gmail.serve(server);
    }

    ~WindowTest() override { closeWindow(); }

    // Lets the store's tasks end before the window and its store go.
    void closeWindow()
    {
        if (!window)
            return;
        auth->restoreGate.release();
        auth->tokenGate.release();
        auth->connectGate.release();
        Mailbox& store = view().mailbox();
        spinUntil([&store] { return !store.restoring() && !store.connecting() && !store.isLoading() && !store.modifying(); });
        spinUntil([] { return false; }, 30);
        window.reset();
    }

    std::unique_ptr<Mailbox> makeStore()
    {
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        return std::make_unique<Mailbox>(auth, ConversationCache(cacheRoot()), dir.path() + "/drafts", factory);
    }

    VeltronaWindow& open()
    {
        window = std::make_unique<VeltronaWindow>(makeStore());
        // Test programs share one display: asking it for the focus would race the other
        // programs' windows, so the window is made active inside this process only.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        return *window;
    }

    // The window signed in on an inbox of one plain conversation taller than the reading pane.
    void openOnALongQuote()
    {
        QString text;
        for (int i = 1; i <= 60; ++i)
            text += QStringLiteral("Ligne %1 du devis de la cuisine.\n").arg(i);
        gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>")
                      .subject("Devis de la cuisine").text(text).date(QDateTime::currentDateTime().addDays(-2)));
        auth->stored = FakeAuthorization::account(gmail.address());
        ASSERT_TRUE(openMailbox());
    }

    // Opens the window on the mailbox and waits until its folder has loaded, with `count`
    // conversations (any number but none when negative). A first load under the sanitizers on a
    // loaded machine may take several seconds.
    bool openMailbox(qsizetype count = -1)
    {
        open();
        return waitForScreen(InboxView::RootScreen::mailbox) && spinUntil([&] {
            return !store().isLoading()
                && (count < 0 ? !store().conversations().isEmpty() : store().conversations().size() == count);
        }, 20000);
    }

    // Opens "t1" with its first load refused by Gmail: the reading page that shows the failure,
    // or null when none came.
    ReadingView* openOnAFailedReading()
    {
        gmail.fail("threads/t1", Fault::httpStatus(404, "notFound"), 1);
        view().openConversation("t1");
        ReadingView* reading = nullptr;
        spinUntil([&] {
            for (ReadingView* shown : window->findChildren<ReadingView*>())
                if (shown->isVisible() && shown->error())
                    reading = shown;
            return reading != nullptr;
        });
        return reading;
    }

    InboxView& view() const { return *window->inboxView(); }
    Mailbox& store() const { return view().mailbox(); }
    QAction* item(MailboxCommands::Item which) const { return window->commands()->action(which); }

    // A desktop client file as Google's console downloads it.
    QString clientFile() const
    {
        const QString path = dir.path() + "/client.json";
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(R"({"installed":{"client_id":"123-abc.apps.googleusercontent.com","client_secret":"s"}})");
        return path;
    }

    QString cacheRoot() const { return dir.path() + "/cache"; }

    bool waitForScreen(InboxView::RootScreen screen, int timeoutMs = 5000) const
    {
        return spinUntil([&] { return view().rootScreen() == screen && view().currentScreen()->isVisible(); }, timeoutMs);
    }

    QStringList shownRows() const
    {
        QStringList rows;
        auto* screen = qobject_cast<MailboxScreen*>(view().currentScreen());
        if (!screen)
            return rows;
        // The rows of the list the user sees, as correspondent and subject.
        const ConversationListArea* area = screen->listArea();
        const MailboxRowsModel* model = area->draftsVisible() ? static_cast<const MailboxRowsModel*>(area->drafts())
                                                              : area->conversations();
        for (int i = 0; i < model->rowCount(); ++i) {
            const MailboxRowData row = model->rowData(i);
            rows.append(row.correspondent + QLatin1Char('\n') + row.subject);
        }
        return rows;
    }

    // What the user sees, kept beside the test program for a look.
    void saveScreenshot(const QString& name) const
    {
        const QString folder = QDir::currentPath() + "/screenshots";
        QDir().mkpath(folder);
        window->grab().save(folder + "/" + name + ".png");
    }
};

}  // namespace veltrona::test
