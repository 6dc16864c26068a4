// The HTML letter view as assistive technology finds it: a document holding the letter's
// readable text and its links, worked out off the GUI thread, for as long as the view lives.
#include "app/LetterViewFixture.h"
#include "letters/HTMLLetterView.h"
#include "model/MailHTML.h"
#include "support/Async.h"

#include <QAccessible>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace veltrona;
using namespace veltrona::test;

TEST(LetterAccessibility, TheViewIsADocumentWithTheLettersTextAndLinksWhileItLives)
{
    const std::optional<MailHTML> mail =
        MailHTML::make("<body><p>Voir le <a href=\"https://exemple.fr/plan\">plan</a>.</p><p>Fin</p></body>");
    ASSERT_TRUE(mail);
    // Never shown: the text does not wait for the web engine.
    auto view = std::make_unique<HTMLLetterView>(*mail, [](const QUrl&) { return true; });

    QAccessibleInterface* document = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->role(), QAccessible::Document);
    QAccessibleTextInterface* text = document->textInterface();
    ASSERT_TRUE(text);
    ASSERT_TRUE(spinUntil([&] { return text->characterCount() > 0; }, 30000));
    EXPECT_EQ(text->text(0, -1), QStringLiteral("Voir le plan.\nFin"));
    EXPECT_EQ(text->text(8, 12), QStringLiteral("plan"));
    EXPECT_EQ(text->text(14, 99), QStringLiteral("Fin"));

    ASSERT_EQ(document->childCount(), 1);
    QAccessibleInterface* link = document->child(0);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("plan"));
    EXPECT_EQ(link->text(QAccessible::Description), QStringLiteral("https://exemple.fr/plan"));
    EXPECT_EQ(link->parent(), document);
    EXPECT_EQ(document->indexOfChild(link), 0);

    // The links go with the view: nothing is left for assistive technology to reach.
    const QAccessible::Id linkID = QAccessible::uniqueId(link);
    view.reset();
    EXPECT_EQ(QAccessible::accessibleInterface(linkID), nullptr);
}

// A ring shows around the letter while its page has the focus, whether a key or a click put it
// there (the page draws none of its own on a letter without links), and goes with the focus.
TEST(LetterAccessibility, ARingShowsAroundTheLetterWhileItsPageHasTheFocus)
{
    PaneWindow window;
    auto* field = window.add(new QLineEdit);
    auto* view = window.add(new HTMLLetterView(letterPage("<p>Tout va bien cette nuit.</p>")));
    ASSERT_TRUE(window.show());
    window.area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.area));
    ASSERT_TRUE(waitForHeight(*view));
    QWidget* surface = view->webView()->focusProxy();
    ASSERT_TRUE(surface);
    QWindow* keys = window.area.windowHandle();

    field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    EXPECT_FALSE(view->focusRing()->isVisible());
    QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return surface->hasFocus(); }, 10000));
    EXPECT_TRUE(view->focusRing()->isVisible());
    EXPECT_EQ(view->focusRing()->geometry(), view->rect());

    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    EXPECT_FALSE(view->focusRing()->isVisible());
    clickInPage(view->webView(), QPoint(view->webView()->width() / 2, 10));
    ASSERT_TRUE(spinUntil([&] { return surface->hasFocus(); }, 10000));
    EXPECT_TRUE(view->focusRing()->isVisible());
}
