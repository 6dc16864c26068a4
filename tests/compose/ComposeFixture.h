#pragma once

#include "app/VeltronaApp.h"
#include "gmail/Gmail.h"
#include "look/VeltronaSettings.h"
#include "store/ConversationCache.h"
#include "store/Mailbox.h"
#include "support/Async.h"
#include "support/FakeAuthorization.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace veltrona::test {

// A store over an in-memory Gmail account on the loopback server, cache and drafts in a temporary
// folder, and a window of the test's own to hold the editors.
class ComposeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Before the server, which answers from its own thread with this account until it stops.
    GmailMailbox gmail{"moi@exemple.fr", "test-token"};
    TestServer server;
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    std::shared_ptr<FakeAuthorization> auth = std::make_shared<FakeAuthorization>();
    std::unique_ptr<Mailbox> store;
    std::unique_ptr<QWidget> window;

    ComposeTest()
    {
        VeltronaSettings().clear();
        VeltronaApp::configureApplication();
        gmail.serve(server);
    }

    ~ComposeTest() override
    {
        window.reset();
        if (store) {
            auth->tokenGate.release();
            auth->profileGate.release();
            Mailbox& s = *store;
            spinUntil([&s] { return !s.restoring() && !s.connecting() && !s.isLoading() && !s.drafts().busy(); });
            spinUntil([] { return false; }, 30);
            store.reset();
        }
    }

    // The account's address book, as the cache holds it before the store opens.
    void seedBook(const QList<RecipientContact>& contacts)
    {
        ConversationCache(dir.path() + "/cache").saveRecipients(contacts, ConversationCache::accountKey(gmail.address()));
    }

    // Opens the store: signed in as the loopback account, or the demo mailbox.
    Mailbox& openStore(bool connected = true)
    {
        if (connected)
            auth->stored = FakeAuthorization::account(gmail.address());
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        store = std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts", factory);
        test::waitFor(store->start());
        Mailbox& s = *store;
        EXPECT_TRUE(spinUntil([&s] { return !s.restoring() && !s.isLoading() && s.drafts().loaded(); }));
        EXPECT_EQ(s.connected(), connected);
        return s;
    }

    // A shown, active window holding `content` (and taking it over).
    QWidget& host(QWidget* content, QSize size = {700, 560})
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->resize(size);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        spinUntil([this] { return window->isActiveWindow(); }, 2000);
        return *window;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir.path() + "/files/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }

    // A file of `size` bytes without holding them in memory (the rest is a hole).
    QString sizedFile(const QString& name, qint64 size) const
    {
        const QString path = writeFile(name, "x");
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.resize(size);
        return path;
    }

    // What Python's own mail parser reads in a message: a JSON summary of its headers, its text and
    // its attachments (base64 of their bytes), nested messages included.
    static QJsonObject parseWithPython(const QByteArray& source)
    {
        static const char script[] = R"PY(
import sys, json, base64, email
from email import policy
msg = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
def summary(m):
    out = {"headers": {k: str(v) for k, v in m.items()}, "text": None, "attachments": [], "messages": []}
    body = m.get_body(preferencelist=("plain",))
    if body is not None:
        out["text"] = body.get_content()
    for part in m.iter_attachments():
        if part.get_content_type() == "message/rfc822":
            out["messages"].append(summary(part.get_payload(0)))
        else:
            out["attachments"].append({"name": part.get_filename(), "type": part.get_content_type(),
                                       "data": base64.b64encode(part.get_payload(decode=True) or b"").decode()})
    return out
print(json.dumps(summary(msg)))
)PY";
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
        python.waitForStarted();
        python.write(source);
        python.closeWriteChannel();
        python.waitForFinished(30000);
        const QByteArray out = python.readAllStandardOutput();
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out).object();
    }
};

}  // namespace veltrona::test
