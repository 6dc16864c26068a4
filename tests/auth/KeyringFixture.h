#pragma once

// Keyring tests run against the real Secret Service of the private session bus that
// scripts/run-tests starts. Each test works under its own service name and starts from no items,
// so tests running side by side never see each other's records.

#include "auth/GoogleAuth.h"
#include "platform/Keyring.h"
#include "support/Async.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

namespace veltrona::test {

struct StoredItem {
    QString label;
    QByteArray secret;
    std::optional<QString> revision;
};

class KeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        service = QStringLiteral("app.veltrona.Veltrona.test.%1.%2").arg(info->test_suite_name(), info->name());
        for (const auto& key : {GoogleAuth::Account::keychainQuery(service), GoogleAuth::Account::notificationsQuery(service)}) {
            const int status = test::waitFor(keyring::remove(key));
            ASSERT_TRUE(status == keyring::success || status == keyring::itemNotFound)
                << "no usable Secret Service (run the tests through scripts/run-tests)";
        }
    }

    // The items under `key`, found straight in the Secret Service, whatever their schema.
    static GList* search(const keyring::ItemKey& key, SecretSearchFlags flags, GError** error)
    {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        const QByteArray serviceText = key.service.toUtf8();
        const QByteArray accountText = key.account.toUtf8();
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(serviceText.constData()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(accountText.constData()));
        GList* items = secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, error);
        g_hash_table_unref(attributes);
        return items;
    }

    // Every item under `key`, read straight from the Secret Service.
    static QList<StoredItem> stored(const keyring::ItemKey& key)
    {
        GError* error = nullptr;
        GList* items = search(key, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), &error);
        QList<StoredItem> result;
        for (GList* node = items; node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            StoredItem stored;
            gchar* label = secret_item_get_label(item);
            stored.label = QString::fromUtf8(label);
            g_free(label);
            if (SecretValue* value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                stored.secret = QByteArray(bytes, static_cast<qsizetype>(length));
                secret_value_unref(value);
            }
            GHashTable* itemAttributes = secret_item_get_attributes(item);
            if (auto* revision = static_cast<const char*>(g_hash_table_lookup(itemAttributes, "revision")))
                stored.revision = QString::fromUtf8(revision);
            g_hash_table_unref(itemAttributes);
            result.append(stored);
        }
        g_list_free_full(items, g_object_unref);
        g_clear_error(&error);
        return result;
    }

    // Replaces the secret of every item under `key` straight in the Secret Service, as another
    // program would, unseen by our keyring calls.
    static void replaceStoredSecret(const keyring::ItemKey& key, const QByteArray& secret)
    {
        GError* error = nullptr;
        GList* items = search(key, SECRET_SEARCH_ALL, &error);
        for (GList* node = items; node; node = node->next) {
            SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
            secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), value, nullptr, &error);
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        ASSERT_FALSE(error) << error->message;
    }

    QString service;
};

}  // namespace veltrona::test
