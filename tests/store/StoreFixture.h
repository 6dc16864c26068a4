#pragma once

#include "support/FakeAuthorization.h"

#include "gmail/Gmail.h"
#include "store/Mailbox.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace veltrona::test {

// A store wired to an in-memory Gmail account on the loopback server, a session of the test's own
// making, and cache and draft folders in a temporary directory.
struct StoreFixture {
    QTemporaryDir dir;
    // Before the server, which answers from its own thread with this account until it stops.
    GmailMailbox gmail{"moi@exemple.fr", "test-token"};
    TestServer server;
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    GmailRequestPacer* pacerInUse = &pacer;  // what the store's clients use from then on
    HttpSession* sessionInUse = &HttpSession::shared();
    std::shared_ptr<FakeAuthorization> auth = std::make_shared<FakeAuthorization>();
    std::unique_ptr<Mailbox> store;

    StoreFixture()
    {
        gmail.serve(server);
        makeStore();
    }

    // Lets the store's own tasks (page fetches, changes, searches, requests in flight) end before
    // it goes, so that what they write is complete before the folder is removed.
    ~StoreFixture()
    {
        auth->tokenGate.release();
        auth->profileGate.release();
        if (!store) {
            drain();
            return;
        }
        spinUntil([this] {
            const auto idle = [](const std::shared_ptr<const FolderContents>& c) { return !c->loading() && !c->nextPageTask(); };
            return idle(store->contents(MailFolder::inbox)) && idle(store->contents(MailFolder::sent))
                && idle(store->contents(MailFolder::archived)) && !store->modifying() && !store->searching()
                && !store->connecting();
        });
        drain();
        store.reset();
    }

    void makeStore()
    {
        store.reset();
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, sessionInUse, pacerInUse, server.url(), cancellation);
        };
        store = std::make_unique<Mailbox>(auth, ConversationCache(cacheRoot()), dir.path() + "/drafts", factory);
    }

    // Lets every event already posted run (resumed tasks, their queued aborts and whatever they
    // post in turn), a few rounds deep.
    static void drain()
    {
        for (int round = 0; round < 4; ++round) {
            bool reached = false;
            QTimer::singleShot(0, [&reached] { reached = true; });
            spinUntil([&reached] { return reached; });
        }
    }

    QString cacheRoot() const { return dir.path() + "/cache"; }
    QString key() const { return ConversationCache::accountKey(gmail.address()); }
    QString snapshotPath(MailFolder folder) const
    {
        return ConversationCache(cacheRoot()).file(key(), folder);
    }
    void writeFile(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    std::optional<QByteArray> readFile(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // Signs the session in as the mailbox's own account, with its key known.
    void storeAccount(bool send = true, bool modify = true)
    {
        auth->stored = FakeAuthorization::account(gmail.address(), send, modify);
    }

    QStringList ids(MailFolder folder) const
    {
        QStringList result;
        for (const auto& row : store->contents(folder)->conversations())
            result.push_back(row.id);
        return result;
    }

    // Waits until the cache writer has written what the store handed it.
    void settle() { store->waitForCacheWrites(); }

    // Snapshots are written on a worker thread: waits (generously, the machine may be busy) until
    // the file is there and, when given, `accept` takes its bytes.
    std::optional<QByteArray> awaitFile(const QString& path,
                                        const std::function<bool(const QByteArray&)>& accept = {}) const
    {
        std::optional<QByteArray> bytes;
        spinUntil([&] {
            bytes = readFile(path);
            return bytes && (!accept || accept(*bytes));
        }, 20000);
        return bytes;
    }
};

}  // namespace veltrona::test
