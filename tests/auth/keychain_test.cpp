#include "auth/GoogleAuth.h"
#include "auth/KeychainFailure.h"
#include "auth/KeyringFixture.h"
#include "auth/LockedKeyring.h"

using namespace veltrona;
using Account = GoogleAuth::Account;

namespace {

Account sampleAccount()
{
    Account account{{QStringLiteral("c.apps.googleusercontent.com"), QStringLiteral("secret")}, QStringLiteral("1//refresh")};
    account.sendGranted = true;
    account.modifyGranted = false;
    account.profileGranted = true;
    return account;
}

}  // namespace

using Keychain = test::KeyringTest;

TEST_F(Keychain, MainItemSavedLoadedUpdatedRemoved)
{
    EXPECT_FALSE(test::waitFor(Account::load(service)));

    Account account = sampleAccount();
    test::waitFor(account.save(service));  // adds
    EXPECT_EQ(test::waitFor(Account::load(service)), account);

    account.cacheKey = QStringLiteral("key");
    account.email = QStringLiteral("Alice@example.com");
    test::waitFor(account.save(service));  // updates in place
    EXPECT_EQ(test::waitFor(Account::load(service)), account);
    const auto items = stored(Account::keychainQuery(service));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].secret, json::serialize(account.toJson()));
    EXPECT_FALSE(items[0].revision);

    // Sign-out deletes it; a second sign-out finds nothing, which is fine.
    GoogleAuth::Options options;
    options.keychainService = service;
    GoogleAuth auth(options);
    EXPECT_TRUE(test::waitFor(auth.restore()));
    test::waitFor(auth.disconnect());
    test::waitFor(auth.disconnect());
    EXPECT_FALSE(test::waitFor(Account::load(service)));
    EXPECT_FALSE(test::waitFor(auth.restore()));
}

TEST_F(Keychain, UnreadableData)
{
    for (const QByteArray& data : {QByteArray(R"({"credentials":{"client_id":"c"}})"), QByteArray("not json")}) {
        test::waitFor(keyring::remove(Account::keychainQuery(service)));
        ASSERT_EQ(test::waitFor(keyring::add(Account::keychainQuery(service), data, service)), keyring::success);
        try {
            test::waitFor(Account::load(service));
            ADD_FAILURE() << "read " << data.constData();
        } catch (const KeychainFailure& failure) {
            EXPECT_EQ(failure.value(), KeychainFailure::Case::unreadable);
        }
    }
}

TEST_F(Keychain, LayerStatuses)
{
    const keyring::ItemKey key = Account::keychainQuery(service);
    EXPECT_EQ(test::waitFor(keyring::update(key, "x")), keyring::itemNotFound);
    EXPECT_EQ(test::waitFor(keyring::remove(key)), keyring::itemNotFound);
    EXPECT_EQ(test::waitFor(keyring::copy(key, true, keyring::Interaction::forbidden)).status, keyring::itemNotFound);
    EXPECT_EQ(test::waitFor(keyring::add(key, "one", "label")), keyring::success);
    EXPECT_EQ(test::waitFor(keyring::add(key, "two", "label")), keyring::duplicateItem);
    const keyring::CopyResult found = test::waitFor(keyring::copy(key, true, keyring::Interaction::forbidden));
    EXPECT_EQ(found.status, keyring::success);
    ASSERT_TRUE(found.item);
    EXPECT_EQ(found.item->secret, "one");
    EXPECT_EQ(test::waitFor(keyring::update(key, "three")), keyring::success);
    EXPECT_EQ(stored(key).size(), 1);
    EXPECT_EQ(stored(key).value(0).secret, "three");
    EXPECT_EQ(test::waitFor(keyring::remove(key)), keyring::success);
    EXPECT_TRUE(stored(key).isEmpty());
}

TEST_F(Keychain, HelperCopyFollowsTheRevision)
{
    const keyring::ItemKey key = Account::notificationsQuery(service);
    EXPECT_FALSE(test::waitFor(Account::loadForNotifications(service)));
    test::waitFor(Account::removeNotificationAccess(service));  // nothing to remove: fine

    Account account = sampleAccount();
    account.cacheKey = QStringLiteral("k1");
    test::waitFor(account.saveForNotifications("/usr/bin/veltrona-notifications", "1", service));
    EXPECT_EQ(test::waitFor(Account::loadForNotifications(service)), account);

    // Same revision: the one item is updated in place.
    account.email = QStringLiteral("a@b.c");
    test::waitFor(account.saveForNotifications("/usr/bin/veltrona-notifications", "1", service));
    auto items = stored(key);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].secret, json::serialize(account.toJson()));
    EXPECT_EQ(items[0].revision, QStringLiteral("1"));
    EXPECT_EQ(items[0].label, QStringLiteral("Veltrona Notifications"));

    // Another revision: the copy is replaced by a new one.
    account.cacheKey = QStringLiteral("k2");
    test::waitFor(account.saveForNotifications("/usr/bin/veltrona-notifications", "2", service));
    items = stored(key);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].revision, QStringLiteral("2"));
    EXPECT_EQ(test::waitFor(Account::loadForNotifications(service)), account);

    // The main item is a separate record.
    EXPECT_FALSE(test::waitFor(Account::load(service)));

    test::waitFor(Account::removeNotificationAccess(service));
    EXPECT_FALSE(test::waitFor(Account::loadForNotifications(service)));
    EXPECT_TRUE(stored(key).isEmpty());
}

// At launch the account is read while the window is still being built; the restore takes that
// answer once, and a change made through the keyring's own calls before then is never hidden by it.
TEST_F(Keychain, AnAccountReadAheadAnswersTheNextLoadOnce)
{
    auto readAhead = [this] {
        QFuture<bool> found = Account::readAhead(service);
        found.waitForFinished();
        return found.result();
    };
    const keyring::ItemKey key = Account::keychainQuery(service);
    Account first = sampleAccount();
    first.email = QStringLiteral("first@example.com");
    Account second = sampleAccount();
    second.email = QStringLiteral("second@example.com");

    EXPECT_FALSE(readAhead());
    EXPECT_FALSE(test::waitFor(Account::load(service)));

    // The early answer is what the keyring held when it was read...
    test::waitFor(first.save(service));
    EXPECT_TRUE(readAhead());
    replaceStoredSecret(key, json::serialize(second.toJson()));
    EXPECT_EQ(test::waitFor(Account::load(service)), first);
    // ...and it answers one load only.
    EXPECT_EQ(test::waitFor(Account::load(service)), second);

    struct Case {
        const char* change;
        std::function<void()> apply;
        std::optional<Account> loaded;
    } cases[] = {
        // Each starts from what the one before left: the second account stored.
        {"removed", [&] { test::waitFor(keyring::remove(key)); }, std::nullopt},
        {"added", [&] { test::waitFor(first.save(service)); }, first},
        {"updated", [&] { test::waitFor(second.save(service)); }, second},
    };
    for (const Case& c : cases) {
        readAhead();
        c.apply();
        EXPECT_EQ(test::waitFor(Account::load(service)), c.loaded) << c.change;
    }
}

// The launch reads the account over the program's own bus, in an encrypted session of its own: it
// must read back exactly what the client library stored, whatever the secret's length (the
// cipher's padding) and whatever the session's shared value (zeros in front one time in 256).
TEST_F(Keychain, TheBusReadGivesBackWhatTheClientLibraryStored)
{
    const keyring::ItemKey key = Account::keychainQuery(service);
    const std::optional<keyring::CopyResult> none = keyring::readOverBus(key, true);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->status, keyring::itemNotFound);

    int reads = 0;
    for (const int length : {0, 1, 15, 16, 17, 33, 1000}) {
        SCOPED_TRACE(length);
        QByteArray secret(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            secret[i] = static_cast<char>((i * 37 + length) % 256);  // zeros and bytes above 127 among them
        const std::optional<QString> revision = length % 2 ? std::optional<QString>(QString::number(length)) : std::nullopt;
        test::waitFor(keyring::remove(key));
        ASSERT_EQ(test::waitFor(keyring::add(key, secret, service, revision)), keyring::success);
        for (int i = 0; i < 10; ++i, ++reads) {
            const std::optional<keyring::CopyResult> read = keyring::readOverBus(key, true);
            ASSERT_TRUE(read.has_value());
            ASSERT_EQ(read->status, keyring::success);
            ASSERT_TRUE(read->item.has_value());
            EXPECT_EQ(read->item->secret, secret);
            EXPECT_EQ(read->item->revision, revision);
        }
        const std::optional<keyring::CopyResult> withoutSecret = keyring::readOverBus(key, false);
        ASSERT_TRUE(withoutSecret.has_value() && withoutSecret->item.has_value());
        EXPECT_TRUE(withoutSecret->item->secret.isEmpty());
        EXPECT_EQ(withoutSecret->item->revision, revision);
    }
    EXPECT_EQ(reads, 70);
}

// A keyring found locked (not unlocked at log-in, its prompt dismissed or unable to show) holds an
// account all the same: every read of it is a refusal, never "no item", which would put a signed-in
// user back on the welcome screen. Once unlocked, the same reads find the account.
TEST_F(Keychain, AnItemInALockedKeyringIsRefusedNotMissing)
{
    const Account account = sampleAccount();
    const QByteArray data = json::serialize(account.toJson());
    test::LockedKeyring locked({{Account::keychainQuery(service), data}, {Account::notificationsQuery(service), data}});
    ASSERT_TRUE(locked.ready());

    const auto refusal = [](const std::function<QCoro::Task<std::optional<Account>>()>& load) -> std::optional<QString> {
        try {
            test::waitFor(load());
        } catch (const KeychainFailure& failure) {
            if (failure.value() == KeychainFailure::Case::access && failure.status() == keyring::otherFailure)
                return failure.action();
        }
        return std::nullopt;
    };
    struct Case {
        const char* read;
        std::function<QCoro::Task<std::optional<Account>>()> load;
        QString action;
    };
    const Case cases[] = {
        {"launch read", [this] { return Account::load(service); }, KeychainFailure::loadAction()},
        {"helper read", [this] { return Account::loadForNotifications(service); }, KeychainFailure::notificationsLoadAction()},
        {"launch read after its read ahead", [this] {
             Account::readAhead(service).waitForFinished();
             return Account::load(service);
         }, KeychainFailure::loadAction()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.load), c.action) << c.read;

    const keyring::ItemKey key = Account::keychainQuery(service);
    EXPECT_FALSE(keyring::readOverBus(key, true).has_value());  // the client library's to answer
    for (const auto interaction : {keyring::Interaction::forbidden, keyring::Interaction::allowed})
        EXPECT_EQ(test::waitFor(keyring::copy(key, true, interaction)).status, keyring::otherFailure);

    ASSERT_TRUE(locked.unlock());
    EXPECT_EQ(test::waitFor(Account::load(service)), account);
}
