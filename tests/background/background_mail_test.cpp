// The helper's inbox check against the loopback Gmail mailbox, with the account copy in the test
// keyring and a notification service of our own on a private bus.
#include "PrivateBus.h"
#include "auth/KeyringFixture.h"
#include "auth/SignInError.h"
#include "background/BackgroundMail.h"
#include "background/NotificationCheckpoint.h"
#include "platform/Files.h"
#include "platform/WakeSignal.h"
#include "store/ConversationCache.h"
#include "support/Async.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace veltrona::test {

// A stand-in for the desktop's notification service on a test bus: records every Notify call,
// refuses on request, and sends the service's signals when told to.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one accepted Notify call and the id it was answered with. replacesId is
    // recorded but not acted on, so a replacing call would also add an entry with a new id.
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    // In order of arrival, which lets tests check the order of announcements. Refused calls are
    // not in it.
    QList<Notification> posted;
    // Read at the time of the GetCapabilities call, so a test can change the list between two
    // checks. Without body-markup the helper is expected to send the body unescaped.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    bool refuse = false;

    // Takes the service's name on the bus at `address` through a connection of its own.
    bool start(const QString& address, const QString& connectionName)
    {
        connection_ = QDBusConnection::connectToBus(address, connectionName);
        // The object is registered before the name is taken, so a client that sees the name on the
        // bus finds the object already there. The result is false if either step fails.
        return connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                          QDBusConnection::ExportAllSlots)
            && connection_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void stop()
    {
        connection_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(connection_.name());
    }

    void invokeAction(uint id, const QString& action) { emitSignal(QStringLiteral("ActionInvoked"), {id, action}); }
    // The cast matters: the signal carries two unsigned integers, and a plain 2 would travel as a
    // signed one and change the signature.
    void close(uint id) { emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)}); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        if (refuse) {
            // Once an error reply is sent, Qt D-Bus ignores the value the slot returns, so the 0
            // below does not reach the caller. The id counter stays where it was.
            sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"), QStringLiteral("refusé"));
            return 0;
        }
        posted.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, nextId_});
        return nextId_++;
    }
    QStringList GetCapabilities() { return capabilities; }
    // Qt D-Bus turns the return value into the first reply argument and the reference parameters
    // into the ones after it, so the caller gets four strings.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    void CloseNotification(uint id) { close(id); }

private:
    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        // The signal is built by hand and broadcast to the whole bus, so it also reaches programs
        // that did not post the notification concerned. The helper has to tell its own ids from
        // others.
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"), name);
        message.setArguments(arguments);
        connection_.send(message);
    }

    // QDBusConnection has no default constructor, so this is a disconnected placeholder until
    // start() replaces it.
    QDBusConnection connection_{QString()};
    // Ids start at 1 because 0 in replacesId means that nothing is replaced.
    uint nextId_ = 1;
};

}  // namespace veltrona::test

using namespace veltrona;
using namespace std::chrono_literals;
using test::Fault;
using test::ScriptedResponse;
using test::Mail;

namespace {

// Log lines of the "Gmail" category, as the helper writes them.
QStringList* capturedLog = nullptr;
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category can be null, hence the check before the comparison. Info and critical messages
    // get their own prefix; debug, warning and fatal ones all become "other".
    if (capturedLog && context.category && QByteArray(context.category) == "Gmail")
        capturedLog->push_back(QStringLiteral("%1 %2").arg(type == QtInfoMsg ? "info" : type == QtCriticalMsg ? "error" : "other", message));
}

// Sets up a signed-in helper with no outside service involved: Gmail and the token endpoint are
// the loopback server, the notification service is the fake on a private bus. The order of the
// members matters, since they are destroyed in reverse: what others refer to, such as the mailbox,
// the pacer and the bus, is declared before its users.
class InboxCheck : public test::KeyringTest {
public:
    // Before the server, which answers from its own thread with this account until it stops.
    test::GmailMailbox box{QStringLiteral("moi@exemple.fr"), QStringLiteral("test-token")};
    test::TestServer server;
    QTemporaryDir pacerDir;
    std::atomic<long long> ticks{800000};
    // Every reading of this clock moves it on by 1000, starting at 801000 thousand less 999000,
    // that is 800001000. Time passes for the pacer by being asked for, whatever the real speed of
    // the test. The counter is atomic, so readings from several threads still differ.
    GmailRequestPacer pacer{1000000, 1000, 60.0, pacerDir.path(), [this] { return 1000.0 * double(++ticks); }};
    test::PrivateBus bus;
    test::FakeNotificationServer notifications;
    QStringList log;
    int opened = 0;
    BackgroundMail::Options options;
    std::unique_ptr<BackgroundMail> mail;
    QString account = ConversationCache::accountKey(QStringLiteral("moi@exemple.fr"));

    void SetUp() override
    {
        test::KeyringTest::SetUp();
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(notifications.start(bus.address(), QStringLiteral("notification-server")));
        // The checkpoint and its damaged copy lie outside the fixture's own temporary folder. One
        // left by an interrupted run would make the first check continue from an old cursor in
        // place of taking a baseline.
        NotificationCheckpoint::remove();
        QFile::remove(NotificationCheckpoint::location() + QStringLiteral(".damaged"));

        // Gmail from the mailbox model, the token endpoint from a queue or the mailbox's token.
        box.serve(server);
        // Any token request gets the token the mailbox accepts, so an ordinary check succeeds
        // without preparation. A test that needs another answer queues it, and the queued one is
        // used first.
        server.setHandler([this](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
            if (request.path == "/token")
                return ScriptedResponse::json(200, R"({"access_token":")" + box.token().toUtf8() + R"(","expires_in":3600})");
            return box.handle(request);
        });

        options.auth.tokenHost = server.url();
        options.auth.keychainService = service;
        options.gmailHost = server.url();
        // The helper gets a pointer to the fixture's pacer, so it must be destroyed before the
        // pacer is.
        options.pacer = &pacer;
        options.bus = bus.connection();
        options.openApplication = [this] { ++opened; };
        mail = std::make_unique<BackgroundMail>(options);

        capturedLog = &log;
        qInstallMessageHandler(captureLog);
    }
    void TearDown() override
    {
        // The handler is taken out before the pointer is cleared, because it writes into a list
        // that dies with the fixture. The helper then goes while the notification service it talks
        // to is still on the bus.
        qInstallMessageHandler(nullptr);
        capturedLog = nullptr;
        mail.reset();
        notifications.stop();
        NotificationCheckpoint::remove();
    }

    // Saves the account copy the helper works from. The revision is the same on every call, so a
    // second call updates the stored item. The cache key decides whose mail the copy stands for:
    // none makes it unusable, and that of another address makes it disagree with the mailbox.
    void storeCopy(std::optional<QString> cacheKey)
    {
        GoogleAuth::Account copy{{QStringLiteral("7-x.apps.googleusercontent.com"), std::nullopt}, QStringLiteral("1//refresh")};
        copy.cacheKey = cacheKey;
        copy.email = QStringLiteral("moi@exemple.fr");
        test::waitFor(copy.saveForNotifications(QStringLiteral("/usr/bin/veltrona-notifications"), QStringLiteral("1"), service));
    }
    void storeCopy() { storeCopy(account); }

    void check() { test::waitFor(mail->checkMail(Cancellation())); }
    // A check whose failure the test expects; returns its text.
    QString failingCheck()
    {
        try {
            check();
        } catch (const std::exception& error) {
            return describe(error);
        }
        // Reached when the check succeeded. The empty text returned here also fails the callers
        // that compare the result or require it to be non-empty.
        ADD_FAILURE() << "the check did not fail";
        return {};
    }
    std::optional<NotificationCheckpoint> checkpoint() const { return NotificationCheckpoint::load(); }
    QStringList summaries() const
    {
        QStringList texts;
        for (const auto& n : notifications.posted)
            texts.push_back(n.summary + QStringLiteral(" / ") + n.body);
        return texts;
    }
    QString arrive(const QString& id, const QString& from, const QString& subject)
    {
        // No labels are given, and such a message counts as inbox mail; the sent message in the
        // tests sets its labels explicitly to stay out of the inbox. The returned id is what the
        // mailbox's delete and label calls take.
        return box.add(Mail(id).thread(QStringLiteral("t-") + id).from(from).subject(subject).text(QStringLiteral("…")));
    }
};

}  // namespace

// Mail that is already there when the helper first looks must not set off a burst of
// notifications. The check stores the mailbox's current history id as its cursor, with no
// announced ids, and later checks look only at what came after it.
TEST_F(InboxCheck, FirstCheckOnlySetsTheBaseline)
{
    arrive("old", "Ancien <a@exemple.fr>", "Avant");
    storeCopy();
    check();
    EXPECT_TRUE(notifications.posted.isEmpty());
    ASSERT_TRUE(checkpoint());
    EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
    EXPECT_TRUE(log.contains(QStringLiteral("info Point de départ Gmail enregistré")));
    EXPECT_EQ(server.requests("POST", "/token").size(), 1);
}

// Covers the fallbacks as well: a sender without a display name is shown by address, and an empty
// subject as "Sans objet". The sent message is in the history too but is not announced, and the
// cursor still moves past it.
TEST_F(InboxCheck, EachNewInboxMessageIsAnnouncedOnceInOrder)
{
    storeCopy();
    check();
    arrive("m1", "Alice Martin <alice@exemple.fr>", "Bonjour");
    arrive("m2", "bob@exemple.fr", "");
    box.add(Mail("sent").thread("t-sent").from("moi@exemple.fr").subject("Envoyé").labels({"SENT"}));
    check();
    EXPECT_EQ(summaries(), (QStringList{"Alice Martin / Bonjour", "bob@exemple.fr / Sans objet"}));
    // A shown notification is known by the account key, a dot and the message id, so equal message
    // ids in two accounts do not collide.
    EXPECT_TRUE(mail->center().isShown(account + ".m1"));
    EXPECT_TRUE(mail->center().isShown(account + ".m2"));
    EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
    EXPECT_TRUE(log.contains(QStringLiteral("info Vérification Gmail terminée")));
    EXPECT_EQ(log.count(QStringLiteral("info Notification acceptée par le système")), 2);

    // Nothing new: nothing posted.
    check();
    EXPECT_EQ(notifications.posted.size(), 2);
}

// Escaping applies to the body alone and depends on the service. With body-markup announced, the
// subject's tags and ampersand are sent as entities and appear literally; without it the same
// entities would be visible to the user, so the text goes out as it is.
TEST_F(InboxCheck, WhatTheServiceReceives)
{
    storeCopy();
    check();
    arrive("m1", "\"Tom & Jerry\" <tj@exemple.fr>", "<b>Promo</b> & plus");
    check();
    ASSERT_EQ(notifications.posted.size(), 1);
    const auto& n = notifications.posted.front();
    EXPECT_EQ(n.appName, "Veltrona");
    EXPECT_EQ(n.summary, "Tom & Jerry");  // the title is plain text
    EXPECT_EQ(n.body, "&lt;b&gt;Promo&lt;/b&gt; &amp; plus");
    EXPECT_EQ(n.actions.value(0), "default");
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), "app.veltrona.Veltrona");
    EXPECT_EQ(n.hints.value("category").toString(), "email.arrived");
    EXPECT_EQ(n.replacesId, 0u);

    // A service that shows bodies as they come gets the text unescaped.
    notifications.capabilities = {QStringLiteral("body")};
    arrive("m2", "a@exemple.fr", "<b>Promo</b> & plus");
    check();
    ASSERT_EQ(notifications.posted.size(), 2);
    EXPECT_EQ(notifications.posted.back().body, "<b>Promo</b> & plus");
}

// The cursor moves only when all arrivals are dealt with, and the ids announced so far are kept
// beside it. Here m1 is posted, m2 fails with a 500 and m3 is not tried, which leaves the old
// cursor with m1 listed. The next check sees all three again, skips m1 without fetching it, posts
// m2 and m3, then advances the cursor and empties the list.
TEST_F(InboxCheck, AFailedMessageIsRetriedWithoutRepeatingTheOnesBefore)
{
    storeCopy();
    check();
    const QString cursor = box.historyId();
    arrive("m1", "a@exemple.fr", "Un");
    arrive("m2", "b@exemple.fr", "Deux");
    arrive("m3", "c@exemple.fr", "Trois");
    box.fail("messages/m2", Fault::serverError(500));
    EXPECT_FALSE(failingCheck().isEmpty());
    EXPECT_EQ(summaries(), QStringList{"a@exemple.fr / Un"});
    EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, cursor, {"m1"}}));
    EXPECT_TRUE(log.isEmpty() || !log.last().startsWith("info Vérification"));

    check();
    EXPECT_EQ(summaries(), (QStringList{"a@exemple.fr / Un", "b@exemple.fr / Deux", "c@exemple.fr / Trois"}));
    EXPECT_TRUE(box.served("messages/m1").size() == 1) << "m1 is not fetched again";
    EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
}

// The history since the cursor still mentions both messages, although one no longer exists and the
// other has left the inbox. Neither may count as a failure: the cursor would then stay put and
// every later check would stumble over the same message.
TEST_F(InboxCheck, MessagesGoneBeforeTheCheckAreSkippedQuietly)
{
    storeCopy();
    check();
    const QString gone = arrive("gone", "a@exemple.fr", "Effacé");
    box.deleteMessage(gone);
    const QString spam = arrive("spam", "b@exemple.fr", "Pourriel");
    box.addLabels(spam, {"SPAM"});
    box.removeLabels(spam, {"INBOX"});
    check();
    EXPECT_TRUE(notifications.posted.isEmpty());
    EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
}

TEST_F(InboxCheck, ANotificationStillShownIsNotPostedAgain)
{
    storeCopy();
    check();
    const NotificationCheckpoint before = *checkpoint();
    arrive("m1", "a@exemple.fr", "Un");
    check();
    ASSERT_EQ(notifications.posted.size(), 1);

    // The same arrival seen again (the checkpoint write was lost): still shown, not repeated.
    before.save();
    check();
    EXPECT_EQ(notifications.posted.size(), 1);

    // Once the user dismissed it, a lost write shows it again.
    notifications.close(notifications.posted.front().id);
    // The close signal travels over the bus, so the event loop must run until the helper has taken
    // it in; a check started earlier would still count m1 as shown.
    ASSERT_TRUE(test::spinUntil([&] { return !mail->center().isShown(account + ".m1"); }));
    before.save();
    check();
    EXPECT_EQ(notifications.posted.size(), 2);
}

// In both cases the cursor cannot be used: it belongs to another account, or the server no longer
// has the history after it. The check then starts afresh at the current history id, and mail that
// arrived in between is given up without an announcement.
TEST_F(InboxCheck, NewBaselines)
{
    struct Case {
        const char* name;
        std::function<void(InboxCheck&)> prepare;
    } cases[] = {
        {"checkpoint of another account",
            [](InboxCheck&) { NotificationCheckpoint{ConversationCache::accountKey("autre@exemple.fr"), "1", {"x"}}.save(); }},
        {"history expired (404)", [](InboxCheck& t) { t.box.expireHistory(); }},
    };
    for (const Case& c : cases) {
        notifications.posted.clear();
        log.clear();
        storeCopy();
        check();
        // The id is built from the current history id, so the second round does not add a message
        // under the id of the first.
        arrive(QStringLiteral("m-") + QString::number(box.historyId().toLongLong()), "a@exemple.fr", "Perdu");
        c.prepare(*this);
        check();
        EXPECT_TRUE(notifications.posted.isEmpty()) << c.name;
        EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}})) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("info Point de départ Gmail enregistré"))) << c.name;
    }
}

// A check asks for a token of its own, and one refusal by Gmail leads to one forced refresh. The
// three requests are the baseline's, the one answered with the stale token, and the forced one,
// which the handler answers with a valid token.
TEST_F(InboxCheck, AnExpiredTokenIsRefreshedOnce)
{
    storeCopy();
    check();
    arrive("m1", "a@exemple.fr", "Un");
    server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"stale","expires_in":3600})"));
    check();
    EXPECT_EQ(summaries(), QStringList{"a@exemple.fr / Un"});
    EXPECT_EQ(server.requests("POST", "/token").size(), 3);  // baseline, stale, forced

    // Refused twice: the check fails and the checkpoint stays.
    const NotificationCheckpoint kept = *checkpoint();
    arrive("m2", "b@exemple.fr", "Deux");
    // Two stale answers cover both the first request and the forced refresh. The check must then
    // give up rather than ask a third time, and leave the checkpoint alone so that m2 is not lost.
    for (int i = 0; i < 2; ++i)
        server.enqueue("POST", "/token", ScriptedResponse::json(200, R"({"access_token":"stale","expires_in":3600})"));
    EXPECT_FALSE(failingCheck().isEmpty());
    EXPECT_EQ(*checkpoint(), kept);
    EXPECT_EQ(notifications.posted.size(), 1);
}

// Having no copy is the normal state when notifications are off, so the check ends without an
// error, without a network request and without a checkpoint. A copy that lacks the account key is
// treated the same way.
TEST_F(InboxCheck, NothingHappensWithoutAUsableCopy)
{
    check();  // no copy at all
    storeCopy(std::nullopt);  // a copy without account key
    check();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(checkpoint());
}

// The copy names one account while the token opens the mailbox of another. Taking a baseline here
// would file one mailbox's cursor under the other's key, so the check fails before it writes
// anything.
TEST_F(InboxCheck, ATokenOfAnotherMailboxWritesNoBaseline)
{
    storeCopy(ConversationCache::accountKey(QStringLiteral("autre@exemple.fr")));
    EXPECT_EQ(failingCheck(), SignInError::expired().description());
    EXPECT_FALSE(checkpoint());
}

// The cut-off JSON must not block the helper for good. Its bytes are kept unchanged under the
// .damaged name, an error is logged before anything else, and the same check takes a new baseline
// from which the next arrival is announced.
TEST_F(InboxCheck, ADamagedCheckpointIsSetAsideAndABaselineTaken)
{
    storeCopy();
    QDir().mkpath(QFileInfo(NotificationCheckpoint::location()).path());
    QFile file(NotificationCheckpoint::location());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"account\":");
    file.close();

    check();
    EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
    QFile aside(NotificationCheckpoint::location() + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "{\"account\":");
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("error "))) << log.first().toStdString();

    // And the next arrival is announced.
    arrive("m1", "a@exemple.fr", "Un");
    check();
    EXPECT_EQ(notifications.posted.size(), 1);
}

TEST_F(InboxCheck, ACheckpointThatCannotBeReadIsSetAsideLikeADamagedOne)
{
    storeCopy();
    const QString location = NotificationCheckpoint::location();
    const QString aside = location + QStringLiteral(".damaged");
    // This cursor is already the mailbox's current one, so the cursor ends up the same whether the
    // file is used or replaced. The two outcomes are told apart by the file set aside and the
    // error line.
    const NotificationCheckpoint old{account, box.historyId(), {QStringLiteral("m0")}};
    // The old checkpoint followed by zero bytes up to `size`; a sparse file takes no room.
    auto padded = [&](qint64 size) {
        QFile file(location);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old.encoded());
        ASSERT_TRUE(file.resize(size));
    };
    // Each case puts something at the checkpoint's path that fails at a different point: opening,
    // following the link, the size test or the permissions. The limit itself is still accepted and
    // one byte more is refused.
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<QString> reason;  // what the log line gives as the cause; none: read and used
        bool needsNonRoot = false;
    } cases[] = {
        {"a folder", [&] { QDir().mkpath(location + QStringLiteral("/inside")); }, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"a link to itself", [&] { QFile::link(location, location); }, QString::fromLocal8Bit(std::strerror(ELOOP))},
        {"one byte over the size limit", [&] { padded(files::storedFileLimit + 1); }, QString::fromLocal8Bit(std::strerror(EFBIG))},
        {"at the size limit", [&] { padded(files::storedFileLimit); }, std::nullopt},
        {"no permission",
         [&] {
             padded(100);
             QFile::setPermissions(location, {});
         },
         QString::fromLocal8Bit(std::strerror(EACCES)), true},
    };
    QDir().mkpath(QFileInfo(location).path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;  // permissions do not hold back root
        log.clear();
        c.make();
        check();
        if (!c.reason) {
            // Read from the old cursor: no new baseline, nothing set aside.
            EXPECT_FALSE(files::entryExists(aside));
            EXPECT_EQ(checkpoint()->cursor, box.historyId());
            EXPECT_TRUE(log.filter(QStringLiteral("error ")).isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
            EXPECT_TRUE(files::entryExists(aside));
            ASSERT_FALSE(log.isEmpty());
            EXPECT_TRUE(log.first().startsWith(QStringLiteral("error "))) << log.first().toStdString();
            EXPECT_TRUE(log.first().contains(location)) << log.first().toStdString();
            EXPECT_TRUE(log.first().contains(*c.reason)) << log.first().toStdString();
        }
        // What was set aside may be a folder, a link or a plain file. The first call deals with a
        // folder and the second with the other two, so the next case finds the name free.
        QDir(aside).removeRecursively();
        QFile::remove(aside);
        NotificationCheckpoint::remove();
    }
}

// A damaged checkpoint that cannot be moved aside is left where it is: the check goes on as if
// there were none, its new baseline replaces the damaged file, and the log says why.
TEST_F(InboxCheck, ADamagedCheckpointThatCannotBeSetAsideIsReplaced)
{
    storeCopy();
    const QString location = NotificationCheckpoint::location();
    const QString aside = location + QStringLiteral(".damaged");
    const QString folder = QFileInfo(location).path();
    // In the first case a non-empty folder occupies the target name, and a file cannot be renamed
    // over a folder. In the second the parent folder refuses changes, which stops the move and
    // also the write of a new checkpoint.
    struct Case {
        const char* name;
        std::function<void()> block;
        int reason;  // the error of the move
        bool needsNonRoot = false;
    } cases[] = {
        {"an older one set aside as a folder", [&] { QDir().mkpath(aside + QStringLiteral("/inside")); }, EISDIR},
        {"a folder that cannot be written",
         [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner); }, EACCES, true},
    };
    QDir().mkpath(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;  // permissions do not hold back root
        log.clear();
        {
            // The scope closes the file, and so flushes it, before the check reads it. The damaged
            // content must be written before c.block(), which may take away the right to write in
            // the folder.
            QFile file(location);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"account\":");
        }
        c.block();
        std::exception_ptr failure;
        try {
            check();
        } catch (...) {
            // The failure is kept for later instead of being judged here, because the folder's
            // permissions must be restored first. An assertion that left the test at this point
            // would leave the folder read-only for the clean-up and the tests that follow.
            failure = std::current_exception();
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QStringList lines = log.filter(location);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.first().startsWith(QStringLiteral("error "))) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("n’a pas pu être mis de côté"))) << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(QString::fromLocal8Bit(std::strerror(c.reason)))) << lines.first().toStdString();
        if (c.needsNonRoot) {
            // Nothing can be written there: the check fails at its own save, not at the move.
            EXPECT_TRUE(failure);
        } else {
            EXPECT_FALSE(failure) << describe(failure).toStdString();
            EXPECT_EQ(*checkpoint(), (NotificationCheckpoint{account, box.historyId(), {}}));
            EXPECT_TRUE(files::entryExists(aside + QStringLiteral("/inside")));
            // The next check reads from the new checkpoint.
            const qsizetype before = notifications.posted.size();
            arrive("m-after", "a@exemple.fr", "Un");
            check();
            EXPECT_EQ(notifications.posted.size(), before + 1);
        }
        QDir(aside).removeRecursively();
        QFile::remove(aside);
        NotificationCheckpoint::remove();
    }
}

// A message counts as announced only once the service has accepted it. After the refusal the
// checkpoint is exactly the old one, without m1 in its list, so the next check posts m1 and does
// so once.
TEST_F(InboxCheck, ARefusedNotificationIsTriedAgainNextTime)
{
    storeCopy();
    check();
    const NotificationCheckpoint before = *checkpoint();
    arrive("m1", "a@exemple.fr", "Un");
    notifications.refuse = true;
    EXPECT_TRUE(failingCheck().startsWith(QStringLiteral("Le service de notifications a refusé la notification.")));
    EXPECT_EQ(*checkpoint(), before);

    notifications.refuse = false;
    check();
    EXPECT_EQ(summaries(), QStringList{"a@exemple.fr / Un"});
}

// The user may switch notifications off or change account while a check is under way, so delivery
// depends on the stored copy at that moment. A missing copy or one of another account ends in
// CancellationError, which marks a stop and not a failure; with the matching copy the same message
// is posted.
TEST_F(InboxCheck, SwitchingOffOrChangingAccountEndsTheCheckQuietly)
{
    const IncomingMail incoming{QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("Un")};
    // No copy any more.
    EXPECT_THROW(test::waitFor(mail->deliver(incoming, account, Cancellation())), CancellationError);
    // A copy of another account.
    storeCopy(ConversationCache::accountKey(QStringLiteral("autre@exemple.fr")));
    EXPECT_THROW(test::waitFor(mail->deliver(incoming, account, Cancellation())), CancellationError);
    EXPECT_TRUE(notifications.posted.isEmpty());

    storeCopy();
    test::waitFor(mail->deliver(incoming, account, Cancellation()));
    EXPECT_EQ(notifications.posted.size(), 1);
}

TEST_F(InboxCheck, AClickOnOneOfOursOpensTheApplication)
{
    mail->applicationDidFinishLaunching();  // also starts the loop: let its first pass end
    ASSERT_TRUE(test::spinUntil([&] { return true; }, 10));
    const IncomingMail incoming{QStringLiteral("m1"), QStringLiteral("Alice"), QStringLiteral("Un")};
    storeCopy();
    test::waitFor(mail->deliver(incoming, account, Cancellation()));
    ASSERT_EQ(notifications.posted.size(), 1);

    // Action signals are broadcast, so the helper also hears clicks on other programs'
    // notifications. An id it did not post must not open the application.
    notifications.invokeAction(notifications.posted.front().id + 100, "default");  // not ours
    notifications.invokeAction(notifications.posted.front().id, "default");
    EXPECT_TRUE(test::spinUntil([&] { return opened > 0; }));
    // Waits a little longer after the first opening, so that a second, unwanted one would have
    // time to show up in the count.
    test::spinUntil([] { return false; }, 100);
    EXPECT_EQ(opened, 1);

    mail->applicationWillTerminate();
    EXPECT_TRUE(test::spinUntil([&] { return !mail->isMonitoring(); }));
}

namespace {

// A continuous clock the test moves: every sleep is recorded and lasts until the test releases
// it (or the sleeper is cancelled); the clock then stands at the deadline.
class ManualClock final : public ContinuousClock {
public:
    // The clock interface has const methods, so the state they change is mutable.
    mutable Instant current = std::chrono::hours(1);
    mutable QList<Instant> sleeps;
    // Points at a signal inside the sleeping coroutine and is null when nothing sleeps. It is
    // valid only while that coroutine is suspended, and it holds one sleeper, so one clock serves
    // one loop at a time.
    mutable WakeSignal* sleeper = nullptr;

    Instant now() const override { return current; }
    QCoro::Task<void> sleepUntil(Instant deadline, Cancellation cancellation) const override
    {
        // A sleeper that is already cancelled leaves here, before its deadline is recorded.
        cancellation.check();
        sleeps.push_back(deadline);
        WakeSignal wake;
        sleeper = &wake;
        CancellationHook hook(cancellation, [&wake] { wake.notifyQueued(); });
        co_await wake.wait();
        sleeper = nullptr;
        // Release and cancellation both wake the coroutine, and this check separates them. A
        // cancelled sleep throws here and leaves the clock alone; a released one goes on to move
        // it.
        cancellation.check();
        // The deadline may already lie in the past when a test has moved the clock on, and the
        // clock must not run backwards.
        current = std::max(current, deadline);
    }
    bool sleeping() const { return sleeper != nullptr; }
    void release() const
    {
        if (sleeper)
            sleeper->notify();
    }
};

}  // namespace

// Deadlines are counted from the start of a check, not from its end: start + 1800 s, then start +
// 3600 s. The third check begins at 3600 s and takes 2000 s, so its next slot at 5400 s is already
// over when it ends at 5600 s. The loop then asks for a sleep until 5600 s, which is no wait at
// all, and does not try to make up for the lost slot.
TEST_F(InboxCheck, TheLoopChecksAtLaunchThenEveryIntervalOnTheContinuousClock)
{
    ManualClock clock;
    options.clock = &clock;
    BackgroundMail helper(options);
    int checks = 0;
    std::chrono::nanoseconds checkTakes{0};
    QObject::connect(&helper, &BackgroundMail::checkStarted, [&] {
        ++checks;
        // Runs inside the signal, so the clock moves while the check is in progress and the check
        // appears to have taken that long.
        clock.current += checkTakes;
    });
    const auto start = clock.current;

    helper.applicationDidFinishLaunching();
    ASSERT_TRUE(test::spinUntil([&] { return clock.sleeping(); }));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(clock.sleeps.value(0), start + 1800s);

    // Thirty minutes later (on the clock that counts suspended time too) the next check starts.
    clock.release();
    ASSERT_TRUE(test::spinUntil([&] { return checks == 2 && clock.sleeping(); }));
    EXPECT_EQ(clock.sleeps.value(1), start + 3600s);

    // A check that takes longer than the interval is followed at once by the next.
    checkTakes = 2000s;
    clock.release();
    ASSERT_TRUE(test::spinUntil([&] { return checks == 3 && clock.sleeping(); }));
    EXPECT_EQ(clock.sleeps.value(2), start + 3600s + 2000s);

    // A failing check is logged and the loop goes on.
    checkTakes = 0s;
    // No copy was stored until now, so the earlier checks had nothing to do. This one, made for
    // another account, makes the next check fail with the expired sign-in error.
    storeCopy(ConversationCache::accountKey(QStringLiteral("autre@exemple.fr")));
    clock.release();
    ASSERT_TRUE(test::spinUntil([&] { return checks == 4 && clock.sleeping(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("error Échec de la vérification Gmail : ") + SignInError::expired().description()));

    // Terminating during the sleep ends the loop without another check.
    helper.applicationWillTerminate();
    // Cancelling wakes the sleeper, whose exception ends the loop. The count stays at 4, which
    // shows that waking this way is not taken for a passed interval.
    ASSERT_TRUE(test::spinUntil([&] { return !helper.isMonitoring(); }));
    EXPECT_EQ(checks, 4);
}

TEST_F(InboxCheck, AnUnusableQuotaLedgerIsLoggedOnceAndChecksGoOn)
{
    storeCopy();
    // A folder under the name of the ledger's lock file keeps that file from being opened, whoever
    // runs the test, root included.
    ASSERT_TRUE(QDir(pacerDir.path()).mkdir(QStringLiteral("quota.lock")));
    ManualClock clock;
    options.clock = &clock;
    BackgroundMail helper(options);
    int checks = 0;
    QObject::connect(&helper, &BackgroundMail::checkEnded, [&] { ++checks; });

    helper.applicationDidFinishLaunching();
    ASSERT_TRUE(test::spinUntil([&] { return checks == 1 && clock.sleeping(); }));
    arrive("m1", "a@exemple.fr", "Un");
    clock.release();
    ASSERT_TRUE(test::spinUntil([&] { return checks == 2 && clock.sleeping(); }));
    EXPECT_EQ(notifications.posted.size(), 1);
    const QStringList ledgerLines = log.filter(QDir(pacerDir.path()).filePath(QStringLiteral("quota.lock")));
    // Two checks ran, yet the path appears in one line, so the problem is reported once and not at
    // every check. The "other" prefix shows it was logged neither as info nor as critical: the
    // checks still work without the ledger.
    ASSERT_EQ(ledgerLines.size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ledgerLines.first().startsWith(QStringLiteral("other "))) << ledgerLines.first().toStdString();

    helper.applicationWillTerminate();
    ASSERT_TRUE(test::spinUntil([&] { return !helper.isMonitoring(); }));
}

// The helper object destroyed while its loop waits for Google's token endpoint or for its clock:
// the loop ends without touching it again (the sanitizer build sees any use after free).
TEST_F(InboxCheck, DestroyedWhileItsLoopWaits)
{
    storeCopy();
    const test::HeldAnswers held;
    // The handler holds its own copy of `held`, which shares its state with the test's: hold()
    // blocks the server's thread until the test calls release().
    server.setHandler([this, held](const test::RecordedRequest& request) -> std::optional<ScriptedResponse> {
        if (request.path == "/token") {
            held.hold();
            return ScriptedResponse::json(200, R"({"access_token":")" + box.token().toUtf8() + R"(","expires_in":3600})");
        }
        return box.handle(request);
    });
    const auto drain = [] {
        // Each round waits for a timer queued behind the events already pending. Several rounds
        // are needed because a coroutine that is resumed in one may queue further work for the
        // next.
        for (int round = 0; round < 4; ++round) {
            bool reached = false;
            QTimer::singleShot(0, [&reached] { reached = true; });
            test::spinUntil([&reached] { return reached; });
        }
    };
    ManualClock clock;
    options.clock = &clock;
    int checks = 0;
    // In the first round the token answer is held back, so the helper is destroyed in the middle
    // of a request. In the second the answer is let through, the check completes and the helper is
    // destroyed during its sleep.
    for (const bool atTheClock : {false, true}) {
        SCOPED_TRACE(atTheClock ? "at the clock" : "at the token endpoint");
        auto helper = std::make_unique<BackgroundMail>(options);
        QObject::connect(helper.get(), &BackgroundMail::checkStarted, [&checks] { ++checks; });
        helper->applicationDidFinishLaunching();
        if (atTheClock) {
            held.release();
            EXPECT_TRUE(test::spinUntil([&] { return clock.sleeping(); }, 20000));
        } else {
            EXPECT_TRUE(test::spinUntil([&] { return held.arrived() > 0; }, 20000));
        }
        helper.reset();
        // Released after the helper is gone, so the late answer comes back to a request whose
        // owner no longer exists, and the server's thread is not left blocked.
        held.release();
        drain();
        // The pointer is cleared or left by the sleep itself, so this confirms that no sleep is
        // still registered with the clock.
        EXPECT_FALSE(clock.sleeping());
    }
    // One check and one token request for each round: a destroyed helper starts no further check.
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(held.arrived(), 2);
    box.serve(server);
}

#include "background_mail_test.moc"
