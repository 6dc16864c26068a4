// Writing: typing into the recipient field with a 2,000-contact address book (GUI-thread work per
// key, suggestions included; goal under 1 ms), and opening the composer, a new message and a reply
// resumed from a draft carrying 25 MB of attachments, until its first painted frame (goal under
// 50 ms).
#include "app/VeltronaApp.h"
#include "compose/ComposeView.h"
#include "compose/RecipientField.h"
#include "gmail/Gmail.h"
#include "store/ConversationCache.h"
#include "store/Mailbox.h"
#include "support/Async.h"
#include "support/FakeAuthorization.h"
#include "support/GmailMailbox.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// A connected store over the loopback account whose address book holds `contacts` entries.
struct Account {
    QTemporaryDir dir;
    TestServer server;
    GmailMailbox gmail{"moi@exemple.fr", "test-token"};
    GmailRequestPacer pacer{1000000, 0, 60.0, std::nullopt};
    std::shared_ptr<FakeAuthorization> auth = std::make_shared<FakeAuthorization>();
    std::unique_ptr<Mailbox> store;

    // The address book and the signed-in account are put in place before the store is built, so
    // that they are there when it starts.
    explicit Account(int contacts)
    {
        gmail.serve(server);
        static const char* const first[] = {"Alice", "Albert", "Bruno", "Chloé", "Denis", "Élodie", "Fanny", "Gaël"};
        static const char* const last[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit"};
        QList<RecipientContact> book;
        const QDateTime base(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
        for (int i = 0; i < contacts; ++i) {
            const QString name = QString("%1 %2").arg(first[i % 8], last[i % 7]);
            book.push_back({QString("%1.%2%3@domaine%4.fr").arg(first[i % 8]).arg(last[i % 7]).arg(i).arg(i % 40).toLower(),
                            name, base.addSecs(i * 60)});
        }
        // A separate cache object over the folder that the store's own cache opens below; folder
        // and account key must match for the store to find the book.
        ConversationCache(dir.path() + "/cache").saveRecipients(book, ConversationCache::accountKey(gmail.address()));
        auth->stored = FakeAuthorization::account(gmail.address());
        // Keeps `this` and the pacer's address, so the Account must stay where it was built for as
        // long as the store lives.
        Mailbox::ClientFactory factory = [this](const QString& token, const Cancellation& cancellation) {
            return GmailClient(token, &HttpSession::shared(), &pacer, server.url(), cancellation);
        };
        store = std::make_unique<Mailbox>(auth, ConversationCache(dir.path() + "/cache"), dir.path() + "/drafts", factory);
        test::waitFor(store->start());
        Mailbox& s = *store;
        // Loading may still be going on when start() completes; waiting for it here keeps it out
        // of the measured loops.
        spinUntil([&s] { return !s.restoring() && !s.isLoading() && s.drafts().loaded(); }, 20000);
    }

    // Lets loads and draft work finish, then destroys the store while the server, pacer and folder
    // it uses still exist.
    ~Account()
    {
        Mailbox& s = *store;
        spinUntil([&s] { return !s.isLoading() && !s.drafts().busy(); }, 20000);
        store.reset();
    }
};

// The layout makes `content` a child of the window, so the returned pointer owns both and the
// caller's raw pointer is valid only while the window lives.
std::unique_ptr<QWidget> shownWindow(QWidget* content, QSize size)
{
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(size);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    // The window is shown without activation, yet a widget gets keyboard focus only in the active
    // window.
    QApplication::setActiveWindow(window.get());
    spinUntil([&window] { return window->isActiveWindow(); }, 2000);
    return window;
}

// sendEvent runs the handlers before it returns, so the caller's timer covers the work of both
// press and release.
void sendKey(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void BM_TypingIntoTheRecipientField(benchmark::State& state)
{
    VeltronaApp::configureApplication();
    Account account(2000);
    RecipientField::Options options;
    options.label = "Destinataires";
    auto* field = new RecipientField(*account.store, options);
    // Declared after the account, so the field is destroyed before the store it refers to.
    auto window = shownWindow(field, {600, 400});
    field->editor()->setFocus();
    // Clears the events left by showing and focusing, which would otherwise count in the first
    // key.
    QApplication::processEvents();

    // Typing and erasing a few letters that match many contacts, over and over.
    const QString word = "al.ma";
    // The number of letters now in the field. It climbs from 0 to 5 and back, ten keys a round, so
    // 500 iterations make 50 rounds and end on an empty field.
    qsizetype typed = 0;
    bool erasing = false;
    qint64 shown = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!erasing) {
            const QString letter = word.mid(typed, 1);
            // Qt's codes for letters are those of the capitals, hence toUpper; the dot is
            // unchanged by it and is its own key code.
            sendKey(field->editor(), letter.at(0).toUpper().unicode(), letter);
            ++typed;
        } else {
            sendKey(field->editor(), Qt::Key_Backspace, {});
            --typed;
        }
        // What the key posted (layout of the list, its rows) belongs to the key's work.
        QCoreApplication::sendPostedEvents();
        // Read before the suggestions are counted and before the remaining events are processed,
        // so neither is in the figure.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        shown += field->suggestions().size();
        if (typed == word.size())
            erasing = true;
        else if (typed == 0)
            erasing = false;
        QApplication::processEvents();
    }
    // An average over all keys, erasing included. Near zero, it would show that the keys were
    // timed without suggestions to list.
    state.counters["suggestions/key"] = benchmark::Counter(double(shown) / double(state.iterations()));
}
BENCHMARK(BM_TypingIntoTheRecipientField)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// The store's share of a key: the suggestions for one typed prefix, out of 2,000 contacts.
void BM_SuggestionsForAKey(benchmark::State& state)
{
    Account account(2000);
    // The five states the field passes through while "al.ma" is typed, here without any widget.
    const QStringList prefixes = {"a", "al", "al.", "al.m", "al.ma"};
    qsizetype i = 0;
    for (auto _ : state) {
        const QString text = prefixes[i++ % prefixes.size()];
        // Making the input from the text is timed along with the search.
        const auto input = RecipientInput::make(text, {text.size(), 0});
        benchmark::DoNotOptimize(account.store->recipientSuggestions(*input));
    }
}
BENCHMARK(BM_SuggestionsForAKey)->Unit(benchmark::kMicrosecond);

// Counts paints of one widget.
class PaintWatch final : public QObject {
public:
    bool painted = false;

protected:
    // Only notes the paint: returning false lets the event go on to the widget, which still has to
    // draw. The flag is never cleared, so a new watch is needed for each view.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_OpeningTheComposer(benchmark::State& state)
{
    VeltronaApp::configureApplication();
    // Argument 0 opens a new message, 1 the reply with its draft.
    const bool resumedReply = state.range(0) == 1;
    Account account(2000);
    MailComposition composition;
    if (resumedReply) {
        Letter letter;
        letter.id = "m1";
        letter.sender = "Alice Martin <alice@exemple.fr>";
        letter.text = "Bonjour";
        MailEnvelope envelope;
        envelope.subject = "Point";
        envelope.messageID = "<m1@exemple.fr>";
        envelope.references = {"<m1@exemple.fr>"};
        envelope.replyAddresses = {"alice@exemple.fr"};
        letter.envelope = envelope;
        composition.thread = MailComposition::Thread{"t1", MailAction::reply, letter, envelope};
        DraftFields fields = DraftFields::initial(composition);
        fields.note = QString("Ligne de réponse.\n").repeated(200);
        fields.attachments = {OutgoingAttachment{QUuid::createUuid(), "archive.zip", QByteArray(25'000'000, 'z')}};
        // The draft has to be in the store before a view is built, since the view is given the
        // composition and not these fields.
        account.store->drafts().update(composition, fields);
        account.store->drafts().flush(composition.id);
    }
    // Shown once, ahead of the loop, so the cost of a top-level window stays out of the figures.
    auto window = std::make_unique<QWidget>();
    window->resize(568, 400);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    spinUntil([&window] { return window->isVisible(); });
    for (auto _ : state) {
        // The reply keeps one composition, whose id leads to the stored draft; a new message
        // starts from a fresh one each time.
        const MailComposition each = resumedReply ? composition : MailComposition{};
        QElapsedTimer timer;
        timer.start();
        auto* view = new ComposeView(each, *account.store, ComposeView::Presentation::compact, {}, window.get());
        PaintWatch watch;
        // Installed before show(), so the first paint cannot be missed.
        view->installEventFilter(&watch);
        // The window has no layout, so the view must be sized by hand.
        view->setGeometry(window->rect());
        view->show();
        spinUntil([&watch] { return watch.painted; }, 5000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Without this check, a composer that opened without its draft would pass for a fast
        // resumption.
        if (resumedReply && !view->resumingDraft())
            state.SkipWithError("the draft was not resumed");
        view->removeEventFilter(&watch);
        // Deleted and cleaned up after the time is taken, so that one view's removal does not
        // weigh on the next opening.
        delete view;
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpeningTheComposer)->Arg(0)->Arg(1)->ArgName("resumedReply25MB")->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
