#include "store/Drafts.h"

#include "platform/Errors.h"
#include "platform/WakeSignal.h"
#include "support/Async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>

using namespace veltrona;
using namespace std::chrono_literals;

namespace {

MailEnvelope envelope()
{
    MailEnvelope value;
    value.subject = "Réunion de lundi";
    value.messageID = "<m1@exemple.fr>";
    value.references = {"<m0@exemple.fr>", "<m1@exemple.fr>"};
    value.replyAddresses = {"ana@exemple.fr", "bo@exemple.fr"};
    value.toAddresses = QStringList{"moi@exemple.fr"};
    return value;
}

MailComposition newMessage()
{
    return MailComposition{};
}

MailComposition answering(MailAction action)
{
    MailComposition composition;
    Letter letter;
    letter.id = "18c0a";
    letter.sender = "Ana <ana@exemple.fr>";
    letter.text = "Bonjour";
    letter.date = QDateTime(QDate(2024, 3, 1), QTime(9, 0), QTimeZone::utc());
    letter.previewOnly = true;
    letter.sentTo = "moi@exemple.fr";
    letter.envelope = envelope();
    composition.thread = MailComposition::Thread{"t42", action, letter, envelope()};
    return composition;
}

DraftFields typed(const QString& note)
{
    DraftFields fields;
    fields.recipients = "ana@exemple.fr";
    fields.subject = "Bonjour";
    fields.note = note;
    return fields;
}

int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A store on a temporary folder, with its folder read before the test goes on.
struct Fixture {
    QTemporaryDir dir;
    QString root() const { return dir.path() + "/Drafts"; }

    std::unique_ptr<DraftStore> open(const QString& account = "demo", std::chrono::milliseconds delay = 1h)
    {
        auto store = std::make_unique<DraftStore>(account, root(), delay);
        EXPECT_TRUE(test::spinUntil([&] { return store->loaded(); }));
        return store;
    }
    QString file(const QUuid& id, const QString& account = "demo") const
    {
        return root() + "/" + account + "/" + DraftStore::fileName(id);
    }
};

bool settle(DraftStore& store)
{
    return test::spinUntil([&] { return !store.busy(); });
}

// The store's delayed writes still waiting.
int runningWaits(const DraftStore& store)
{
    return static_cast<int>(store.waitingWrites());
}

// A continuous clock the test moves by hand. Sleepers wake when the clock reaches their deadline;
// its state is shared with the sleeping tasks, which may end after the clock object is gone.
class SteppedClock final : public ContinuousClock {
public:
    struct State {
        Instant now = std::chrono::hours(1);
        QList<std::pair<Instant, WakeSignal*>> sleepers;
    };

    Instant now() const override { return state_->now; }
    QCoro::Task<void> sleepUntil(Instant deadline, Cancellation cancellation) const override
    {
        const std::shared_ptr<State> state = state_;
        cancellation.check();
        if (deadline <= state->now)
            co_return;
        WakeSignal wake;
        state->sleepers.push_back({deadline, &wake});
        {
            CancellationHook hook(cancellation, [&wake] { wake.notifyQueued(); });
            co_await wake.wait();
        }
        state->sleepers.removeIf([&wake](const auto& sleeper) { return sleeper.second == &wake; });
        cancellation.check();
    }

    void advance(Duration step) const
    {
        state_->now += step;
        for (const auto& [deadline, wake] : std::as_const(state_->sleepers))
            if (deadline <= state_->now)
                wake->notify();
    }
    // Sleepers whose deadline has come but that have not run on yet.
    bool due() const
    {
        return std::any_of(state_->sleepers.cbegin(), state_->sleepers.cend(),
                           [this](const auto& sleeper) { return sleeper.first <= state_->now; });
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// File format

TEST(DraftFile, WritesTheKeyedTreeWithRealDatesAndData)
{
    SavedDraft draft{answering(MailAction::reply), typed("Merci"), QDateTime(QDate(2024, 5, 2), QTime(8, 30, 15, 250), QTimeZone::utc())};
    draft.fields.cc = "";
    draft.fields.attachments = {OutgoingAttachment{QUuid::createUuid(), "a.bin", QByteArray("\x00\x01\xff", 3)}};

    const keyed::Value tree = keyed::fromPropertyList(draft.propertyList());
    EXPECT_TRUE(draft.propertyList().startsWith("bplist00"));
    EXPECT_TRUE(keyed::isDate(tree.at("updated")));
    const keyed::Value& composition = tree.at("composition");
    EXPECT_EQ(composition.at("id"), draft.id().toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(composition.at("isFeedback"), false);
    const keyed::Value& thread = composition.at("thread");
    EXPECT_EQ(thread.at("id"), "t42");
    EXPECT_TRUE(thread.at("action").at("reply").is_object());
    EXPECT_EQ(thread.at("message"), "18c0a");
    EXPECT_EQ(thread.at("sender"), "Ana <ana@exemple.fr>");
    EXPECT_EQ(thread.at("text"), "Bonjour");
    EXPECT_FALSE(thread.at("envelope").contains("ccAddresses"));
    const keyed::Value& fields = tree.at("fields");
    EXPECT_EQ(fields.at("cc"), "");
    EXPECT_FALSE(fields.contains("bcc"));
    EXPECT_TRUE(keyed::isData(fields.at("attachments").at(0).at("data")));

    // A new message has no thread key at all.
    const SavedDraft fresh{newMessage(), typed("x"), QDateTime::currentDateTimeUtc()};
    EXPECT_FALSE(keyed::fromPropertyList(fresh.propertyList()).at("composition").contains("thread"));

    const SavedDraft back = SavedDraft::fromPropertyList(draft.propertyList());
    EXPECT_EQ(back.id(), draft.id());
    EXPECT_EQ(back.fields, draft.fields);
    EXPECT_EQ(back.updated, draft.updated);
    // Of the answered letter only the kept fields come back.
    ASSERT_TRUE(back.composition.thread);
    const Letter& letter = back.composition.thread->letter;
    EXPECT_EQ(letter.id, "18c0a");
    EXPECT_EQ(letter.sender, "Ana <ana@exemple.fr>");
    EXPECT_EQ(letter.text, "Bonjour");
    EXPECT_EQ(letter.envelope, envelope());
    EXPECT_FALSE(letter.date);
    EXPECT_FALSE(letter.previewOnly);
    EXPECT_FALSE(letter.sentTo);
    EXPECT_EQ(back.composition.thread->envelope, envelope());
    EXPECT_EQ(back.composition.thread->action, MailAction::reply);
}

TEST(DraftFile, ReadsOnlyWhatItWrites)
{
    SavedDraft draft{answering(MailAction::forward), typed("Merci"), QDateTime::currentDateTimeUtc()};
    draft.fields.attachments = {OutgoingAttachment{QUuid::createUuid(), "a.txt", "abc"}};
    const keyed::Value good = draft.toKeyed();

    struct Case {
        const char* label;
        std::function<void(keyed::Value&)> change;
        bool readable;
    } cases[] = {
        {"as written", [](keyed::Value&) {}, true},
        {"unknown keys are ignored", [](keyed::Value& v) { v["extra"] = 1; v["fields"]["other"] = "x"; }, true},
        {"lower-case UUID", [](keyed::Value& v) {
             v["composition"]["id"] = QString::fromStdString(v["composition"]["id"]).toLower().toStdString();
         }, true},
        {"updated missing", [](keyed::Value& v) { v.erase("updated"); }, false},
        {"updated as a number", [](keyed::Value& v) { v["updated"] = 736000000.0; }, false},
        {"fields missing", [](keyed::Value& v) { v.erase("fields"); }, false},
        {"recipients missing", [](keyed::Value& v) { v["fields"].erase("recipients"); }, false},
        {"cc of another kind", [](keyed::Value& v) { v["fields"]["cc"] = true; }, false},
        {"attachments missing", [](keyed::Value& v) { v["fields"].erase("attachments"); }, false},
        {"attachment bytes as base64 text", [](keyed::Value& v) { v["fields"]["attachments"][0]["data"] = "YWJj"; }, false},
        {"attachment without a file name", [](keyed::Value& v) { v["fields"]["attachments"][0].erase("filename"); }, false},
        {"isFeedback missing", [](keyed::Value& v) { v["composition"].erase("isFeedback"); }, false},
        {"id not a UUID", [](keyed::Value& v) { v["composition"]["id"] = "draft-1"; }, false},
        {"action empty", [](keyed::Value& v) { v["composition"]["thread"]["action"] = keyed::Value::object(); }, false},
        {"action with both keys", [](keyed::Value& v) {
             v["composition"]["thread"]["action"]["reply"] = keyed::Value::object();
         }, false},
        {"action with an extra key", [](keyed::Value& v) { v["composition"]["thread"]["action"]["other"] = 1; }, true},
        {"thread text missing", [](keyed::Value& v) { v["composition"]["thread"].erase("text"); }, false},
        {"envelope with a malformed Message-ID", [](keyed::Value& v) {
             v["composition"]["thread"]["envelope"]["messageID"] = "<a@b>\r\nBcc: x@y.z";
         }, false},
    };
    for (const Case& c : cases) {
        keyed::Value tree = good;
        c.change(tree);
        const QByteArray bytes = keyed::toPropertyList(tree);
        if (c.readable)
            EXPECT_NO_THROW(SavedDraft::fromPropertyList(bytes)) << c.label;
        else
            EXPECT_THROW(SavedDraft::fromPropertyList(bytes), DecodingError) << c.label;
    }
    EXPECT_THROW(SavedDraft::fromPropertyList("{\"fields\":{}}"), DecodingError);
    EXPECT_THROW(SavedDraft::fromPropertyList(keyed::toPropertyList(keyed::Value::array())), DecodingError);
}

// A NUL character is text like any other: a reply's subject taken from a hostile letter can hold
// one, and every field keeps its full length through the file, in either spelling the file has
// for text (ASCII, and UTF-16 for anything beyond it).
TEST(DraftFile, TextHoldingNulIsReadBackWhole)
{
    const QString nul(QChar(u'\0'));
    for (const QString& base : {QString("Hello") + nul + "World", QString("Réunion") + nul + "été", nul, nul + nul + "x" + nul}) {
        SavedDraft draft{answering(MailAction::reply), typed(base), QDateTime(QDate(2024, 5, 2), QTime(8, 30), QTimeZone::utc())};
        auto text = [&base](const char* field) { return QString::fromLatin1(field) + base; };
        draft.fields.recipients = text("to");
        draft.fields.cc = text("cc");
        draft.fields.bcc = text("bcc");
        draft.fields.subject = text("subject");
        draft.fields.attachments = {OutgoingAttachment{QUuid::createUuid(), text("file"), QByteArray("\x00a\x00", 3)}};
        MailComposition::Thread& thread = *draft.composition.thread;
        thread.id = text("thread");
        thread.letter.id = text("letter");
        thread.letter.sender = text("sender");
        thread.letter.text = text("body");
        thread.envelope.subject = text("envelope");
        thread.envelope.replyAddresses = {text("reply")};
        thread.envelope.toAddresses = QStringList{text("toAddress")};
        thread.envelope.ccAddresses = QStringList{text("ccAddress")};

        const SavedDraft read = SavedDraft::fromPropertyList(draft.propertyList());
        const std::string label = base.toUtf8().toHex().toStdString();
        EXPECT_EQ(read.fields, draft.fields) << label;
        EXPECT_EQ(read.fields.subject.size(), draft.fields.subject.size()) << label;
        ASSERT_TRUE(read.composition.thread) << label;
        EXPECT_EQ(read.composition.thread->id, thread.id) << label;
        EXPECT_EQ(read.composition.thread->letter.id, thread.letter.id) << label;
        EXPECT_EQ(read.composition.thread->letter.sender, thread.letter.sender) << label;
        EXPECT_EQ(read.composition.thread->letter.text, thread.letter.text) << label;
        EXPECT_EQ(read.composition.thread->envelope, thread.envelope) << label;
    }
}

// ---------------------------------------------------------------------------------------------
// Fields

TEST(DraftFields, InitialFieldsFollowTheThread)
{
    EXPECT_EQ(DraftFields::initial(newMessage()), DraftFields{});
    const DraftFields reply = DraftFields::initial(answering(MailAction::reply));
    EXPECT_EQ(reply.recipients, "ana@exemple.fr, bo@exemple.fr");
    EXPECT_EQ(reply.subject, "Réunion de lundi");
    EXPECT_FALSE(reply.cc);
    EXPECT_FALSE(reply.bcc);
    const DraftFields forward = DraftFields::initial(answering(MailAction::forward));
    EXPECT_EQ(forward.recipients, "");
    EXPECT_EQ(forward.subject, "Réunion de lundi");
}

TEST(DraftFields, ContentIsWhatDiffersFromTheStart)
{
    const MailComposition reply = answering(MailAction::reply);
    const DraftFields start = DraftFields::initial(reply);
    struct Case {
        const char* label;
        std::function<void(DraftFields&)> change;
        bool content;
    } cases[] = {
        {"untouched reply", [](DraftFields&) {}, false},
        {"blank note", [](DraftFields& f) { f.note = "  \n\t "; }, false},
        {"one character", [](DraftFields& f) { f.note = " x\n"; }, true},
        {"shown but empty Cc", [](DraftFields& f) { f.cc = " "; }, false},
        {"Bcc typed", [](DraftFields& f) { f.bcc = "z@exemple.fr"; }, true},
        {"subject emptied", [](DraftFields& f) { f.subject = ""; }, false},
        {"subject padded", [](DraftFields& f) { f.subject = " Réunion de lundi "; }, false},
        {"subject changed", [](DraftFields& f) { f.subject = "Autre"; }, true},
        {"To emptied", [](DraftFields& f) { f.recipients = ""; }, false},
        {"To changed", [](DraftFields& f) { f.recipients = "ana@exemple.fr"; }, true},
        {"attachment", [](DraftFields& f) { f.attachments = {OutgoingAttachment{QUuid::createUuid(), "a", {}}}; }, true},
    };
    for (const Case& c : cases) {
        DraftFields fields = start;
        c.change(fields);
        EXPECT_EQ(fields.hasContent(reply), c.content) << c.label;
    }
    DraftFields typedSubject;
    typedSubject.subject = "Réunion de lundi";
    EXPECT_TRUE(typedSubject.hasContent(newMessage()));
}

TEST(DraftFields, ReplyAllMerge)
{
    const QStringList replying{"ana@exemple.fr"};
    const QStringList to{"ana@exemple.fr", "Bo@exemple.fr", "cy@exemple.fr"};
    const QStringList cc{"dee@exemple.fr", "bo@EXEMPLE.fr"};
    struct Case {
        const char* label;
        QString recipients;
        std::optional<QString> cc;
        std::optional<QString> bcc;
        QString expectedTo;
        std::optional<QString> expectedCc;
        QStringList ccList;
    } cases[] = {
        {"untouched To is replaced", "ana@exemple.fr", std::nullopt, std::nullopt,
         "ana@exemple.fr, Bo@exemple.fr, cy@exemple.fr", "dee@exemple.fr", cc},
        {"typed address stays first", "zed@exemple.fr, CY@exemple.fr", std::nullopt, std::nullopt,
         "zed@exemple.fr, CY@exemple.fr, ana@exemple.fr, Bo@exemple.fr", "dee@exemple.fr", cc},
        {"addresses in Cc or Bcc are not repeated", "ana@exemple.fr", QString("cy@exemple.fr"),
         QString("bo@exemple.fr"), "ana@exemple.fr", "cy@exemple.fr, dee@exemple.fr", cc},
        {"hidden Cc stays hidden when nothing is added", "ana@exemple.fr", std::nullopt, std::nullopt,
         "ana@exemple.fr, Bo@exemple.fr, cy@exemple.fr", std::nullopt, {"bo@exemple.fr"}},
        {"shown empty Cc stays as it is", "ana@exemple.fr", QString(""), std::nullopt,
         "ana@exemple.fr, Bo@exemple.fr, cy@exemple.fr", QString(""), {}},
    };
    for (const Case& c : cases) {
        DraftFields fields;
        fields.recipients = c.recipients;
        fields.cc = c.cc;
        fields.bcc = c.bcc;
        fields.includeRecipients(to, c.ccList, replying);
        EXPECT_EQ(fields.recipients, c.expectedTo) << c.label;
        EXPECT_EQ(fields.cc, c.expectedCc) << c.label;
        EXPECT_EQ(fields.bcc, c.bcc) << c.label;
    }
}

// ---------------------------------------------------------------------------------------------
// Store

TEST(DraftStore, BurstOfEditsGivesOneWriteAfterTheWait)
{
    Fixture f;
    auto store = f.open("demo", 150ms);
    QSignalSpy writes(store.get(), &DraftStore::written);
    const MailComposition composition = newMessage();
    QDateTime beforeLast;
    for (int i = 1; i <= 10; ++i) {
        beforeLast = QDateTime::currentDateTimeUtc();
        store->update(composition, typed(QString("v%1").arg(i)));
    }
    // Nothing is written before the wait is over.
    EXPECT_FALSE(QFile::exists(f.file(composition.id)));
    EXPECT_TRUE(store->isPending(composition.id));
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(f.file(composition.id)); }));
    ASSERT_TRUE(settle(*store));
    // No second write can follow: no wait is left running and nothing is pending.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_FALSE(store->isPending(composition.id));
    EXPECT_EQ(runningWaits(*store), 0);
    store->flushAll();
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(writes.count(), 1);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].fields.note, "v10");
    EXPECT_GE(store->items()[0].updated, beforeLast.addMSecs(-1));
    EXPECT_EQ(SavedDraft::fromPropertyList(contentsOf(f.file(composition.id))).fields.note, "v10");
}

// Someone typing without a pause of half a second: each change restarts the wait, yet the draft
// reaches the disk at least every two seconds, and half a second after the last change.
TEST(DraftStore, SteadyTypingIsWrittenAtLeastEveryLongestWait)
{
    Fixture f;
    const SteppedClock clock;
    auto store = std::make_unique<DraftStore>("demo", f.root(), 500ms, 2000ms, &clock);
    ASSERT_TRUE(test::spinUntil([&] { return store->loaded(); }));
    const ContinuousClock::Instant start = clock.now();
    const MailComposition composition = newMessage();
    QList<std::pair<std::chrono::milliseconds, QString>> writes;
    QObject::connect(store.get(), &DraftStore::written, [&](const QUuid& id) {
        writes.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start),
                          SavedDraft::fromPropertyList(contentsOf(f.file(id))).fields.note});
    });
    auto step = [&](std::chrono::milliseconds by) {
        clock.advance(by);
        ASSERT_TRUE(test::spinUntil([&] { return !clock.due() && !store->busy(); }));
    };

    // One key every tenth of a second for five seconds (the last at 4.9 s), then nothing.
    for (int i = 1; i <= 50; ++i) {
        store->update(composition, typed(QString("v%1").arg(i)));
        step(100ms);
    }
    while (clock.now() - start < 8s)
        step(100ms);

    const QList<std::pair<std::chrono::milliseconds, QString>> expected{{2000ms, "v20"}, {4000ms, "v40"}, {5400ms, "v50"}};
    EXPECT_EQ(writes, expected);
    EXPECT_FALSE(store->isPending(composition.id));
    EXPECT_EQ(runningWaits(*store), 0);
}

// The longest wait is never shorter than the delay: a store asked to wait an hour waits an hour.
TEST(DraftStore, TheLongestWaitIsAtLeastTheDelay)
{
    Fixture f;
    const SteppedClock clock;
    auto store = std::make_unique<DraftStore>("demo", f.root(), 3s, 2s, &clock);
    ASSERT_TRUE(test::spinUntil([&] { return store->loaded(); }));
    const MailComposition composition = newMessage();
    store->update(composition, typed("a"));
    clock.advance(2500ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->isPending(composition.id));
    clock.advance(500ms);
    ASSERT_TRUE(test::spinUntil([&] { return !store->isPending(composition.id) && !store->busy(); }));
    EXPECT_TRUE(QFile::exists(f.file(composition.id)));
}

TEST(DraftStore, EqualFieldsChangeNothingAndNewestComesFirst)
{
    Fixture f;
    auto store = f.open();
    const MailComposition first = newMessage();
    const MailComposition second = newMessage();
    store->update(first, typed("a"));
    store->update(second, typed("b"));
    store->flushAll();
    ASSERT_TRUE(settle(*store));
    const QDateTime stamp = store->items()[1].updated;

    QSignalSpy changes(store.get(), &DraftStore::changed);
    store->update(first, typed("a"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(store->isPending(first.id));
    EXPECT_EQ(store->items()[1].id(), first.id);
    EXPECT_EQ(store->items()[1].updated, stamp);

    store->update(first, typed("a2"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store->items()[0].id(), first.id);
}

TEST(DraftStore, FlushWritesOnceAndOnlyWhatIsPending)
{
    Fixture f;
    auto store = f.open("demo", 200ms);
    QSignalSpy writes(store.get(), &DraftStore::written);
    const MailComposition composition = newMessage();
    store->update(composition, typed("a"));
    store->flush(composition.id);
    EXPECT_FALSE(store->isPending(composition.id));
    ASSERT_TRUE(settle(*store));
    EXPECT_TRUE(QFile::exists(f.file(composition.id)));
    // The sleeping write was called off: no second write follows.
    EXPECT_EQ(runningWaits(*store), 0);
    EXPECT_EQ(writes.count(), 1);

    // Nothing unwritten: the disk is not touched.
    store->flush(composition.id);
    store->flushAll();
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(writes.count(), 1);

    // A feedback message is never kept, and its update removes nothing.
    MailComposition feedback = newMessage();
    feedback.isFeedback = true;
    store->update(feedback, typed("avis"));
    feedback.id = composition.id;
    store->update(feedback, DraftFields{});
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_TRUE(QFile::exists(f.file(composition.id)));
}

// Each change of one draft names that draft and the thread it belongs to, so a view showing
// another draft or another conversation can let it pass.
TEST(DraftStore, AChangeNamesItsDraftAndThread)
{
    Fixture f;
    auto store = f.open();
    const MailComposition message = newMessage();
    const MailComposition reply = answering(MailAction::reply);
    MailComposition feedback = newMessage();
    feedback.isFeedback = true;
    DraftFields replyText = DraftFields::initial(reply);
    replyText.note = "Oui";
    store->update(message, typed("premier"));

    struct Case {
        const char* what;
        std::function<void()> act;
        QList<std::pair<QUuid, QString>> named;  // draftChanged, in order
        int changes;                              // changed, for every listener of the whole store
    };
    const QList<Case> cases = {
        {"a key in a new message", [&] { store->update(message, typed("premier mot")); }, {{message.id, ""}}, 1},
        {"the same fields again", [&] { store->update(message, typed("premier mot")); }, {}, 0},
        {"a key in a reply", [&] { store->update(reply, replyText); }, {{reply.id, "t42"}}, 1},
        {"a reply emptied back to its start", [&] { store->update(reply, DraftFields::initial(reply)); },
         {{reply.id, "t42"}}, 1},
        {"feedback", [&] { store->update(feedback, typed("avis")); }, {}, 0},
        {"a draft thrown away", [&] { store->remove(message.id); }, {{message.id, ""}}, 1},
        {"a draft that is not there", [&] { store->remove(QUuid::createUuid()); }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy named(store.get(), &DraftStore::draftChanged);
        QSignalSpy changes(store.get(), &DraftStore::changed);
        QSignalSpy replaced(store.get(), &DraftStore::itemsReplaced);
        QSignalSpy failures(store.get(), &DraftStore::failureChanged);
        c.act();
        QList<std::pair<QUuid, QString>> got;
        for (const QList<QVariant>& arguments : std::as_const(named))
            got.push_back({arguments[0].toUuid(), arguments[1].toString()});
        EXPECT_EQ(got, c.named);
        EXPECT_EQ(changes.count(), c.changes);
        EXPECT_EQ(replaced.count(), 0);
        EXPECT_EQ(failures.count(), 0);
        ASSERT_TRUE(settle(*store));
    }
}

// Reading the folder replaces the list at once; failures come and go with their own signal, and a
// draft whose deletion failed comes back named.
TEST(DraftStore, FolderReadsAndFailuresHaveTheirOwnSignals)
{
    Fixture f;
    const SavedDraft onDisk{answering(MailAction::forward), typed("lu"), QDateTime::currentDateTimeUtc()};
    writeFile(f.file(onDisk.id()), onDisk.propertyList());
    DraftStore store("demo", f.root(), 1h);
    QSignalSpy replaced(&store, &DraftStore::itemsReplaced);
    QSignalSpy named(&store, &DraftStore::draftChanged);
    ASSERT_TRUE(test::spinUntil([&] { return store.loaded(); }));
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(named.count(), 0);
    ASSERT_EQ(store.items().size(), 1);

    // Something the store cannot delete sits where the file goes.
    QSignalSpy failures(&store, &DraftStore::failureChanged);
    ASSERT_TRUE(QFile::remove(f.file(onDisk.id())));
    QDir().mkpath(f.file(onDisk.id()));
    store.remove(onDisk.id());
    ASSERT_TRUE(settle(store));
    ASSERT_TRUE(store.failure());
    EXPECT_EQ(failures.count(), 1);
    ASSERT_EQ(named.count(), 2);  // gone, then back
    for (const QList<QVariant>& arguments : std::as_const(named)) {
        EXPECT_EQ(arguments[0].toUuid(), onDisk.id());
        EXPECT_EQ(arguments[1].toString(), "t42");
    }

    // The next successful write clears the failure.
    ASSERT_TRUE(QDir(f.file(onDisk.id())).removeRecursively());
    store.update(onDisk.composition, typed("réécrit"));
    store.flush(onDisk.id());
    ASSERT_TRUE(settle(store));
    EXPECT_FALSE(store.failure());
    EXPECT_EQ(failures.count(), 2);
    EXPECT_EQ(replaced.count(), 1);
}

TEST(DraftStore, SendEmptyingAndDiscardDeleteTheFile)
{
    Fixture f;
    auto store = f.open();
    const MailComposition sent = newMessage();
    const MailComposition emptied = answering(MailAction::reply);
    const MailComposition discarded = newMessage();
    store->update(sent, typed("envoyé"));
    DraftFields replyText = DraftFields::initial(emptied);
    replyText.note = "Oui";
    store->update(emptied, replyText);
    store->update(discarded, typed("brouillon"));
    store->flushAll();
    ASSERT_TRUE(settle(*store));
    for (const auto& c : {sent, emptied, discarded})
        EXPECT_TRUE(QFile::exists(f.file(c.id)));

    store->remove(sent.id);                                    // after a send
    store->update(emptied, DraftFields::initial(emptied));     // back to what the reply started with
    store->remove(discarded.id);                               // the writer threw it away
    EXPECT_TRUE(store->items().isEmpty());
    ASSERT_TRUE(settle(*store));
    for (const auto& c : {sent, emptied, discarded})
        EXPECT_FALSE(QFile::exists(f.file(c.id)));
    EXPECT_FALSE(store->failure());

    // Removing what is not there does nothing; a draft whose file is already gone just goes.
    QSignalSpy changes(store.get(), &DraftStore::changed);
    store->remove(QUuid::createUuid());
    EXPECT_EQ(changes.count(), 0);
    const MailComposition unsaved = newMessage();
    store->update(unsaved, typed("x"));
    store->remove(unsaved.id);
    ASSERT_TRUE(settle(*store));
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(store->failure());
    EXPECT_FALSE(store->isPending(unsaved.id));
}

TEST(DraftStore, ANewStoreReadsTheFolderAgain)
{
    Fixture f;
    const MailComposition older = answering(MailAction::reply);
    const MailComposition newer = newMessage();
    DraftFields reply = DraftFields::initial(older);
    reply.note = "Oui";
    reply.bcc = "chef@exemple.fr";
    {
        auto store = f.open("demo", 50ms);
        store->update(older, reply);
        // The newer draft is dated after the older one.
        const QDateTime olderDate = store->items()[0].updated;
        ASSERT_TRUE(test::spinUntil([&] { return QDateTime::currentDateTimeUtc() > olderDate; }));
        store->update(newer, typed("nouveau"));
        // Unwritten changes are lost with the store unless flushed; this one is written by the wait.
        ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(f.file(older.id)) && QFile::exists(f.file(newer.id)); }));
        ASSERT_TRUE(settle(*store));
    }
    auto again = f.open("demo");
    EXPECT_FALSE(again->failure());
    ASSERT_EQ(again->items().size(), 2);
    EXPECT_EQ(again->items()[0].id(), newer.id);
    EXPECT_EQ(again->items()[1].id(), older.id);
    EXPECT_EQ(again->items()[1].fields, reply);
    ASSERT_TRUE(again->items()[1].composition.thread);
    EXPECT_EQ(again->items()[1].composition.thread->letter.id, "18c0a");

    // Another account sees none of them.
    EXPECT_TRUE(f.open(QString(64, 'a'))->items().isEmpty());
}

TEST(DraftStore, UnreadableFilesAreSkippedAndKept)
{
    Fixture f;
    const QString folder = f.root() + "/demo";
    const SavedDraft good{newMessage(), typed("bon"), QDateTime::currentDateTimeUtc()};
    const SavedDraft capitals{newMessage(), typed("majuscules"), QDateTime::currentDateTimeUtc()};
    const QList<std::pair<QString, QByteArray>> files = {
        {folder + "/" + DraftStore::fileName(good.id()), good.propertyList()},
        {folder + "/corrupt.plist", QByteArray("bplist00\x01\x02garbage")},
        {folder + "/notes.txt", QByteArray("pas un brouillon")},
        {folder + "/" + capitals.id().toString(QUuid::WithoutBraces).toUpper() + ".PLIST", capitals.propertyList()},
        {folder + "/json.plist", QByteArray("{\"composition\":{}}")},
    };
    for (const auto& [path, bytes] : files)
        writeFile(path, bytes);

    auto store = f.open("demo");
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].id(), good.id());
    ASSERT_TRUE(store->failure());
    EXPECT_FALSE(store->failure()->isEmpty());
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(contentsOf(path), bytes) << path.toStdString();

    // Writing and deleting the good one leaves the others alone.
    store->remove(good.id());
    ASSERT_TRUE(settle(*store));
    EXPECT_FALSE(store->failure());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST(DraftStore, FilesArePrivate)
{
    Fixture f;
    auto store = f.open(QString(64, 'b'));
    const MailComposition composition = newMessage();
    store->update(composition, typed("secret"));
    store->flush(composition.id);
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(modeOf(f.root() + "/" + QString(64, 'b')), 0700);
    EXPECT_EQ(modeOf(f.root()), 0700);
    EXPECT_EQ(modeOf(f.file(composition.id, QString(64, 'b'))), 0600);
}

TEST(DraftStore, AStoreOfNoAccountTouchesNoFile)
{
    Fixture f;
    // A file lying at the root must survive too: the root is not this store's folder.
    writeFile(f.root() + "/stray.plist", SavedDraft{newMessage(), typed("x"), QDateTime::currentDateTimeUtc()}.propertyList());
    DraftStore store(QString(), f.root(), 10ms);
    EXPECT_TRUE(store.loaded());
    EXPECT_TRUE(store.items().isEmpty());
    const MailComposition kept = newMessage();
    const MailComposition dropped = newMessage();
    store.update(kept, typed("en mémoire"));
    store.update(dropped, typed("jeté"));
    store.flushAll();
    // Nothing is left to write later.
    EXPECT_EQ(runningWaits(store), 0);
    EXPECT_FALSE(store.isPending(kept.id));
    store.remove(dropped.id);
    EXPECT_FALSE(store.busy());
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].id(), kept.id);
    EXPECT_FALSE(store.failure());
    EXPECT_EQ(QDir(f.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"stray.plist"});
}

TEST(DraftStore, AFailedWriteIsRetriedLater)
{
    Fixture f;
    // A file where the drafts folder should be.
    writeFile(f.root(), "bloque");
    auto store = f.open();
    const MailComposition composition = newMessage();
    store->update(composition, typed("à garder"));
    store->flush(composition.id);
    ASSERT_TRUE(settle(*store));
    ASSERT_TRUE(store->failure());
    EXPECT_TRUE(store->isPending(composition.id));
    EXPECT_EQ(store->items().size(), 1);

    ASSERT_TRUE(QFile::remove(f.root()));
    store->flushAll();
    ASSERT_TRUE(settle(*store));
    EXPECT_FALSE(store->failure());
    EXPECT_FALSE(store->isPending(composition.id));
    EXPECT_TRUE(QFile::exists(f.file(composition.id)));
}

TEST(DraftStore, ChangesBeforeTheFolderIsReadWin)
{
    Fixture f;
    const SavedDraft onDisk{newMessage(), typed("ancien"), QDateTime::currentDateTimeUtc().addSecs(-60)};
    const SavedDraft removedEarly{newMessage(), typed("à jeter"), QDateTime::currentDateTimeUtc().addSecs(-30)};
    for (const SavedDraft& draft : {onDisk, removedEarly})
        writeFile(f.file(draft.id()), draft.propertyList());

    DraftStore store("demo", f.root(), 1h);
    // Whatever the timing, edits made right away count over the folder's older copies.
    store.update(onDisk.composition, typed("nouveau"));
    store.remove(removedEarly.id());
    ASSERT_TRUE(test::spinUntil([&] { return store.loaded(); }));
    ASSERT_TRUE(settle(store));
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].fields.note, "nouveau");
    EXPECT_FALSE(QFile::exists(f.file(removedEarly.id())));
}

TEST(DraftStore, LargeDraftRoundTrip)
{
    Fixture f;
    QByteArray bytes(static_cast<qsizetype>(OutgoingAttachment::budget), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) >> 3);
    DraftFields fields = typed("pièce jointe");
    fields.attachments = {OutgoingAttachment{QUuid::createUuid(), "grand.bin", bytes}};
    const MailComposition composition = newMessage();
    {
        auto store = f.open();
        store->update(composition, fields);
        store->flushAll();
        ASSERT_TRUE(test::spinUntil([&] { return !store->busy(); }, 60000));
        ASSERT_FALSE(store->failure());
    }
    auto again = std::make_unique<DraftStore>("demo", f.root());
    ASSERT_TRUE(test::spinUntil([&] { return again->loaded(); }, 60000));
    ASSERT_EQ(again->items().size(), 1);
    EXPECT_EQ(again->items()[0].fields, fields);
}

TEST(DraftStore, AFailedDeletionKeepsTheDraft)
{
    Fixture f;
    auto store = f.open();
    const MailComposition older = newMessage();
    const MailComposition composition = newMessage();
    store->update(older, typed("plus ancien"));
    store->update(composition, typed("gardé"));
    // Something the store cannot delete sits where the file goes.
    QDir().mkpath(f.file(composition.id));
    store->remove(composition.id);
    ASSERT_TRUE(settle(*store));
    ASSERT_TRUE(store->failure());
    ASSERT_EQ(store->items().size(), 2);
    EXPECT_EQ(store->items()[0].id(), composition.id);
    EXPECT_EQ(store->items()[0].fields.note, "gardé");
}

// A store that goes while its folder is read, a draft is written or a file is removed: the work
// ends on its own, what was asked still reaches the disk whole, and nothing resumes into the store.
TEST(DraftStore, GoingWhileFilesAreWorkedOn)
{
    Fixture f;
    const MailComposition composition = newMessage();
    {
        auto store = f.open();
        store->update(composition, typed("première version"));
        store->flush(composition.id);
        ASSERT_TRUE(settle(*store));
    }
    // Reading the folder.
    std::make_unique<DraftStore>("demo", f.root(), 1h).reset();
    // Writing a new version.
    {
        auto store = f.open();
        store->update(composition, typed("seconde version"));
        store->flush(composition.id);
        EXPECT_TRUE(store->busy());
    }
    EXPECT_TRUE(test::spinUntil([&] {
        try {
            return SavedDraft::fromPropertyList(contentsOf(f.file(composition.id))).fields.note == "seconde version";
        } catch (const std::exception&) {
            return false;
        }
    }));
    // Removing it.
    {
        auto store = f.open();
        ASSERT_EQ(store->items().size(), 1);
        store->remove(composition.id);
        EXPECT_TRUE(store->busy());
    }
    EXPECT_TRUE(test::spinUntil([&] { return !QFile::exists(f.file(composition.id)); }));
    EXPECT_TRUE(f.open()->items().isEmpty());
}

// What the end of the program asks: every draft written now, and once the files are done, how
// many could not be. A draft whose write failed is counted, not tried again; one changed while
// the files were written is written too; a store of no account has nothing to write.
TEST(DraftStore, WriteEverythingTellsWhatCouldNotBeWritten)
{
    Fixture f;
    struct Case {
        const char* name;
        bool blocked;       // a file where the drafts folder should be
        bool editDuringWrite;
        qsizetype unwritten;
        int files;
    } cases[] = {
        {"room for them", false, false, 0, 2},
        {"changed while written", false, true, 0, 2},
        {"no room", true, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString account = QString::fromLatin1(c.name).replace(' ', '-');
        if (c.blocked)
            writeFile(f.root() + "/" + account, "bloque");
        auto store = f.open(account);
        const MailComposition first = newMessage();
        const MailComposition second = newMessage();
        store->update(first, typed("un"));
        store->update(second, typed("deux"));
        std::optional<qsizetype> told;
        QObject context;
        store->writeEverything(&context, [&](qsizetype unwritten) { told = unwritten; });
        if (c.editDuringWrite) {
            ASSERT_TRUE(store->busy());
            store->update(first, typed("un, puis plus"));
        }
        ASSERT_TRUE(test::spinUntil([&] { return told.has_value(); }));
        EXPECT_EQ(*told, c.unwritten);
        EXPECT_EQ(store->unwrittenCount(), c.unwritten);
        EXPECT_FALSE(store->busy());
        if (!c.blocked) {
            EXPECT_EQ(QDir(f.root() + "/" + account).entryList({"*.plist"}, QDir::Files).size(), c.files);
            const SavedDraft read = SavedDraft::fromPropertyList(contentsOf(f.file(first.id, account)));
            EXPECT_EQ(read.fields.note, c.editDuringWrite ? "un, puis plus" : "un");
        }
    }

    DraftStore inMemory(QString(), f.root());
    inMemory.update(newMessage(), typed("en mémoire"));
    std::optional<qsizetype> told;
    inMemory.writeEverything(&inMemory, [&](qsizetype unwritten) { told = unwritten; });
    EXPECT_EQ(told, 0);
}

// Two stores on one folder, as two copies of the program on one home would have: a draft changed
// on disk since a store read it is never overwritten or deleted by that store.
TEST(DraftStore, WordsWrittenElsewhereAreNeverLost)
{
    enum class Elsewhere { nothing, otherWords, sameWords, notADraft };
    enum class Here { write, remove };
    struct Case {
        const char* name;
        Elsewhere elsewhere;
        Here here;
        QStringList notes;  // what a store opened afterwards reads, newest first
        int files;          // draft files in the folder afterwards
    } cases[] = {
        {"both write", Elsewhere::otherWords, Here::write, {"mots d’ici", "mots d’ailleurs"}, 2},
        {"both write the same words", Elsewhere::sameWords, Here::write, {"mots d’ailleurs"}, 1},
        {"a file of another kind", Elsewhere::notADraft, Here::write, {"mots d’ici"}, 2},
        {"here sends", Elsewhere::otherWords, Here::remove, {"mots d’ailleurs"}, 1},
        {"here writes, nothing elsewhere", Elsewhere::nothing, Here::write, {"mots d’ici"}, 1},
        {"here sends, nothing elsewhere", Elsewhere::nothing, Here::remove, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const QString folder = f.root() + "/demo";
        const MailComposition composition = newMessage();
        auto elsewhere = f.open();
        elsewhere->update(composition, typed("début"));
        elsewhere->flush(composition.id);
        ASSERT_TRUE(settle(*elsewhere));
        // Written twice by one store: its own writes never count as another's.
        elsewhere->update(composition, typed("début, suite"));
        elsewhere->flush(composition.id);
        ASSERT_TRUE(settle(*elsewhere));
        ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);

        auto here = f.open();
        ASSERT_EQ(here->items().size(), 1);
        const QString hereWords = c.elsewhere == Elsewhere::sameWords ? "mots d’ailleurs" : "mots d’ici";
        switch (c.elsewhere) {
        case Elsewhere::nothing:
            break;
        case Elsewhere::otherWords:
        case Elsewhere::sameWords:
            elsewhere->update(composition, typed("mots d’ailleurs"));
            elsewhere->flush(composition.id);
            ASSERT_TRUE(settle(*elsewhere));
            break;
        case Elsewhere::notADraft:
            writeFile(f.file(composition.id), "pas un brouillon");
            break;
        }
        if (c.here == Here::write) {
            here->update(composition, typed(hereWords));
            here->flush(composition.id);
        } else {
            here->remove(composition.id);
        }
        ASSERT_TRUE(settle(*here));
        EXPECT_FALSE(here->failure());

        // The store's list shows what the folder holds.
        QStringList listed;
        for (const SavedDraft& draft : here->items())
            listed << draft.fields.note;
        EXPECT_EQ(listed, c.notes);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), c.files);
        QStringList read;
        const auto reopened = f.open();
        for (const SavedDraft& draft : reopened->items())
            read << draft.fields.note;
        EXPECT_EQ(read, c.notes);
        if (c.elsewhere == Elsewhere::notADraft) {
            bool found = false;
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                found = found || contentsOf(folder + "/" + name) == "pas un brouillon";
            EXPECT_TRUE(found) << "the other file's bytes were not kept";
        }
        // The draft kept from elsewhere has an identity of its own.
        QSet<QUuid> ids;
        for (const SavedDraft& draft : here->items())
            ids.insert(draft.id());
        EXPECT_EQ(ids.size(), here->items().size());
    }
}
