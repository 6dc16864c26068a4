/*
 * Checks the welcome screen as a shown window: its texts, its idle and connecting states, its
 * notice, its keys, the look of its connect button and what accessibility tools read from it. Each
 * test gets a new 720 by 560 view that is already exposed and active, changes it through
 * setConnecting, setNotice or input events, then reads the child widgets back. Requests to connect
 * or cancel are observed as signals counted by a QSignalSpy. Appearance and reduced motion are set
 * outside the view, so the fixture puts them back after each test.
 */
#include "look/VeltronaAppearance.h"
#include "look/VeltronaIcon.h"
#include "welcome/GmailWelcomeView.h"
#include "welcome/WelcomeLetters.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

class WelcomeScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_.resize(720, 560);
        view_.show();
        // The visibility and geometry checks need a window that is really on screen. If it does
        // not get there in 5 seconds, the fatal failure makes gtest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_, 5000));
        activate();
    }
    void TearDown() override
    {
        // Both settings are made through free functions and would outlast the view. GoogleTest
        // runs TearDown even after a failed ASSERT in the body, so the next test still starts from
        // light and no override.
        setReduceMotionOverride(std::nullopt);
        applyAppearance(VeltronaAppearance::light);
    }

    // Test programs share one X display and may take the focus from each other at any time: the
    // window is made Qt's active window right before each key, with no event processing between.
    void activate()
    {
        QApplication::setActiveWindow(&view_);
        ASSERT_TRUE(view_.isActiveWindow());
    }

    // GoogleTest builds a new fixture object for each test, so no notice or connecting state
    // carries over from one test to the next.
    GmailWelcomeView view_;
};

}  // namespace

TEST_F(WelcomeScreen, ShowsTheGreetingAndTheConnectButtonOnly)
{
    EXPECT_EQ(view_.titleLabel()->text(), QStringLiteral("Bienvenue dans Veltrona"));
    EXPECT_TRUE(view_.subtitleLabel()->text().contains(
        QStringLiteral("Une application email minimaliste, pour se concentrer sur le principal.")));
    EXPECT_TRUE(view_.connectButton()->isVisible());
    EXPECT_EQ(view_.connectButton()->text(), QStringLiteral("Connecter son compte Gmail"));
    EXPECT_FALSE(view_.cancelButton()->isVisible());
    EXPECT_FALSE(view_.spinner()->isVisible());
    EXPECT_FALSE(view_.noticeLabel()->isVisible());
    EXPECT_TRUE(view_.letters()->isVisible());
    // The letters sit above the title, which sits above the button.
    EXPECT_LT(view_.letters()->geometry().bottom(), view_.titleLabel()->geometry().top());
    // mapTo gives the button's top in the view's own coordinates, whatever widget holds the
    // button.
    EXPECT_LT(view_.subtitleLabel()->geometry().bottom(), view_.connectButton()->mapTo(&view_, QPoint(0, 0)).y());
    EXPECT_LE(view_.subtitleLabel()->width(), 270);
}

TEST_F(WelcomeScreen, ReturnConnectsAndEscapeCancelsOnlyInTheirState)
{
    QSignalSpy connects(&view_, &GmailWelcomeView::connectRequested);
    QSignalSpy cancels(&view_, &GmailWelcomeView::cancelRequested);
    // The counts are running totals, since the spies are not cleared between steps. Return then
    // Enter give 1 and 2 connects, Escape while idle adds nothing, Escape while connecting gives
    // the first cancel, Return there adds nothing, and Return back in idle gives the third
    // connect.
    struct Step {
        bool connecting;
        Qt::Key key;
        int connects;
        int cancels;
    } steps[] = {
        {false, Qt::Key_Return, 1, 0}, {false, Qt::Key_Enter, 2, 0},  {false, Qt::Key_Escape, 2, 0},
        {true, Qt::Key_Escape, 2, 1},  {true, Qt::Key_Return, 2, 1},  {false, Qt::Key_Return, 3, 1},
    };
    for (const Step& step : steps) {
        // The state is set by hand for each step, so no step depends on what the previous key did
        // to the view.
        view_.setConnecting(step.connecting);
        activate();
        QTest::keyClick(&view_, step.key);
        EXPECT_EQ(connects.count(), step.connects) << step.connecting << " key " << step.key;
        EXPECT_EQ(cancels.count(), step.cancels) << step.connecting << " key " << step.key;
    }
}

// A refusal from the browser can come while the sign-in still waits for a code: the notice shows
// under whichever button is there.
TEST_F(WelcomeScreen, TheNoticeShowsUnderEitherButton)
{
    const QString notice = QStringLiteral("La connexion a échoué : le navigateur n’a pas répondu.");
    // The optional tells "no notice" from an empty one: nullopt hides the label, while the last
    // case, an empty QString, still shows it.
    struct Case {
        bool connecting;
        std::optional<QString> notice;
        bool noticeShown;
        bool spinnerShown;
    } cases[] = {
        {false, std::nullopt, false, false},
        {false, notice, true, false},
        {true, notice, true, true},
        {true, std::nullopt, false, true},
        {false, QString(), true, false},
    };
    // All cases run on the same view, so their order also checks the changes between states, such
    // as the notice going away while the view stays connecting.
    for (const Case& c : cases) {
        view_.setConnecting(c.connecting);
        view_.setNotice(c.notice);
        const std::string name = std::string(c.connecting ? "connecting" : "idle") + (c.notice ? " with notice" : "");
        EXPECT_EQ(view_.noticeLabel()->isVisible(), c.noticeShown) << name;
        EXPECT_EQ(view_.spinner()->isVisible(), c.spinnerShown) << name;
        EXPECT_EQ(view_.cancelButton()->isVisible(), c.connecting) << name;
        EXPECT_EQ(view_.connectButton()->isVisible(), !c.connecting) << name;
        if (c.noticeShown) {
            // Dereferencing is fine here because the cases that expect a notice are those that
            // hold one.
            EXPECT_EQ(view_.noticeLabel()->text(), *c.notice) << name;
        }
    }
    // The last case left the view idle, so both widgets are hidden by now; their text and
    // accessible name can be read all the same.
    EXPECT_EQ(view_.cancelButton()->text(), QStringLiteral("Annuler l’autorisation"));
    EXPECT_EQ(view_.spinner()->accessibleName(), QStringLiteral("Connexion en cours"));
}

TEST_F(WelcomeScreen, ALongNoticeWrapsWithin400PointsAndCanBeSelected)
{
    QString notice;
    // Twelve times 44 characters makes 528, far more than one line of 400 points can hold.
    for (int i = 0; i < 12; ++i)
        notice += QStringLiteral("Impossible de joindre Gmail pour le moment. ");
    view_.setNotice(notice);
    // Qt lays widgets out again through posted events; without this the sizes below could still be
    // those from before the notice.
    QApplication::processEvents();
    EXPECT_LE(view_.noticeLabel()->width(), 400);
    EXPECT_GT(view_.noticeLabel()->height(), 40);
    QLabel* text = view_.noticeLabel()->textLabel();
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_EQ(view_.noticeLabel()->icon(), VeltronaIcon::warning);
    EXPECT_EQ(view_.noticeLabel()->iconSize(), 14);
}

TEST_F(WelcomeScreen, TheButtonTextIsWhiteOnLightAndBlackOnDark)
{
    applyAppearance(VeltronaAppearance::light);
    // The colour is read with no event processing after the switch, so it must already follow the
    // new appearance.
    EXPECT_EQ(view_.connectButton()->labelColour(), QColor(Qt::white));
    applyAppearance(VeltronaAppearance::dark);
    EXPECT_EQ(view_.connectButton()->labelColour(), QColor(Qt::black));
}

TEST_F(WelcomeScreen, TheButtonIs48PointsTallWithItsPadding)
{
    GmailConnectButton* button = view_.connectButton();
    // The widget is larger than the drawn shape by shadowMargin on each side, so the margin comes
    // off twice, in height here and in width below.
    const int shape = button->height() - 2 * GmailConnectButton::shadowMargin;
    EXPECT_EQ(shape, 48);
    // Measuring with the button's own font keeps the check independent of the installed fonts: a
    // text 200 wide must give a shape 14 + 200 + 22 = 236 wide.
    const int textWidth = QFontMetrics(button->font()).horizontalAdvance(button->text());
    EXPECT_EQ(button->width() - 2 * GmailConnectButton::shadowMargin, 14 + textWidth + 22);
}

TEST_F(WelcomeScreen, PressingWithThePointerDarkensAndShrinksUnlessMotionIsReduced)
{
    GmailConnectButton* button = view_.connectButton();
    const QPoint centre = button->rect().center();
    // Reduced motion only takes away the shrinking, 0.97 becoming 1.0; the darkening expected
    // below is the same in both cases.
    struct Case {
        bool reduce;
        double scale;
    } cases[] = {{false, 0.97}, {true, 1.0}};
    for (const Case& c : cases) {
        setReduceMotionOverride(c.reduce);
        // The pointer is shared with other test programs on the display, so its arrival is told
        // to the button directly and the press follows with no event processing in between.
        QEnterEvent enter(QPointF(centre), QPointF(button->mapTo(button->window(), centre)),
                          QPointF(button->mapToGlobal(centre)));
        // sendEvent delivers the event before it returns, so the hover can be checked on the next
        // line.
        QApplication::sendEvent(button, &enter);
        ASSERT_TRUE(button->hovered()) << c.reduce;
        // The targets are read right after each event, with no wait for an animation: 0.07 under
        // the pointer, 0.16 while pressed, 0.0 once the pointer has left.
        EXPECT_DOUBLE_EQ(button->targetOverlay(), 0.07) << c.reduce;
        QTest::mousePress(button, Qt::LeftButton, {}, centre);
        EXPECT_DOUBLE_EQ(button->targetOverlay(), 0.16) << c.reduce;
        EXPECT_DOUBLE_EQ(button->targetScale(), c.scale) << c.reduce;
        QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        EXPECT_DOUBLE_EQ(button->targetScale(), 1.0) << c.reduce;
        QEvent leave(QEvent::Leave);
        // Without the leave, the second case would begin with a button that is still hovered.
        QApplication::sendEvent(button, &leave);
        EXPECT_DOUBLE_EQ(button->targetOverlay(), 0.0) << c.reduce;
    }
}

TEST_F(WelcomeScreen, ReturnWithThePointerElsewhereShowsNoPressedLook)
{
    GmailConnectButton* button = view_.connectButton();
    QEvent leave(QEvent::Leave);
    // The real pointer may happen to stand over the button; the leave makes sure the press starts
    // without a hover.
    QApplication::sendEvent(button, &leave);
    QSignalSpy connects(&view_, &GmailWelcomeView::connectRequested);
    // No overlay checked here is negative, so a pressed signal that never comes leaves -1 and
    // fails the check below.
    double overlayDuringClick = -1;
    // keyClick both presses and releases before it returns, so the overlay during the press can
    // only be read from inside the pressed signal.
    QObject::connect(button, &QAbstractButton::pressed, button, [&] { overlayDuringClick = button->targetOverlay(); });
    activate();
    QTest::keyClick(&view_, Qt::Key_Return);
    EXPECT_EQ(connects.count(), 1);
    EXPECT_EQ(overlayDuringClick, 0.0);
    EXPECT_DOUBLE_EQ(button->targetScale(), 1.0);
}

TEST_F(WelcomeScreen, ScreenReadersHearTheTitleAsAHeadingAndSkipTheDecoration)
{
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(view_.titleLabel());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Bienvenue dans Veltrona"));
    QAccessibleInterface* letters = QAccessible::queryAccessibleInterface(view_.letters());
    ASSERT_NE(letters, nullptr);
    // The letters are visible on screen, as the first test checks; the invisible state concerns
    // only what accessibility tools are told.
    EXPECT_TRUE(letters->state().invisible);
    // The notice label is hidden until a notice is set, so this has to come before the icon and
    // the text are queried.
    view_.setNotice(QStringLiteral("Avis"));
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(view_.noticeLabel()->iconWidget());
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->state().invisible);
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(view_.noticeLabel()->textLabel());
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->state().invisible);
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("Avis"));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view_.connectButton());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Connecter son compte Gmail"));
}
