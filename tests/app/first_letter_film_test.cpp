// The first HTML letter of a process, filmed: a child process (this test program, running the
// disabled case below) shows the window on a display of its own and opens an HTML letter, while
// this process grabs the screen as fast as it can. No frame of the window may be largely black
// (the window's surface rebuilt, an empty frame while the web engine arrives).
#include "app/PrivateDisplay.h"
#include "app/WindowFixture.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "look/VeltronaAppearance.h"
#include "reading/LetterHeader.h"
#include "reading/ReadingPage.h"
#include "reading/ReadingView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

using namespace veltrona;
using namespace veltrona::test;

namespace {

const QRect filmedWindow(0, 0, 1000, 700);

// The share of (nearly) black pixels in an image.
double blackShare(const QImage& image)
{
    qint64 black = 0;
    for (int y = 0; y < image.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2)
            if (qRed(line[x]) < 8 && qGreen(line[x]) < 8 && qBlue(line[x]) < 8)
                ++black;
    }
    return double(black) / ((image.height() + 1) / 2 * double((image.width() + 1) / 2));
}

}  // namespace

class FirstLetterFilm : public WindowTest {};

// Run as a child by the test below: the window, then its first HTML letter once it has idled.
TEST_F(FirstLetterFilm, DISABLED_OpensTheFirstHtmlLetter)
{
    const bool dark = qEnvironmentVariable("VELTRONA_FILM_APPEARANCE") == "dark";
    const int idle = qEnvironmentVariableIntValue("VELTRONA_FILM_IDLE_MS");
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr")
                  .subject("Programme du week-end")
                  .html("<h1 style=\"color:#2b6cb0\">Programme</h1><p>Bonjour,</p><p>Voici le <b>programme</b>.</p>"
                        "<div style=\"height:1400px;background:#e8f0fe\">Samedi et dimanche</div>")
                  .date(QDateTime(QDate(2026, 3, 2), QTime(9, 41))));
    auth->stored = FakeAuthorization::account(gmail.address());
    applyAppearance(dark ? VeltronaAppearance::dark : VeltronaAppearance::light);
    open();
    window->setGeometry(filmedWindow);
    ASSERT_TRUE(waitForScreen(InboxView::RootScreen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && !store().conversations().isEmpty(); }));
    spinUntil([] { return false; }, idle);
    std::printf("opening\n");
    std::fflush(stdout);
    view().openConversation("t1");
    ASSERT_TRUE(spinUntil([&] {
        for (auto* html : window->findChildren<HTMLLetterView*>())
            if (html->pageHeight() && html->isVisible())
                return true;
        return false;
    }, 60000));
    std::printf("shown\n");
    std::fflush(stdout);
    spinUntil([] { return false; }, 1000);
    // The window closes after this: the film ends here.
    std::printf("closing\n");
    std::fflush(stdout);
}

TEST(FirstLetterFilmed, NoFrameOfTheWindowIsBlack)
{
    struct Case {
        const char* appearance;
        int idleMs;  // how long the mailbox idles before the letter opens
    };
    for (const Case& c : {Case{"light", 0}, Case{"dark", 3000}}) {
        SCOPED_TRACE(std::string(c.appearance) + ", after " + std::to_string(c.idleMs) + " ms");
        PrivateDisplay display;
        ASSERT_TRUE(display.isOpen());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", display.name());
        environment.insert("VELTRONA_FILM_APPEARANCE", c.appearance);
        environment.insert("VELTRONA_FILM_IDLE_MS", QString::number(c.idleMs));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=FirstLetterFilm.DISABLED_OpensTheFirstHtmlLetter"});
        ASSERT_TRUE(child.waitForStarted(10000));

        // Film from the window's first full frame until the child is done.
        QByteArray said;
        bool windowUp = false;
        int frames = 0;
        int framesWhileOpening = 0;
        double worst = 0;
        QImage worstFrame;
        QElapsedTimer clock;
        clock.start();
        QImage lastFrame;
        while (child.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
            child.waitForReadyRead(1);
            said += child.readAllStandardOutput();
            if (said.contains("closing"))
                break;
            const QImage frame = display.grab(filmedWindow);
            lastFrame = frame;
            const double share = blackShare(frame);
            if (!windowUp) {
                windowUp = share < 0.2;
                continue;
            }
            ++frames;
            if (said.contains("opening") && !said.contains("shown"))
                ++framesWhileOpening;
            if (share > worst) {
                worst = share;
                worstFrame = frame;
            }
        }
        said += child.readAllStandardOutput();
        child.waitForFinished(10000);
        ASSERT_TRUE(said.contains("shown")) << "the letter was not shown:\n" << said.toStdString();
        EXPECT_EQ(child.exitCode(), 0);
        // Some frames of the opening itself were filmed (how many depends on how fast the display
        // is grabbed, a few only in the sanitizers' build).
        EXPECT_GT(framesWhileOpening, 1);
        lastFrame.save(QDir::currentPath() + QString("/first-letter-%1.png").arg(c.appearance));
        if (worst >= 0.2)
            worstFrame.save(QDir::currentPath() + QString("/first-letter-black-%1.png").arg(c.appearance));
        EXPECT_LT(worst, 0.2) << "a frame of the window was " << int(worst * 100) << "% black (of " << frames << ")";
    }
}
