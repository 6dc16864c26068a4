// Quitting writes the drafts first. When one cannot be written (a full disk, a folder that cannot
// be made), the window says so and stays until the user chooses: staying keeps the text in the
// window, and the next Quit writes it once there is room; leaving ends without it.
#include "WindowFixture.h"

#include "compose/ComposeView.h"
#include "compose/RecipientField.h"
#include "store/Drafts.h"
#include "support/WindowKeys.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

using namespace veltrona;
using namespace veltrona::test;

namespace {

using Screen = InboxView::RootScreen;
using Item = MailboxCommands::Item;

class QuitWithDrafts : public WindowTest {
protected:
    QuitWithDrafts()
    {
        // Closing the test's window must not end the test program's event loop.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    ~QuitWithDrafts() override { QApplication::setQuitOnLastWindowClosed(true); }

    // The demo mailbox with a new message whose text is typed but not written yet. With
    // `blocked`, a file stands where the drafts folder should be: nothing can be written there.
    ComposeView* typeDraft(bool blocked, const QString& text)
    {
        ComposeView* composer = openComposer(blocked);
        if (!composer)
            return nullptr;
        typeInto(composer->messageEditor(), text);
        return composer;
    }

    // The demo mailbox with a new message opened by Ctrl+N.
    ComposeView* openComposer(bool blocked)
    {
        open();
        EXPECT_TRUE(waitForScreen(Screen::welcome));
        item(Item::showDemo)->trigger();
        EXPECT_TRUE(waitForScreen(Screen::mailbox));
        if (blocked) {
            QDir().mkpath(QFileInfo(folder()).path());
            QFile file(folder());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        pressKey(&view(), Qt::Key_N, Qt::ControlModifier);
        ComposeView* composer = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (composer = window->findChild<ComposeView*>()) != nullptr; }));
        return composer;
    }

    QString folder() const { return store().drafts().directory(); }

    QMessageBox* alertShown() const
    {
        QMessageBox* alert = nullptr;
        spinUntil([&] { return (alert = view().unwrittenDraftsAlert()) && alert->isVisible(); });
        return alert;
    }

    static QAbstractButton* button(QMessageBox* alert, const QString& text)
    {
        for (QAbstractButton* candidate : alert->buttons())
            if (candidate->text() == text)
                return candidate;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    QStringList draftFiles() const { return QDir(folder()).entryList({"*.plist"}, QDir::Files); }
};

}  // namespace

TEST_F(QuitWithDrafts, ADraftThatCanBeWrittenIsWrittenAndTheWindowCloses)
{
    ComposeView* composer = typeDraft(false, "Dernier mot");
    ASSERT_TRUE(composer);
    EXPECT_TRUE(draftFiles().isEmpty()) << "written before the quit";
    pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(view().unwrittenDraftsAlert());
    ASSERT_EQ(draftFiles().size(), 1);
    EXPECT_EQ(store().drafts().items().value(0).fields.note, "Dernier mot");
}

TEST_F(QuitWithDrafts, ADraftThatCannotBeWrittenIsSaidAndTheUserMayStay)
{
    ComposeView* composer = typeDraft(true, "Dernier mot");
    ASSERT_TRUE(composer);
    pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* alert = alertShown();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(alert->text(), "Le brouillon n’a pas pu être enregistré.");
    ASSERT_TRUE(store().drafts().failure());
    EXPECT_TRUE(alert->informativeText().startsWith(*store().drafts().failure())) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains("ses dernières modifications seront perdues"));
    saveScreenshot("quit-unwritten-draft");
    alert->grab().save(QDir::currentPath() + "/screenshots/quit-unwritten-draft-alert.png");

    // Return is "Rester": the alert goes, the window and the text stay.
    QApplication::setActiveWindow(alert);
    pressKey(alert, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !view().unwrittenDraftsAlert(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(composer->messageEditor()->toPlainText(), "Dernier mot");

    // Once there is room, the next Quit writes the draft and ends.
    ASSERT_TRUE(QFile::remove(folder()));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }));
    pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }))
        << "alert: " << bool(view().unwrittenDraftsAlert()) << ", failure: "
        << store().drafts().failure().value_or(QString()).toStdString();
    EXPECT_FALSE(view().unwrittenDraftsAlert());
    EXPECT_EQ(draftFiles().size(), 1);
}

TEST_F(QuitWithDrafts, TheUserMayLeaveWithoutTheDraft)
{
    ComposeView* composer = typeDraft(true, "Tant pis");
    ASSERT_TRUE(composer);
    pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* alert = alertShown();
    ASSERT_TRUE(alert);
    // Quit again while it is shown: still one alert.
    pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(view().findChildren<QMessageBox*>().size(), 1);
    QAbstractButton* leave = button(alert, "Quitter quand même");
    ASSERT_TRUE(leave);
    QTest::mouseClick(leave, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(QFileInfo(folder()).isFile());
}

// Back from the alert, the field the user was typing in has its text, caret and selection as they
// were: the next word goes where the caret was instead of replacing the whole line, and once
// there is room again that is what the draft on disk holds.
TEST_F(QuitWithDrafts, BackFromTheAlertTheNextWordGoesOnWhereTheCaretWas)
{
    struct Case {
        const char* label;
        // The field, reached from the recipients (where Ctrl+N leaves the focus) by `tabs` Tabs.
        int tabs;
        std::function<QLineEdit*(ComposeView*)> field;
        QString typed;
        QString next;
        std::function<QString(const DraftFields&)> written;
    } cases[] = {
        {"Objet", 1, [](ComposeView* c) { return c->subjectField(); }, "Compte rendu de la reunion annuelle",
         " mardi", [](const DraftFields& f) { return f.subject; }},
        {"À", 0, [](ComposeView* c) -> QLineEdit* { return c->recipientField()->findChild<RecipientEditor*>(); },
         "alice@exemple.fr, bruno", "@exemple.fr", [](const DraftFields& f) { return f.recipients; }},
    };
    const QString root = dir.path() + "/drafts";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(root).removeRecursively();
        ComposeView* composer = openComposer(true);
        ASSERT_TRUE(composer);
        QLineEdit* field = c.field(composer);
        ASSERT_TRUE(field);
        for (int i = 0; i < c.tabs; ++i)
            pressKey(&view(), Qt::Key_Tab);
        ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
        typeText(field, c.typed);
        const QString before = field->text();
        ASSERT_EQ(before, c.typed);
        ASSERT_FALSE(field->hasSelectedText());

        pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
        QMessageBox* alert = alertShown();
        ASSERT_TRUE(alert);
        QApplication::setActiveWindow(alert);
        pressKey(alert, Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !view().unwrittenDraftsAlert(); }));
        // The desktop gives the window the keyboard back.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow() && field->hasFocus(); }));
        spinUntil([] { return false; }, 100);
        EXPECT_FALSE(field->hasSelectedText()) << field->selectedText().toStdString();
        EXPECT_EQ(field->cursorPosition(), before.size());
        typeText(field, c.next);
        EXPECT_EQ(field->text().toStdString(), (before + c.next).toStdString());

        // Room again: the next Quit writes the draft, with every word.
        const QUuid id = composer->composition().id;
        ASSERT_TRUE(QFile::remove(folder()));
        pressKey(&view(), Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
        closeWindow();
        DraftStore onDisk(QStringLiteral("demo"), root, std::chrono::hours(1));
        ASSERT_TRUE(spinUntil([&] { return onDisk.loaded(); }));
        const auto found = std::find_if(onDisk.items().begin(), onDisk.items().end(),
                                        [&](const SavedDraft& draft) { return draft.id() == id; });
        ASSERT_NE(found, onDisk.items().end());
        EXPECT_EQ(c.written(found->fields).toStdString(), (before + c.next).toStdString());
    }
}
