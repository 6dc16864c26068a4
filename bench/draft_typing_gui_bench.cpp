// A key typed in a composer while the window lists 5,000 conversations and shows one of them: what
// the draft's change costs the rest of the window (its listeners and the layout and painting they
// ask for), apart from the composer's own work. Goal: under 0.2 ms per key.
#include "app/InboxView.h"
#include "app/VeltronaApp.h"
#include "gmail/Gmail.h"
#include "store/ConversationCache.h"
#include "store/Drafts.h"
#include "store/Mailbox.h"
#include "support/Async.h"
#include "support/FakeAuthorization.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace veltrona;
using namespace veltrona::test;

namespace {

constexpr int listed = 5000;

// The real window over a connected loopback account whose inbox holds `listed` conversations, all
// of them loaded into the list.
struct Window {
    QTemporaryDir dir;
    GmailMailbox gmail{"moi@exemple.fr", "test-token"};
    TestServer server;
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    std::shared_ptr<FakeAuthorization> auth = std::make_shared<FakeAuthorization>();
    std::unique_ptr<VeltronaWindow> window;

    Window()
    {
        const QDateTime newest(QDate(2026, 12, 16), QTime(18, 0), QTimeZone::utc());
        for (int i = 0; i < listed; ++i) {
            const QString n = QString::number(i);
            gmail.add(Mail("m" + n)
                          .thread("t" + n)
                          .from(QString("Correspondant %1 <c%1@exemple.fr>").arg(i % 97))
                          .subject(QString("Réunion de suivi du projet numéro %1").arg(i))
                          .date(newest.addSecs(-qint64(i) * 3 * 3600))
                          .text("Bonjour, voici le compte rendu"));
        }
        gmail.serve(server);
        auth->stored = FakeAuthorization::account(gmail.address());
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        window = std::make_unique<VeltronaWindow>(
            std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts", factory));
        window->resize(1200, 800);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        Mailbox& store = this->store();
        spinUntil([&store] { return store.connected() && !store.restoring() && !store.isLoading() && store.drafts().loaded(); },
                  30000);
        // Page after page until the whole inbox is listed.
        while (store.conversations().size() < listed) {
            const std::optional<QString> next = store.nextPageRequest();
            if (!next)
                break;
            store.loadMore(*next);
            spinUntil([&store] { return !store.loadingMore(); }, 30000);
        }
    }

    ~Window()
    {
        Mailbox& store = this->store();
        spinUntil([&store] { return !store.isLoading() && !store.modifying() && !store.drafts().busy(); }, 20000);
        window.reset();
    }

    InboxView& view() const { return *window->inboxView(); }
    Mailbox& store() const { return view().mailbox(); }
};

void BM_KeyInAComposerBesideALongList(benchmark::State& state)
{
    VeltronaApp::configureApplication();
    Window w;
    if (w.store().conversations().size() < listed) {
        state.SkipWithError("the inbox did not load");
        return;
    }
    // A conversation open in the reading page, and a new message being written.
    w.view().openConversation(w.store().conversations().at(10).id);
    w.view().startNewMessage();
    spinUntil([] { return false; }, 300);
    if (!w.view().composerDraft()) {
        state.SkipWithError("no composer");
        return;
    }
    const MailComposition composition = w.view().composerDraft()->composition;
    DraftFields fields = DraftFields::initial(composition);
    fields.recipients = "alice@exemple.fr";
    std::vector<double> times;
    for (auto _ : state) {
        fields.note += QLatin1Char('a' + char(times.size() % 26));
        QElapsedTimer timer;
        timer.start();
        // What the composer hands the store on each key, and what the window then does before the
        // next event: the store's signal handlers and the layout and painting they posted.
        w.store().drafts().update(composition, fields);
        QCoreApplication::sendPostedEvents();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e3);
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    state.counters["median_key_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["rows"] = double(w.store().conversations().size());
}
BENCHMARK(BM_KeyInAComposerBesideALongList)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace
