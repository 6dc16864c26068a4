/*
 * Drives the composer's attachment import from the button, through the real file panel or straight
 * through importFiles, and reads the outcome from the view's draft, its row list and the alert.
 * SetUp builds a new view over an open store for each test. An import ends later than the call
 * that starts it, so the tests spin the event loop until the draft, the importing flag or the
 * alert shows the result. The last test skips importing and puts files into the draft with edit,
 * since only the height of the list matters there.
 */
#include "ComposeFixture.h"

#include "compose/ComposeAttachments.h"
#include "compose/ComposeView.h"
#include "model/OutgoingAttachment.h"

#include <QFileDialog>
#include <QMessageBox>

using namespace veltrona;
using namespace veltrona::test;

class AttachmentsTest : public ComposeTest {
protected:
    ComposeView* view = nullptr;

    // The store has to be open first, because the view's constructor is handed *store.
    void SetUp() override
    {
        openStore();
        view = new ComposeView(MailComposition{}, *store, ComposeView::Presentation::compact, {});
        host(view);
    }

    // Picks files through the real file panel.
    void pick(const QStringList& paths)
    {
        QTest::mouseClick(view->attachmentButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([this] { return view->attachmentButton()->filePanel() != nullptr; }));
        QFileDialog* panel = view->attachmentButton()->filePanel();
        EXPECT_TRUE(view->importingAttachments());
        // Only bare file names are selected below, so the directory is set first and the paths
        // must all lie in the folder of the first one.
        panel->setDirectory(QFileInfo(paths.front()).path());
        QStringList names;
        for (const QString& path : paths)
            names << '"' + QFileInfo(path).fileName() + '"';
        // Several names go in quoted and separated by spaces, the form QFileDialog splits into
        // separate files; a single name goes in as it is.
        panel->selectFile(paths.size() == 1 ? QFileInfo(paths.front()).fileName() : names.join(' '));
        // accept() is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(panel, "accept");
    }

    // Returns null when no alert appears in time, so callers check the pointer before reading it.
    QMessageBox* awaitAlert()
    {
        spinUntil([this] { return view->attachmentButton()->alert() != nullptr; });
        return view->attachmentButton()->alert();
    }
};

// The limit applies to the sum of a choice: 24,999,999 + 1 = 25,000,000 passes, while 10 +
// 24,999,991 = 25,000,001 is refused and the 10-byte file is dropped with it.
TEST_F(AttachmentsTest, TheBudgetIsTwentyFiveMillionBytesExactly)
{
    struct Case {
        const char* label;
        QList<qint64> sizes;
        bool accepted;
    } cases[] = {
        {"exactly 25,000,000 bytes", {25'000'000}, true},
        {"one byte more", {25'000'001}, false},
        {"two files reaching the budget together", {24'999'999, 1}, true},
        {"a failure on the last file drops the whole choice", {10, 24'999'991}, false},
        {"a zero-byte file", {0}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Empties the draft, so that files accepted in the previous case do not add to this one's
        // count.
        view->edit(DraftFields{});
        QStringList paths;
        // Files of one case share a folder, as pick() needs, and the case number keeps equal names
        // in different cases apart.
        for (qint64 size : c.sizes)
            paths << sizedFile(QString("case%1/file%2.bin").arg(n).arg(paths.size()), size);
        ++n;
        pick(paths);
        // The flag drops after a refusal as well as after a success, so one wait serves both
        // branches.
        ASSERT_TRUE(spinUntil([this] { return !view->importingAttachments(); }, 20000));
        if (c.accepted) {
            ASSERT_EQ(view->draft().attachments.size(), c.sizes.size());
            for (qsizetype i = 0; i < c.sizes.size(); ++i)
                EXPECT_EQ(view->draft().attachments[i].data.size(), c.sizes[i]);
            EXPECT_EQ(view->attachmentButton()->alert(), nullptr);
        } else {
            EXPECT_TRUE(view->draft().attachments.isEmpty());
            QMessageBox* alert = awaitAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->text(), "Impossible d’ajouter les pièces jointes");
            EXPECT_EQ(alert->informativeText(), "La taille totale des pièces jointes dépasse 25 Mo.");
            alert->reject();
            // The alert must be gone before the next case, which may expect that there is none.
            spinUntil([this] { return view->attachmentButton()->alert() == nullptr; });
        }
    }
}

TEST_F(AttachmentsTest, CancellingThePanelChangesNothing)
{
    QTest::mouseClick(view->attachmentButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return view->attachmentButton()->filePanel() != nullptr; }));
    EXPECT_TRUE(view->importingAttachments());
    EXPECT_FALSE(view->canSend());
    view->attachmentButton()->filePanel()->reject();
    // Checked without spinning: rejecting the panel has to clear the flag before the call returns.
    EXPECT_FALSE(view->importingAttachments());
    EXPECT_TRUE(view->draft().attachments.isEmpty());
    EXPECT_EQ(view->attachmentButton()->alert(), nullptr);
}

TEST_F(AttachmentsTest, AnUnreadableFileIsNamedInTheAlert)
{
    // A folder has a path but cannot be read as a file. The alert is expected to show its last
    // path component, not the whole path.
    const QString folder = dir.path() + "/files/dossier";
    QDir().mkpath(folder);
    view->attachmentButton()->importFiles({QUrl::fromLocalFile(folder)});
    QMessageBox* alert = awaitAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "Impossible de lire le fichier « dossier ».");
}

TEST_F(AttachmentsTest, TheSameFileTwiceGivesTwoRowsAndRemovingOneKeepsTheOther)
{
    const QString path = writeFile("note.txt", "bonjour");
    view->attachmentButton()->importFiles({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    ASSERT_TRUE(spinUntil([this] { return view->draft().attachments.size() == 2; }));
    EXPECT_NE(view->draft().attachments[0].id, view->draft().attachments[1].id);
    EXPECT_EQ(view->attachmentList()->fileNames(), (QStringList{"note.txt", "note.txt"}));
    // Both rows have the same name, so only the id can tell which attachment is left after the
    // first row's button is clicked.
    const QUuid second = view->draft().attachments[1].id;
    QTest::mouseClick(view->attachmentList()->removeButtons().at(0), Qt::LeftButton);
    ASSERT_EQ(view->draft().attachments.size(), 1);
    EXPECT_EQ(view->draft().attachments[0].id, second);
    // Removing a row is a change of the draft like typing, so it has to schedule a save.
    EXPECT_TRUE(store->drafts().isPending(view->composition().id));
}

TEST_F(AttachmentsTest, ManyRowsStopGrowingAndScroll)
{
    QList<OutgoingAttachment> files;
    for (int i = 0; i < 2; ++i)
        files << OutgoingAttachment{QUuid::createUuid(), QString("f%1.txt").arg(i), "x"};
    view->edit(DraftFields{{}, {}, {}, {}, {}, files});
    // Two rows must stay under the maximum, otherwise the check with twelve rows would pass
    // without any growth.
    const int few = view->attachmentList()->height();
    EXPECT_LT(few, ComposeAttachmentList::maximumHeight);
    for (int i = 2; i < 12; ++i)
        files << OutgoingAttachment{QUuid::createUuid(), QString("f%1.txt").arg(i), "x"};
    view->edit(DraftFields{{}, {}, {}, {}, {}, files});
    EXPECT_EQ(view->attachmentList()->height(), ComposeAttachmentList::maximumHeight);
}
