// The store's folder: reading it, failures that come and go, files removed, kept or written
// elsewhere, their privacy, a store of no account, and everything written at the end.
#include "store/Drafts.h"

#include "store/DraftFixture.h"
#include "support/Async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>

using namespace veltrona;
using namespace veltrona::test;
using namespace std::chrono_literals;

namespace {

int modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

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
    enum class Here { write, remove, removeThenEditKept };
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
        // The draft kept is this store's own then: editing it writes over it, no second copy.
        {"here sends, then edits the draft kept", Elsewhere::otherWords, Here::removeThenEditKept,
         {"mots d’ailleurs, repris"}, 1},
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
        if (c.here == Here::removeThenEditKept) {
            ASSERT_EQ(here->items().size(), 1);
            const MailComposition kept = here->items().first().composition;
            here->update(kept, typed("mots d’ailleurs, repris"));
            here->flush(kept.id);
            ASSERT_TRUE(settle(*here));
        }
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
