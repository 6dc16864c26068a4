/*
 * Checks how mail drafts are turned into a property list and back, how their fields are compared
 * and merged, and when the store writes them to disk. The format tests change a draft or its keyed
 * tree, turn it into bytes and read those again, while the field tests call DraftFields directly,
 * with no store or disk. The store tests drive a store with update, flush and remove, then look at
 * its signals, files and pending state. The two about the longest wait move a clock by hand, and
 * must let woken tasks run before they look at the result.
 */
#include "store/Drafts.h"

#include "platform/Errors.h"
#include "platform/WakeSignal.h"
#include "store/DraftFixture.h"
#include "support/Async.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace veltrona;
using namespace veltrona::test;
using namespace std::chrono_literals;

namespace {

// A continuous clock the test moves by hand. Sleepers wake when the clock reaches their deadline;
// its state is shared with the sleeping tasks, which may end after the clock object is gone.
class SteppedClock final : public ContinuousClock {
public:
    struct State {
        // Tests measure from the value they read first or only advance the clock, so the hour
        // itself carries no meaning.
        Instant now = std::chrono::hours(1);
        // Each pointer leads to a WakeSignal inside a suspended sleepUntil and is valid only while
        // that coroutine lives. The pointer also tells apart two sleepers with the same deadline.
        QList<std::pair<Instant, WakeSignal*>> sleepers;
    };

    Instant now() const override { return state_->now; }
    // Suspends until advance() reaches the deadline or the cancellation fires. Both wake the same
    // signal, and the check at the end tells them apart. A deadline equal to the present time
    // counts as reached and does not suspend.
    QCoro::Task<void> sleepUntil(Instant deadline, Cancellation cancellation) const override
    {
        // Held in the coroutine's own frame: after the suspension the clock object may be gone, so
        // everything below goes through this copy and not through state_.
        const std::shared_ptr<State> state = state_;
        // Comes before the deadline test, so a cancellation is noticed even by a sleep that would
        // return at once.
        cancellation.check();
        if (deadline <= state->now)
            co_return;
        WakeSignal wake;
        // Must be in the list before the wait begins, since advance() only finds sleepers that are
        // listed.
        state->sleepers.push_back({deadline, &wake});
        {
            // The hook refers to the local signal, so it has to go first. The inner block ends it
            // as soon as the wait is over, before the entry is taken out and the signal dies.
            CancellationHook hook(cancellation, [&wake] { wake.notifyQueued(); });
            co_await wake.wait();
        }
        // Needed after either kind of wake. An entry left behind would give the next advance() a
        // dangling pointer, and would keep due() true for good once its deadline had come.
        state->sleepers.removeIf([&wake](const auto& sleeper) { return sleeper.second == &wake; });
        // A sleeper woken by the hook may be well short of its deadline; without this second check
        // it would end as if the time had come.
        cancellation.check();
    }

    // Const because only the shared state changes, which lets a test hold a const clock and still
    // move it.
    void advance(Duration step) const
    {
        // Time moves before anyone is woken, so a sleeper that runs on reads the new time.
        // Notified entries stay listed until their coroutine removes them.
        state_->now += step;
        for (const auto& [deadline, wake] : std::as_const(state_->sleepers))
            if (deadline <= state_->now)
                wake->notify();
    }
    // Sleepers whose deadline has come but that have not run on yet.
    bool due() const
    {
        // Being notified is not enough to turn this false: each sleeper whose deadline has come
        // must have resumed and removed its entry. That makes it usable as a sign that the woken
        // tasks have run.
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
    // The 250 ms make the comparison of dates after reading back fail if the file kept whole
    // seconds only.
    SavedDraft draft{answering(MailAction::reply), typed("Merci"), QDateTime(QDate(2024, 5, 2), QTime(8, 30, 15, 250), QTimeZone::utc())};
    // Set but empty, while bcc stays unset. The file has to keep these two states apart: an empty
    // string for cc, no key at all for bcc.
    draft.fields.cc = "";
    // The explicit length matters: the first byte is zero, and without a length the array would be
    // taken as a C string and come out empty.
    draft.fields.attachments = {OutgoingAttachment{QUuid::createUuid(), "a.bin", QByteArray("\x00\x01\xff", 3)}};

    const keyed::Value tree = keyed::fromPropertyList(draft.propertyList());
    // This is the header of a binary property list, so an XML one would fail here.
    EXPECT_TRUE(draft.propertyList().startsWith("bplist00"));
    EXPECT_TRUE(keyed::isDate(tree.at("updated")));
    const keyed::Value& composition = tree.at("composition");
    // The file spells the id in upper case without braces, whereas Qt prints lower case. Reading
    // accepts both, as the next test shows.
    EXPECT_EQ(composition.at("id"), draft.id().toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(composition.at("isFeedback"), false);
    const keyed::Value& thread = composition.at("thread");
    EXPECT_EQ(thread.at("id"), "t42");
    // An action is an object with one key named after it, and that key's value is itself an
    // object.
    EXPECT_TRUE(thread.at("action").at("reply").is_object());
    EXPECT_EQ(thread.at("message"), "18c0a");
    EXPECT_EQ(thread.at("sender"), "Ana <ana@exemple.fr>");
    EXPECT_EQ(thread.at("text"), "Bonjour");
    EXPECT_FALSE(thread.at("envelope").contains("ccAddresses"));
    const keyed::Value& fields = tree.at("fields");
    EXPECT_EQ(fields.at("cc"), "");
    EXPECT_FALSE(fields.contains("bcc"));
    // The bytes must be real data. The reader refuses the same bytes given as base64 text.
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
    // The tree is checked for an envelope under the thread, yet reading must fill two places: this
    // one on the letter and the one on the thread.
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
    // Each case edits a fresh copy of this one tree, so a refusal can only come from that case's
    // change.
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
             // The draft is a forward, so this leaves two known actions side by side and the
             // choice is ambiguous. An unknown key next to the known one, as in the following
             // case, is ignored.
             v["composition"]["thread"]["action"]["reply"] = keyed::Value::object();
         }, false},
        {"action with an extra key", [](keyed::Value& v) { v["composition"]["thread"]["action"]["other"] = 1; }, true},
        {"thread text missing", [](keyed::Value& v) { v["composition"]["thread"].erase("text"); }, false},
        {"envelope with a malformed Message-ID", [](keyed::Value& v) {
             // The line break would start a second header line after the id. The whole draft is
             // refused rather than read with this value in it.
             v["composition"]["thread"]["envelope"]["messageID"] = "<a@b>\r\nBcc: x@y.z";
         }, false},
    };
    for (const Case& c : cases) {
        keyed::Value tree = good;
        c.change(tree);
        // The changed tree goes back to bytes first, so the reader is tested from the file form
        // onwards and not from a ready-made tree.
        const QByteArray bytes = keyed::toPropertyList(tree);
        if (c.readable)
            EXPECT_NO_THROW(SavedDraft::fromPropertyList(bytes)) << c.label;
        else
            EXPECT_THROW(SavedDraft::fromPropertyList(bytes), DecodingError) << c.label;
    }
    // Two failures before any key is looked up: text that is JSON and no property list, then a
    // valid property list whose root is an array. Both must end in the same DecodingError as a bad
    // field.
    EXPECT_THROW(SavedDraft::fromPropertyList("{\"fields\":{}}"), DecodingError);
    EXPECT_THROW(SavedDraft::fromPropertyList(keyed::toPropertyList(keyed::Value::array())), DecodingError);
}

// A NUL character is text like any other: a reply's subject taken from a hostile letter can hold
// one, and every field keeps its full length through the file, in either spelling the file has
// for text (ASCII, and UTF-16 for anything beyond it).
TEST(DraftFile, TextHoldingNulIsReadBackWhole)
{
    // Built from a QChar, which gives a string of length one; a plain "\0" literal would give an
    // empty string.
    const QString nul(QChar(u'\0'));
    // NUL inside ASCII text, inside text that needs UTF-16, alone, and at the start, doubled and
    // at the end. Code that stops at the first NUL would lose something in each.
    for (const QString& base : {QString("Hello") + nul + "World", QString("Réunion") + nul + "été", nul, nul + nul + "x" + nul}) {
        SavedDraft draft{answering(MailAction::reply), typed(base), QDateTime(QDate(2024, 5, 2), QTime(8, 30), QTimeZone::utc())};
        // The prefix differs from field to field, so two fields swapped on the way through the
        // file would also be caught.
        auto text = [&base](const char* field) { return QString::fromLatin1(field) + base; };
        draft.fields.recipients = text("to");
        draft.fields.cc = text("cc");
        draft.fields.bcc = text("bcc");
        draft.fields.subject = text("subject");
        draft.fields.attachments = {OutgoingAttachment{QUuid::createUuid(), text("file"), QByteArray("\x00a\x00", 3)}};
        // A reference into the draft: the edits below are what gets written, and also what the
        // result is compared with.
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
        // In hex, because the NUL characters would not show in a failure message.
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
    // A reply starts with its addresses joined by a comma and a space. Cc and Bcc start unset,
    // which is not the same as empty.
    const DraftFields reply = DraftFields::initial(answering(MailAction::reply));
    EXPECT_EQ(reply.recipients, "ana@exemple.fr, bo@exemple.fr");
    EXPECT_EQ(reply.subject, "Réunion de lundi");
    EXPECT_FALSE(reply.cc);
    EXPECT_FALSE(reply.bcc);
    // A forward keeps the subject but starts with an empty To, as the new recipient is for the
    // user to give.
    const DraftFields forward = DraftFields::initial(answering(MailAction::forward));
    EXPECT_EQ(forward.recipients, "");
    EXPECT_EQ(forward.subject, "Réunion de lundi");
}

TEST(DraftFields, ContentIsWhatDiffersFromTheStart)
{
    const MailComposition reply = answering(MailAction::reply);
    const DraftFields start = DraftFields::initial(reply);
    // Blank text counts as nothing, surrounding spaces are ignored, and emptying a field that was
    // filled at the start is not content. Replacing its text is, and so is an attachment, even one
    // without bytes.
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
    // The same subject a reply starts with, but here set against a new message, whose subject
    // starts empty. It therefore counts as typed.
    DraftFields typedSubject;
    typedSubject.subject = "Réunion de lundi";
    EXPECT_TRUE(typedSubject.hasContent(newMessage()));
}

TEST(DraftFields, ReplyAllMerge)
{
    // What To held when the reply began. If To still equals this, it gives way to the full list;
    // otherwise the typed addresses stay and the missing ones are added behind them.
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
    // In the second case To keeps zed and CY in the order and spelling typed, cy is skipped as
    // already there, and ana and Bo follow. In the third, cy is in Cc and bo in Bcc, so To stays
    // ana and Cc gains dee.
    for (const Case& c : cases) {
        DraftFields fields;
        fields.recipients = c.recipients;
        fields.cc = c.cc;
        fields.bcc = c.bcc;
        fields.includeRecipients(to, c.ccList, replying);
        EXPECT_EQ(fields.recipients, c.expectedTo) << c.label;
        EXPECT_EQ(fields.cc, c.expectedCc) << c.label;
        // Bcc is consulted to avoid repeats but must come out unchanged.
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
    // The loop does not return to the event loop, so the ten edits follow each other with no
    // chance for a timer to run in between.
    for (int i = 1; i <= 10; ++i) {
        beforeLast = QDateTime::currentDateTimeUtc();
        store->update(composition, typed(QString("v%1").arg(i)));
    }
    // Nothing is written before the wait is over.
    EXPECT_FALSE(QFile::exists(f.file(composition.id)));
    EXPECT_TRUE(store->isPending(composition.id));
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(f.file(composition.id)); }));
    // The file can appear before the store has finished its own part of the write, so the signal
    // is counted only after it has settled.
    ASSERT_TRUE(settle(*store));
    // No second write can follow: no wait is left running and nothing is pending.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_FALSE(store->isPending(composition.id));
    EXPECT_EQ(runningWaits(*store), 0);
    // With nothing pending this must not even start work, which is why busy() is checked right
    // after the call.
    store->flushAll();
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(writes.count(), 1);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].fields.note, "v10");
    // The draft has to carry the time of the last edit; one millisecond of tolerance is allowed.
    EXPECT_GE(store->items()[0].updated, beforeLast.addMSecs(-1));
    EXPECT_EQ(SavedDraft::fromPropertyList(contentsOf(f.file(composition.id))).fields.note, "v10");
}

// Someone typing without a pause of half a second: each change restarts the wait, yet the draft
// reaches the disk at least every two seconds, and half a second after the last change.
TEST(DraftStore, SteadyTypingIsWrittenAtLeastEveryLongestWait)
{
    Fixture f;
    // Declared before the store, which is given its address, so that it is destroyed after it.
    const SteppedClock clock;
    auto store = std::make_unique<DraftStore>("demo", f.root(), 500ms, 2000ms, &clock);
    ASSERT_TRUE(test::spinUntil([&] { return store->loaded(); }));
    const ContinuousClock::Instant start = clock.now();
    const MailComposition composition = newMessage();
    QList<std::pair<std::chrono::milliseconds, QString>> writes;
    // The file is read inside the handler, so each entry pairs the clock's time with what the disk
    // held at that very write.
    QObject::connect(store.get(), &DraftStore::written, [&](const QUuid& id) {
        writes.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start),
                          SavedDraft::fromPropertyList(contentsOf(f.file(id))).fields.note});
    });
    // Waits for the woken tasks and any write to finish before time moves again. Otherwise a write
    // could be noted at a later time than the one that caused it.
    auto step = [&](std::chrono::milliseconds by) {
        clock.advance(by);
        ASSERT_TRUE(test::spinUntil([&] { return !clock.due() && !store->busy(); }));
    };

    // One key every tenth of a second for five seconds (the last at 4.9 s), then nothing.
    for (int i = 1; i <= 50; ++i) {
        // Edit number i falls at (i - 1) × 100 ms: v1 at 0, v20 at 1.9 s and v50 at 4.9 s.
        store->update(composition, typed(QString("v%1").arg(i)));
        step(100ms);
    }
    // Runs well past the last expected write, so a surplus one would still be recorded.
    while (clock.now() - start < 8s)
        step(100ms);

    // The first edit at 0 sets a limit of 2.0 s, when v20 is the newest. v21, typed just after
    // that write, starts a new period, which ends at 4.0 s with v40. v41 would allow until 6.0 s,
    // but typing stops at 4.9 s and the half second of quiet ends first, at 5.4 s.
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
    // The longest wait given, 2 s, is shorter than the delay of 3 s, so the delay must win.
    auto store = std::make_unique<DraftStore>("demo", f.root(), 3s, 2s, &clock);
    ASSERT_TRUE(test::spinUntil([&] { return store->loaded(); }));
    const MailComposition composition = newMessage();
    store->update(composition, typed("a"));
    // Past the 2 s but short of the 3 s: a store that took the longest wait as given would have
    // its write due now.
    clock.advance(2500ms);
    // Gives a task that was wrongly woken the chance to run; without it the draft would look
    // pending whatever the store did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(store->isPending(composition.id));
    // Brings the total to exactly 3 s, which the clock counts as reached.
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
    // The second draft was updated last and stands first, so index 1 is the first draft.
    const QDateTime stamp = store->items()[1].updated;

    QSignalSpy changes(store.get(), &DraftStore::changed);
    // The same fields again after saving: no signal, no pending write, and neither the place nor
    // the time stamp moves.
    store->update(first, typed("a"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(store->isPending(first.id));
    EXPECT_EQ(store->items()[1].id(), first.id);
    EXPECT_EQ(store->items()[1].updated, stamp);

    // A real change brings the draft to the front at once, without waiting for its write.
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
    // The draft stops being pending as soon as flush() returns, before the store has settled.
    EXPECT_FALSE(store->isPending(composition.id));
    ASSERT_TRUE(settle(*store));
    EXPECT_TRUE(QFile::exists(f.file(composition.id)));
    // The sleeping write was called off: no second write follows.
    EXPECT_EQ(runningWaits(*store), 0);
    EXPECT_EQ(writes.count(), 1);

    // Nothing unwritten: the disk is not touched.
    store->flush(composition.id);
    // Flushing one draft and flushing all are both tried with nothing left to write.
    store->flushAll();
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(writes.count(), 1);

    // A feedback message is never kept, and its update removes nothing.
    MailComposition feedback = newMessage();
    feedback.isFeedback = true;
    store->update(feedback, typed("avis"));
    // Takes the id of the draft that is kept, so it is the feedback flag alone, and not an unknown
    // id, that must stop this update from touching it.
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
    // Begins with the reply's own starting fields, so the note is the only difference.
    DraftFields replyText = DraftFields::initial(reply);
    replyText.note = "Oui";
    store->update(message, typed("premier"));

    struct Case {
        const char* what;
        std::function<void()> act;
        // Pairs of draft id and thread id; the thread is an empty string for a message that
        // answers nothing.
        QList<std::pair<QUuid, QString>> named;  // draftChanged, in order
        int changes;                              // changed, for every listener of the whole store
    };
    // The cases share one store and build on each other, so their order matters: the second
    // repeats the first, the fourth empties the reply made by the third, and the sixth removes the
    // message edited before.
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
        // New spies for each case, so every count starts at zero.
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
        // Lets this case's work end before the next one sets up its spies, so a late signal is not
        // counted there.
        ASSERT_TRUE(settle(*store));
    }
}
