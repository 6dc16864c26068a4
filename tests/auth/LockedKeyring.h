#pragma once

// A keyring of the test's own in the session's real Secret Service (gnome-keyring), holding one
// item and loaded locked from its file: what a user finds when the login keyring was not unlocked
// at log-in. The login keyring itself stays unlocked for the tests running beside this one.
//
// gnome-keyring keeps the attributes of a keyring it locked itself in memory, so locking one
// through the service alone would not show what a keyring read locked from disk does (only the
// attributes' hashes, which the schema's name is not among). So the keyring is made with a
// password of ours, locked, and its file written again: the service reads it back, locked, as at a
// session's start. With no display for its prompter (scripts/run-tests), an unlock prompt fails
// at once, as a dismissed one.

#include "platform/Keyring.h"
#include "support/Async.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>

namespace veltrona::test {

class LockedKeyring {
public:
    struct StoredItem {
        keyring::ItemKey key;
        QByteArray secret;
    };

    explicit LockedKeyring(const QList<StoredItem>& items)
    {
        const QString folder = keyringFolder();
        // gnome-keyring leaves unlock prompts asked at the same time waiting (here until the
        // keyring calls' time-out) when its prompter cannot show: one locked keyring at a time
        // among the test programs of the session.
        lock_ = ::open(QFile::encodeName(folder + QStringLiteral("/.veltrona-locked-keyring.lock")).constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0)
            return;
        const QString session = openSession();
        static std::atomic<int> made{0};
        const QString label = QStringLiteral("veltronalocked%1n%2").arg(QCoreApplication::applicationPid()).arg(made++);
        const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), label}};
        const QDBusMessage created = call(servicePath(), QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                          QStringLiteral("CreateWithMasterPassword"),
                                          {properties, QVariant::fromValue(secretOf(session, password()))});
        if (created.type() != QDBusMessage::ReplyMessage)
            return;
        path_ = qdbus_cast<QDBusObjectPath>(created.arguments().value(0)).path();
        QStringList added;
        for (const StoredItem& item : items) {
            const std::optional<QString> path = addItem(path_, session, item.key, item.secret);
            if (!path)
                return;
            added.append(*path);
        }
        call(servicePath(), QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(path_)})});
        const QString file = folder + QLatin1Char('/') + path_.section(QLatin1Char('/'), -1) + QStringLiteral(".keyring");
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = written.readAll();
        written.close();
        // The same file again, under another time, in a folder whose time changed too: the service
        // reads it back, locked, at its next look. A new time each round, until it has.
        int round = 0;
        loaded_ = spinUntil([&] {
            timeval times[2];
            gettimeofday(&times[0], nullptr);
            times[0].tv_sec -= 100000 + ++round;
            times[1] = times[0];
            const QString next = file + QStringLiteral(".next");
            QFile copy(next);
            if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(bytes) != bytes.size())
                return false;
            copy.close();
            utimes(QFile::encodeName(next).constData(), times);
            ::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData());
            utimes(QFile::encodeName(folder).constData(), times);
            // Read back from the file, the item keeps only its attributes' hashes: the schema's
            // name no longer matches.
            for (int i = 0; i < items.size(); ++i) {
                const FoundItems withName = search(items[i].key, true);
                const FoundItems withoutName = search(items[i].key, false);
                if (!withName.unlocked.isEmpty() || !withName.locked.isEmpty() || !withoutName.locked.contains(added[i]))
                    return false;
            }
            return locked();
        }, 20000);
    }

    ~LockedKeyring()
    {
        if (!path_.isEmpty())
            call(path_, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Delete"), {});
        if (lock_ >= 0)
            ::close(lock_);
    }

    LockedKeyring(const LockedKeyring&) = delete;
    LockedKeyring& operator=(const LockedKeyring&) = delete;

    // Whether the keyring was loaded locked from its file.
    bool ready() const { return loaded_; }

    // Unlocks it with its password, as the user answering the keyring's prompt.
    bool unlock()
    {
        const QDBusMessage answer = call(servicePath(), QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                         QStringLiteral("UnlockWithMasterPassword"),
                                         {QVariant::fromValue(QDBusObjectPath(path_)), QVariant::fromValue(secretOf(openSession(), password()))});
        return answer.type() == QDBusMessage::ReplyMessage && !locked();
    }

    bool locked() const
    {
        const QDBusMessage answer = call(path_, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                         {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        return answer.type() == QDBusMessage::ReplyMessage
            && qdbus_cast<QDBusVariant>(answer.arguments().value(0)).variant().toBool();
    }

private:
    static QString servicePath() { return QStringLiteral("/org/freedesktop/secrets"); }
    static QByteArray password() { return QByteArrayLiteral("locked-keyring-password"); }

    // The service's own folder: the test program's XDG folders are throw-away ones of its own,
    // so the service's environment tells.
    static QString keyringFolder()
    {
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
        ask.setArguments({QStringLiteral("org.freedesktop.secrets")});
        const QDBusMessage answer = QDBusConnection::sessionBus().call(ask, QDBus::Block, 20000);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(answer.arguments().value(0).toUInt()));
        if (!environ.open(QIODevice::ReadOnly))
            return {};
        QString data;
        QString home;
        for (const QByteArray& entry : environ.readAll().split('\0')) {
            if (entry.startsWith("XDG_DATA_HOME="))
                data = QFile::decodeName(entry.mid(14));
            else if (entry.startsWith("HOME="))
                home = QFile::decodeName(entry.mid(5));
        }
        return (data.isEmpty() ? home + QStringLiteral("/.local/share") : data) + QStringLiteral("/keyrings");
    }

    static QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QList<QVariant>& arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
    }

    // A session that sends secrets as they are: fine on the test's private bus.
    static QString openSession()
    {
        const QDBusMessage opened = call(servicePath(), QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                                         {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
        return qdbus_cast<QDBusObjectPath>(opened.arguments().value(1)).path();
    }

    // (o session, ay parameters, ay value, s content type)
    static QDBusArgument secretOf(const QString& session, const QByteArray& value)
    {
        QDBusArgument secret;
        secret.beginStructure();
        secret << QDBusObjectPath(session) << QByteArray() << value << QStringLiteral("text/plain");
        secret.endStructure();
        return secret;
    }

    static QDBusArgument attributesOf(const keyring::ItemKey& key, bool withSchemaName)
    {
        QDBusArgument attributes;
        attributes.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
        QList<std::pair<QString, QString>> entries{{QStringLiteral("service"), key.service}, {QStringLiteral("account"), key.account}};
        if (withSchemaName)
            entries.prepend({QStringLiteral("xdg:schema"), QStringLiteral("app.veltrona.Veltrona.Account")});
        for (const auto& [name, value] : entries) {
            attributes.beginMapEntry();
            attributes << name << value;
            attributes.endMapEntry();
        }
        attributes.endMap();
        return attributes;
    }

    // The new item's path.
    static std::optional<QString> addItem(const QString& collection, const QString& session, const keyring::ItemKey& key,
                                          const QByteArray& secret)
    {
        const QVariantMap properties{
            {QStringLiteral("org.freedesktop.Secret.Item.Label"), key.service},
            {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributesOf(key, true))},
        };
        const QDBusMessage created = call(collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"),
                                          {properties, QVariant::fromValue(secretOf(session, secret)), false});
        if (created.type() != QDBusMessage::ReplyMessage)
            return std::nullopt;
        return qdbus_cast<QDBusObjectPath>(created.arguments().value(0)).path();
    }

    struct FoundItems {
        QStringList unlocked;
        QStringList locked;
    };

    static FoundItems search(const keyring::ItemKey& key, bool withSchemaName)
    {
        const QDBusMessage answer = call(servicePath(), QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"),
                                         {QVariant::fromValue(attributesOf(key, withSchemaName))});
        FoundItems found;
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 2)
            return found;
        for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(0)))
            found.unlocked.append(path.path());
        for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(answer.arguments().at(1)))
            found.locked.append(path.path());
        return found;
    }

    int lock_ = -1;
    QString path_;
    bool loaded_ = false;
};

}  // namespace veltrona::test
