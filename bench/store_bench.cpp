// Cold open of a connected account: the time until the selected folder's cached rows are in the
// store, before any answer from Gmail. This is what makes the window open at once. "Cold" is the
// store's side: each pass builds a new store that reads its files anew; the files themselves are
// in the system's cache after the first pass, as at every launch but the first after boot.
#include "store/Mailbox.h"
#include "support/FakeAuthorization.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veltrona;

namespace {

ConversationCache::Snapshot snapshotOf(int folder)
{
    ConversationCache::Snapshot snapshot;
    snapshot.historyID = "123456";
    snapshot.nextPageToken = "token";
    snapshot.logoDomainsResolved = true;
    for (int i = 0; i < 50; ++i) {
        Conversation row;
        row.id = QString("18c%1%2").arg(folder).arg(i, 6, 16, QChar('0'));
        row.subject = QString("Réunion de lancement du projet, ordre du jour n°%1").arg(i);
        row.correspondent = "Élodie Martin";
        row.snippet = "Bonjour à toutes et à tous, voici les documents de la réunion de jeudi prochain avec le détail";
        row.date = QDateTime::fromSecsSinceEpoch(1760000000 - i * 3600);
        row.unread = i % 3 == 0;
        row.messageIDs = {row.id + "a", row.id + "b"};
        row.logoDomain = "exemple.fr";
        row.recipientContacts = QList<RecipientContact>{
            RecipientContact{QString("contact%1@exemple.fr").arg(i), QString("Contact %1").arg(i),
                             QDateTime::fromSecsSinceEpoch(1760000000 - i * 3600)},
            RecipientContact{"equipe@exemple.fr", QString("Équipe"), std::nullopt}};
        snapshot.conversations.push_back(row);
    }
    return snapshot;
}

void BM_ColdOpen(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString email = "moi@exemple.fr";
    const ConversationCache cache(dir.path());
    const QString key = ConversationCache::accountKey(email);
    int index = 0;
    for (MailFolder folder : {MailFolder::inbox, MailFolder::sent, MailFolder::archived})
        cache.saveSnapshot(snapshotOf(index++), key, folder);
    QList<RecipientContact> book;
    for (int i = 0; i < 2000; ++i)
        book.push_back(RecipientContact{QString("r%1@exemple.fr").arg(i), QString("R %1").arg(i), std::nullopt});
    cache.saveRecipients(book, key);

    for (auto _ : state) {
        auto auth = std::make_shared<test::FakeAuthorization>();
        auth->stored = test::FakeAuthorization::account(email);
        // No network: the first load fails at once, after the rows are shown.
        auth->tokenFailure = std::make_exception_ptr(CancellationError());
        Mailbox store(auth, cache, dir.path() + "/drafts");
        auto task = store.start();
        while (store.restoring())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        benchmark::DoNotOptimize(store.conversations().size());
        state.PauseTiming();
        while (store.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdOpen)->Unit(benchmark::kMillisecond);

}  // namespace
