// The reading page keeps the reader's place: a preview opened from a letter moves nothing, a reply
// sent from the box under the last letter stays in sight with the end of the conversation, and
// Home, End, Page Up and Page Down move the pane wherever the focus is, but in a text field, in
// the letter the reader sees in either layout of the window.
#include "compose/ComposeSendButton.h"
#include "compose/InlineReply.h"
#include "letters/AttachmentPreviewWindow.h"
#include "letters/LetterBodyViews.h"
#include "look/OverlayScrollBar.h"
#include "look/RowActionButton.h"
#include "reading/LetterHeader.h"

#include "app/KeyboardFixture.h"
#include "reading/ReadingPage.h"
#include "ReadingFixture.h"
#include "settings/AccountSettingsSheet.h"
#include "support/WindowKeys.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// A conversation of `letters` long plain letters; the second has a small text attachment.
void addLongThread(GmailMailbox& gmail, const QString& thread, int letters)
{
    QStringList lines;
    for (int line = 0; line < 40; ++line)
        lines << QString("Ligne %1 du message, assez longue pour tenir sa place dans la colonne.").arg(line + 1);
    for (int i = 0; i < letters; ++i) {
        Mail mail(thread + QString("m%1").arg(i));
        mail.thread(thread).labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr")
            .subject("Chantier de la cuisine").text(QString("Message %1\n").arg(i + 1) + lines.join('\n')).date(mailDay(i + 1));
        if (i == 1)
            mail.attach("notes.txt", "text/plain", "Mesures du plan de travail.");
        gmail.add(mail);
    }
}

// Whether `widget` is inside the pane's visible part.
bool inSight(const QScrollArea* area, const QWidget* widget)
{
    const QRect shown(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
    const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return shown.contains(place);
}

}  // namespace

TEST(ReadingPlace, OpeningAnAttachmentPreviewMovesNothing)
{
    StoreFixture f;
    addLongThread(f.gmail, "t1", 3);
    openStore(f, true);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(3));
    ASSERT_TRUE(host.activate());
    AttachmentButton* chip = host.view->letterBlocks()[1]->attachmentButtons().value(0);
    ASSERT_NE(chip, nullptr);
    QScrollArea* area = host.view->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The chip at the bottom of the pane, the next letter below it.
    bar->setValue(chip->mapTo(area->widget(), QPoint(0, chip->height())).y() - area->viewport()->height() + 40);
    ASSERT_TRUE(inSight(area, chip));
    const int place = bar->value();

    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host.view->previewWindow() && host.view->previewWindow()->isVisible(); }));
    host.settle();
    EXPECT_EQ(bar->value(), place);
    host.view->previewWindow()->close();
    ASSERT_TRUE(spinUntil([&] { return !host.view->previewFile() && chip->isEnabled(); }));
    host.settle();
    EXPECT_EQ(bar->value(), place);
}

TEST(ReadingPlace, AReplySentFromTheBoxStaysInSightWithTheEnd)
{
    StoreFixture f;
    addLongThread(f.gmail, "t1", 6);
    openStore(f, true);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(host.waitForLetters(6));
    ASSERT_TRUE(host.activate());
    InlineReply* reply = host.view->inlineReply();
    ASSERT_NE(reply, nullptr);
    QScrollBar* bar = host.view->scrollArea()->verticalScrollBar();
    QTest::mouseClick(reply->editor()->viewport(), Qt::LeftButton);
    QTest::keyClicks(reply->editor(), QStringLiteral("Merci, a jeudi."));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(reply->sendButton()->isEnabled());
    QTest::mouseClick(reply->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host.view->sendNotice().has_value(); }, 20000));
    ASSERT_TRUE(host.waitForLetters(7, 20000));
    spinUntil([&] { return !f.store->isLoading(); });
    host.settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(inSight(host.view->scrollArea(), host.view->letterBlocks().last()->body()))
        << "the pane stands at " << bar->value() << " of " << bar->maximum();

    // Once the reader moves the pane with the bar they see, a later change of height leaves it there.
    auto* shown = host.view->scrollArea()->findChild<OverlayScrollBar*>();
    ASSERT_NE(shown, nullptr);
    shown->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int moved = bar->value();
    ASSERT_LT(moved, bar->maximum());
    host.window.resize(host.window.width(), host.window.height() + 60);
    host.settle();
    EXPECT_EQ(bar->value(), moved);
}

TEST(ReadingPlace, HomeEndAndPageKeysMoveThePaneWhereverTheFocusIs)
{
    StoreFixture f;
    addLongThread(f.gmail, "t1", 4);
    openStore(f, true);
    for (const bool sidePeak : {false, true}) {
        SCOPED_TRACE(sidePeak ? "side peak" : "compact");
        PaneHost host(*f.store, *row(*f.store, "t1"), sidePeak, "t0", "t2");
        ASSERT_TRUE(host.waitForLetters(4));
        ASSERT_TRUE(host.activate());
        QScrollBar* bar = host.view->scrollArea()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), bar->pageStep());
        struct Focus {
            const char* name;
            QWidget* widget;
            bool textField;
        };
        const Focus places[] = {
            {"toolbar button", host.view->nextButton(), false},
            {"attachment chip", host.view->letterBlocks()[1]->attachmentButtons().value(0), false},
            {"reply box", host.view->inlineReply()->editor(), true},
        };
        for (const Focus& place : places) {
            SCOPED_TRACE(place.name);
            ASSERT_NE(place.widget, nullptr);
            bar->setValue(bar->pageStep());
            place.widget->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(place.widget->hasFocus());
            const int start = bar->value();
            struct Step {
                Qt::Key key;
                int paneAt;
            };
            const Step steps[] = {{Qt::Key_End, bar->maximum()},
                                  {Qt::Key_Home, 0},
                                  {Qt::Key_PageDown, bar->pageStep()},
                                  {Qt::Key_PageUp, 0}};
            for (const Step& step : steps) {
                QTest::keyClick(host.window.windowHandle(), step.key);
                EXPECT_EQ(bar->value(), place.textField ? start : step.paneAt) << QKeySequence(step.key).toString().toStdString();
            }
        }
    }
}

// In the real window the paging keys act on the letter the reader sees: in side peak the list
// keeps the focus beside the panel (and a click into the letter changes nothing of that), in
// compact the pushed page has it, also once the layout changed from side peak with the
// conversation open.
TEST(ReadingPlace, ThePagingKeysMoveTheLetterTheReaderSeesInEitherLayout)
{
    KeyboardWindow w;
    addLongThread(w.gmail, "t1", 4);
    w.gmail.add(Mail("m9").thread("t9").labels({"INBOX"}).from("Bruno Petit <bruno@exemple.fr>").to("moi@exemple.fr")
                    .subject("Autre sujet").text("Court.").date(mailDay(0)));
    w.auth->stored = FakeAuthorization::account(w.gmail.address());
    VeltronaSettings().setValue(QLatin1String(InboxView::mailDisplayKey), rawValue(MailDisplay::sidePeak));
    ASSERT_TRUE(w.openMailbox(2));
    w.window->resize(1100, 700);
    KeyboardWindow::settle();
    w.list()->setFocus(Qt::TabFocusReason);
    w.key(Qt::Key_Return);
    ASSERT_EQ(w.view().path(), QStringList{"t1"});
    auto reading = [&](QWidget* page) {
        auto* shown = qobject_cast<ReadingPage*>(page);
        return shown ? shown->readingView() : nullptr;
    };
    ReadingView* panel = reading(w.screen()->sidePeakPage());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(spinUntil([&] { return panel->letterBlocks().size() == 4; }));
    KeyboardWindow::settle(100);
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2 * bar->pageStep());

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<int()> paneAt;
    };
    // Space presses a focused button; anywhere else it pages too.
    const auto walk = [&](QScrollBar* pane, const char* where, bool space = true) {
        SCOPED_TRACE(where);
        const Step steps[] = {
            {Qt::Key_End, Qt::NoModifier, [&] { return pane->maximum(); }},
            {Qt::Key_Home, Qt::NoModifier, [] { return 0; }},
            {Qt::Key_PageDown, Qt::NoModifier, [&] { return pane->pageStep(); }},
            {Qt::Key_PageUp, Qt::NoModifier, [] { return 0; }},
            {Qt::Key_Space, Qt::NoModifier, [&] { return pane->pageStep(); }},
            {Qt::Key_Space, Qt::ShiftModifier, [] { return 0; }},
        };
        for (const Step& step : steps) {
            if (step.key == Qt::Key_Space && !space)
                continue;
            w.key(step.key, step.modifiers);
            EXPECT_EQ(pane->value(), step.paneAt()) << QKeySequence(step.key | step.modifiers).toString().toStdString();
        }
        // Nothing else opened, nothing moved the list's focus row.
        EXPECT_EQ(w.view().path(), QStringList{"t1"});
        EXPECT_EQ(w.list()->currentRow(), 0);
    };

    // Side peak: the list has the focus beside the panel.
    ASSERT_EQ(KeyboardWindow::focus(), w.list());
    walk(bar, "side peak, the list focused");
    // A click into the letter's text.
    PlainLetterText* text = panel->letterBlocks().first()->body()->plainText();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(focusByClick(text));
    walk(bar, "side peak, the letter clicked");

    // The layout changes to compact in the settings, with the conversation open.
    w.view().openSettings();
    ASSERT_TRUE(spinUntil([&] { return w.view().settingsSheet() && w.view().settingsSheet()->isVisible(); }));
    w.view().setDisplayMode(MailDisplay::compact);
    w.key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !w.view().settingsSheet(); }));
    KeyboardWindow::settle(100);
    ReadingView* page = reading(w.screen()->compactPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->letterBlocks().size() == 4; }));
    KeyboardWindow::settle(100);
    // The page's first control has the focus, as when the conversation is opened in compact.
    ASSERT_NE(KeyboardWindow::focus(), nullptr);
    EXPECT_TRUE(page->isAncestorOf(KeyboardWindow::focus())) << KeyboardWindow::focusName().toStdString();
    EXPECT_EQ(KeyboardWindow::focusName(), QStringLiteral("Précédent"));
    walk(page->scrollArea()->verticalScrollBar(), "compact after side peak", false);
    PlainLetterText* compactText = page->letterBlocks().first()->body()->plainText();
    ASSERT_NE(compactText, nullptr);
    ASSERT_TRUE(focusByClick(compactText));
    walk(page->scrollArea()->verticalScrollBar(), "compact, the letter clicked");
}
