// The reading pane while Gmail holds every request back for longer than a request waits.
#include "ReadingFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// The seconds an "… : encore N s" text gives; none without them.
std::optional<int> secondsIn(const QString& text)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(" : encore (\\d+) s$")).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

}  // namespace

// A letter answered with a long pause: the error keeps its sentence and says the time left, counting
// down; "Réessayer" says when it can work and can be pressed from then on, not before.
TEST(ReadingView, GmailsLongPauseIsToldWithItsLength)
{
    StoreFixture f;
    f.gmail.add(Mail("m1").thread("t1").from("Alice <alice@exemple.fr>").subject("Bonjour").text("Salut"));
    openStore(f, true);
    // Every answer for the letter is the pause, however long a loaded machine takes to ask.
    f.gmail.fail("threads/t1", Fault::rateLimit("10"), -1);
    PaneHost host(*f.store, *row(*f.store, "t1"));
    ASSERT_TRUE(spinUntil([&] { return host.view->error().has_value(); }, 30000));
    const QString sentence = GmailError::rateLimited().description();
    EXPECT_EQ(*host.view->error(), sentence);
    QLabel* label = host.view->errorLabel();
    QPushButton* retry = host.view->retryButton();
    EXPECT_TRUE(label->isVisible());
    const std::optional<int> first = secondsIn(label->text());
    ASSERT_TRUE(first) << label->text().toStdString();
    EXPECT_TRUE(label->text().startsWith(sentence.chopped(1) + " : encore ")) << label->text().toStdString();
    EXPECT_LE(*first, 10);
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_EQ(retry->text(), QString("Réessayer dans %1 s").arg(*first));

    // The seconds go down.
    EXPECT_TRUE(spinUntil([&] {
        const auto now = secondsIn(label->text());
        return now && *now < *first;
    }, 30000));

    // Once the pause is over, the sentence alone, and "Réessayer" works.
    f.gmail.clearFaults();
    ASSERT_TRUE(spinUntil([&] { return retry->isEnabled(); }, 60000));
    EXPECT_EQ(retry->text(), QString("Réessayer"));
    EXPECT_EQ(label->text(), sentence);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_TRUE(host.waitForLetters(1, 30000));
    EXPECT_FALSE(host.view->error());
}
