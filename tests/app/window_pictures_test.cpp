// Not a test: pictures of the window's smaller states to look at, light and dark, compact and side
// peak, made on demand (--gtest_also_run_disabled_tests). Disabled in test runs.
#include "app/WindowFixture.h"
#include "compose/ComposeView.h"
#include "compose/InlineReply.h"
#include "compose/RecipientField.h"
#include "compose/ReplyRecipients.h"
#include "list/ConversationListArea.h"
#include "list/ConversationListView.h"
#include "look/VeltronaAppearance.h"
#include "reading/ReadingPage.h"
#include "reading/ReadingView.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QScreen>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;

namespace {

// Each test brings the window to one state and saves a picture of it for each appearance, and
// mostly for each layout too. File names are built from the state, the layout and the appearance,
// so a new run writes over the pictures of the last one.
class WindowPictures : public WindowTest {
protected:
    QString folder() const
    {
        // The current directory serves only when the variable is not set. mkpath also creates
        // missing parent folders and accepts a folder that is already there.
        const QString path = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
        QDir().mkpath(path);
        return path;
    }
    // The cast gives null while another screen, such as the welcome one, is current, so call this
    // only after waiting for the mailbox.
    MailboxScreen* screen() const { return qobject_cast<MailboxScreen*>(view().currentScreen()); }
};

// The second member goes into the file names. Dark comes last, which is why the tests put light
// back after their loops.
const std::pair<VeltronaAppearance, const char*> appearances[] = {{VeltronaAppearance::light, "light"},
                                                                   {VeltronaAppearance::dark, "dark"}};
const std::pair<MailDisplay, const char*> layouts[] = {{MailDisplay::compact, "compact"},
                                                        {MailDisplay::sidePeak, "side-peak"}};

}  // namespace

TEST_F(WindowPictures, DISABLED_HoveredRows)
{
    // The date is counted from today, so the mails have the same age on whatever day the pictures
    // are made.
    const QDateTime day(QDate::currentDate().addDays(-2), QTime(9, 41));
    // The first two subjects are long, to show how the text ends on a hovered row; the third,
    // "Court", is short for comparison.
    gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).from("Alice Martin <alice@atelier-durand.fr>")
                  .subject("Re: Security review of the contract renewal for the coming year, with the annexes")
                  .text("Bonjour").date(day));
    gmail.add(Mail("m2").thread("t2").labels({"INBOX"}).from("Bruno Lefèvre <bruno@atelier-durand.fr>")
                  .subject("Re: Contract terms and the delivery dates that we agreed on last week in Lyon")
                  .text("Bonjour").date(day.addSecs(-3600)));
    gmail.add(Mail("m3").thread("t3").labels({"INBOX"}).from("Chloé <chloe@exemple.fr>").subject("Court")
                  .text("Bonjour").date(day.addSecs(-7200)));
    // The account has to be stored before open(): with it the window comes up on the mailbox,
    // while the welcome test below stores none and gets the welcome screen.
    auth->stored = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    // Both conditions are needed: the store may not be loading simply because it has not begun,
    // and the count proves that the three threads have arrived.
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && store().conversations().size() == 3; }));
    for (const auto& [layout, layoutName] : layouts) {
        view().setDisplayMode(layout);
        for (const auto& [appearance, name] : appearances) {
            applyAppearance(appearance);
            ConversationListView* list = screen()->listArea()->view();
            // A condition that never holds turns the wait into a fixed pause that lets layout and
            // painting settle; its result is ignored on purpose. The same form is used throughout
            // these tests.
            spinUntil([] { return false; }, 100);
            // rowRect is in the viewport's coordinates, while the event goes to the window, hence
            // the mapping. Row 1 comes first and row 0 last, so that the next pass again begins
            // with a real move of the pointer.
            QTest::mouseMove(window->windowHandle(), list->viewport()->mapTo(window.get(), list->rowRect(1).center()));
            ASSERT_TRUE(spinUntil([&] { return list->hoveredRow() == 1; }));
            spinUntil([] { return false; }, 100);
            window->grab().save(folder() + "/rows-hovered-" + layoutName + "-" + name + ".png");
            QTest::mouseMove(window->windowHandle(), list->viewport()->mapTo(window.get(), list->rowRect(0).center()));
            ASSERT_TRUE(spinUntil([&] { return list->hoveredRow() == 0; }));
            spinUntil([] { return false; }, 100);
            window->grab().save(folder() + "/rows-hovered-first-" + layoutName + "-" + name + ".png");
            // The end of the subject, four times as large.
            const QRect row = list->rowRect(0);
            // The viewport is grabbed rather than the window because the row's rectangle is in its
            // coordinates. Width and height grow by the same factor, so nothing is distorted: a
            // strip of 300 by 40 is saved as 1200 by 160.
            list->viewport()->grab(QRect(row.right() - 300, row.top(), 300, row.height())).toImage()
                .scaled(1200, row.height() * 4).save(folder() + "/rows-hovered-fade-" + layoutName + "-" + name + ".png");
        }
    }
    // The appearance is not tied to this window and the loop ends on dark, so later tests would
    // otherwise start dark.
    applyAppearance(VeltronaAppearance::light);
}

// Works in two parts: the composer is pictured inside the main window, then the inline reply in a
// reading page shown as a window of its own.
TEST_F(WindowPictures, DISABLED_ComposerAndInlineReplyFields)
{
    const QDateTime day(QDate::currentDate().addDays(-2), QTime(9, 41));
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>")
                  .to("moi@exemple.fr").cc("bruno@atelier-durand.fr").subject("Devis de la cuisine")
                  .text("Bonjour,\n\nVoici le devis.\n\nAlice").date(day));
    auth->stored = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && !store().conversations().isEmpty(); }));
    for (const auto& [layout, layoutName] : layouts) {
        view().setDisplayMode(layout);
        for (const auto& [appearance, name] : appearances) {
            applyAppearance(appearance);
            item(MailboxCommands::Item::newMessage)->trigger();
            ComposeView* composer = nullptr;
            // Only a visible composer counts, as one closed in an earlier pass may still be among
            // the window's children.
            ASSERT_TRUE(spinUntil([&] {
                for (ComposeView* shown : window->findChildren<ComposeView*>())
                    if (shown->isVisible())
                        composer = shown;
                return composer != nullptr;
            }));
            // Starting from the composer's own draft means that the fields not set here go back to
            // it unchanged.
            DraftFields draft = composer->draft();
            draft.recipients = QStringLiteral("alice@atelier-durand.fr");
            draft.subject = QStringLiteral("Devis de la cuisine");
            draft.note = QStringLiteral("Bonjour Alice,\n\nMerci pour le devis.");
            composer->edit(draft);
            spinUntil([] { return false; }, 500);
            window->grab().save(folder() + "/composer-" + layoutName + "-" + name + ".png");
            // The fields, four times as large.
            const QRect fields(composer->mapTo(window.get(), QPoint(0, 0)), QSize(composer->width(), 200));
            window->grab(fields).toImage().scaled(fields.size() * 3).save(folder() + "/composer-fields-" + layoutName + "-" + name + ".png");
            // The QPointer turns null if the composer is deleted, so the wait below can ask about
            // it whether closing hides it or destroys it.
            QPointer<ComposeView> closing(composer);
            view().closeComposer();
            // The next pass looks for a visible composer and would take this one if it were still
            // showing.
            ASSERT_TRUE(spinUntil([&] { return !closing || !closing->isVisible(); }));
            spinUntil([] { return false; }, 300);
        }
    }
    // The main window's display mode is not changed in this loop; the layout only decides the flag
    // given to readingPage and the size of the page.
    for (const auto& [layout, layoutName] : layouts) {
        for (const auto& [appearance, name] : appearances) {
            applyAppearance(appearance);
            // This has to come first: the opened conversation is dereferenced two lines below.
            view().openConversation("t1");
            const bool sidePeak = layout == MailDisplay::sidePeak;
            // The page is shown and grabbed apart from the main window, and the unique_ptr deletes
            // it at the end of each pass.
            std::unique_ptr<QWidget> page(view().readingPage(*view().openedConversation(), sidePeak, nullptr));
            page->resize(sidePeak ? QSize(560, 700) : QSize(828, 700));
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            ReadingView* reading = qobject_cast<ReadingPage*>(page.get())->readingView();
            // The inline reply is null at first and turns up while events are processed, so it
            // cannot be read right after the page is shown.
            ASSERT_TRUE(spinUntil([&] { return reading->inlineReply() != nullptr; }));
            InlineReply* reply = reading->inlineReply();
            // The Cc and Bcc fields are revealed by hand so that the picture shows them too.
            reply->header()->revealCopyField(ReplyRecipients::Field::cc);
            reply->header()->revealCopyField(ReplyRecipients::Field::bcc);
            // The pause comes before the scrolling because the new fields make the page taller.
            // Read too early, the scroll bar's maximum would stop short of the end.
            spinUntil([] { return false; }, 300);
            reading->scrollArea()->verticalScrollBar()->setValue(reading->scrollArea()->verticalScrollBar()->maximum());
            spinUntil([] { return false; }, 300);
            page->grab().save(folder() + "/inline-reply-" + layoutName + "-" + name + ".png");
        }
    }
    applyAppearance(VeltronaAppearance::light);
}

// Outside text as the eye meets it: a subject with a direction override in the row and the heading,
// and a sender whose name holds "->" in the letter's header and the reply's "À".
TEST_F(WindowPictures, DISABLED_SubjectsAndNamesAsTheyAre)
{
    const QDateTime day(QDate::currentDate().addDays(-2), QTime(9, 41));
    // U+202E makes the text after it display from right to left: "gpj.exe" then reads as "exe.jpg"
    // where the character is obeyed. The pictures show what the row and the heading make of it.
    gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).from("Dev -> Ops <ops@exemple.fr>").to("moi@exemple.fr")
                  .subject(QString::fromUtf8("Votre facture invoice\u202Egpj.exe")).text("Bonjour 0x1F => 1920x1080").date(day));
    // Here the override stands in the sender's name as well as in the subject, where "txt.exe"
    // would read as "exe.txt".
    gmail.add(Mail("m2").thread("t2").labels({"INBOX"}).from(QString::fromUtf8("Service \u202Eelbatpecca <svc@evil.example>"))
                  .to("moi@exemple.fr").subject(QString::fromUtf8("Relevé \u202Etxt.exe")).text("Bonjour").date(day.addSecs(-60)));
    auth->stored = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && store().conversations().size() == 2; }))
        << store().conversations().size();
    for (const auto& [layout, layoutName] : layouts) {
        view().setDisplayMode(layout);
        for (const auto& [appearance, name] : appearances) {
            applyAppearance(appearance);
            spinUntil([] { return false; }, 300);
            window->grab().save(folder() + "/outside-text-rows-" + layoutName + "-" + name + ".png");
            view().openConversation("t1");
            // A visible reading view is not enough: the picture is also meant to show the reply,
            // which may come later than the view.
            ASSERT_TRUE(spinUntil([&] {
                for (ReadingView* reading : window->findChildren<ReadingView*>())
                    if (reading->isVisible() && reading->inlineReply())
                        return true;
                return false;
            }));
            spinUntil([] { return false; }, 500);
            window->grab().save(folder() + "/outside-text-letter-" + layoutName + "-" + name + ".png");
            // The next pass starts with a picture of the rows, so the conversation must be closed
            // and, after the pause, gone from the window.
            view().closeConversation();
            spinUntil([] { return false; }, 400);
        }
    }
    applyAppearance(VeltronaAppearance::light);
}

TEST_F(WindowPictures, DISABLED_ReadingPageFailedThenLoaded)
{
    openOnALongQuote();
    // A fatal failure inside a helper only leaves the helper; without this check the test would go
    // on with a window that is not ready.
    if (HasFatalFailure())
        return;
    for (const auto& [layout, layoutName] : layouts) {
        view().setDisplayMode(layout);
        for (const auto& [appearance, name] : appearances) {
            applyAppearance(appearance);
            // The failed reading is set up anew in each pass, since the retry below ends with the
            // letter loaded.
            ReadingView* reading = openOnAFailedReading();
            ASSERT_NE(reading, nullptr);
            spinUntil([] { return false; }, 400);
            window->grab().save(folder() + "/reading-failed-" + layoutName + "-" + name + ".png");
            reading->retryButton()->click();
            // The same reading view goes from failed to loaded, so the two pictures of a pass can
            // be compared for anything that moves.
            ASSERT_TRUE(spinUntil([&] { return reading->letterBlocks().size() == 1; }));
            spinUntil([] { return false; }, 400);
            window->grab().save(folder() + "/reading-loaded-" + layoutName + "-" + name + ".png");
            view().closeConversation();
            spinUntil([] { return false; }, 400);
        }
    }
    applyAppearance(VeltronaAppearance::light);
}

TEST_F(WindowPictures, DISABLED_WelcomeBehindTheSignInPanel)
{
    for (const auto& [appearance, name] : appearances) {
        applyAppearance(appearance);
        // The window is opened and closed within each pass, so each appearance starts from a new
        // welcome screen with no panel.
        open();
        ASSERT_TRUE(waitForScreen(Screen::welcome));
        spinUntil([] { return false; }, 300);
        view().selectCredentials();
        ASSERT_TRUE(view().credentialsPanel());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view().credentialsPanel()));
        spinUntil([] { return false; }, 800);
        // The panel is a window of its own and does not appear in window->grab(). Grabbing the
        // screen shows both together, while the next picture shows the welcome screen alone.
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder() + "/welcome-panel-screen-" + name + ".png");
        window->grab().save(folder() + "/welcome-panel-window-" + name + ".png");
        // The same with the panel moved aside: what the panel covers of the welcome screen.
        view().credentialsPanel()->move(700, 600);
        // The window system has to move the panel and uncover what was beneath it before the
        // screen is grabbed, hence a longer pause than for changes inside the window.
        spinUntil([] { return false; }, 800);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder() + "/welcome-panel-moved-" + name + ".png");
        // The panel is dismissed before the window it was opened from is closed.
        view().credentialsPanel()->reject();
        closeWindow();
    }
    applyAppearance(VeltronaAppearance::light);
}
