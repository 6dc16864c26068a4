// Not a test: pictures of the reading page to look at, made on demand
// (--gtest_also_run_disabled_tests). Disabled in test runs.
#include "app/WindowFixture.h"
#include "letters/HTMLLetterView.h"
#include "letters/LetterBodyViews.h"
#include "look/VeltronaAppearance.h"
#include "reading/LetterHeader.h"
#include "reading/ReadingPage.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace veltrona;
using namespace veltrona::test;

// Renders the reading page, and in some scenarios the whole window, into PNG files for a person to
// compare. Each scenario seeds the fake mailbox, stores an account and opens the mailbox, then
// opens conversation "t1" and grabs widgets once they have settled. Assertions here only make sure
// that a state has been reached before it is photographed; nothing compares pixels. Pictures go to
// the folder named by VELTRONA_SCREENSHOTS_DIR, or to "screenshots" under the current directory.
// The chosen appearance outlives a window, so the scenarios finish in light.
class ReadingScreenshots : public WindowTest {
protected:
    // "t1", with its two letters, in a compact page and a side-peak panel of `height`, saved as
    // `<prefix>compact-<name>.png` and `<prefix>side-peak-<name>.png`.
    void grabBothLayouts(const QString& prefix, const QString& name, int height)
    {
        for (const bool sidePeak : {false, true}) {
            view().openConversation("t1");
            // readingPage() is given the conversation the view has open, so openConversation() has
            // to come first. The unique_ptr owns the page, which is therefore destroyed at the end
            // of each turn, before the caller closes the window.
            std::unique_ptr<QWidget> page(view().readingPage(*view().openedConversation(), sidePeak, nullptr));
            page->resize(sidePeak ? QSize(560, height) : QSize(828, height));
            page->show();
            // A failed ASSERT returns from this helper only, not from the calling test, which then
            // goes on to its closeWindow() and its next appearance.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            auto* reading = qobject_cast<ReadingPage*>(page.get())->readingView();
            // The wait ends on exactly two letters, so a scenario that uses this helper must seed
            // "t1" with two messages. letters() is tested first because it is empty until the load
            // is over.
            ASSERT_TRUE(spinUntil([&] { return reading->letters() && reading->letterBlocks().size() == 2; }));
            // A condition that stays false turns spinUntil() into a plain pause with the event
            // loop running. The blocks exist before an HTML body has been laid out, and a picture
            // taken at once could show it blank.
            spinUntil([] { return false; }, 2500);
            page->grab().save(prefix + (sidePeak ? "side-peak-" : "compact-") + name + ".png");
        }
    }
};

// Pairs a plain text letter carrying two attachments with an HTML letter holding a link and a
// table, so that both kinds of body appear in one picture. Two layouts in two appearances give
// four files, such as reading-side-peak-dark.png.
TEST_F(ReadingScreenshots, DISABLED_CompactAndSidePeakLightAndDark)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    // Saving a picture does not create folders, so the whole path is made before the first one. An
    // existing folder is no error.
    QDir().mkpath(folder);
    // Counted back from today, so the letters stay recent whenever the pictures are made. The
    // reply is dated 3600 seconds later, at 10:41.
    const QDateTime day(QDate::currentDate().addDays(-3), QTime(9, 41));
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Alice Martin <alice@atelier-durand.fr>").to("moi@exemple.fr")
                  .subject("Devis de la cuisine").text("Bonjour,\n\nVoici le devis pour la cuisine, avec le plan en pièce "
                                                       "jointe. Dis-moi si les dimensions te conviennent.\n\nAlice")
                  .attach("Devis cuisine 2026 - version définitive avec options.pdf", "application/pdf", "%PDF-1.4")
                  .attach("plan.txt", "text/plain", "plan").date(day));
    gmail.add(Mail("m2").thread("t1").labels({"INBOX"}).from("Bruno Lefèvre <bruno@atelier-durand.fr>")
                  .to("moi@exemple.fr").subject("Re: Devis de la cuisine")
                  .html("<p>Bonjour,</p><p>Les <b>meubles</b> arrivent <a href='https://atelier-durand.fr'>jeudi</a>.</p>"
                        "<table border=1><tr><td>Meuble</td><td>Prix</td></tr><tr><td>Évier</td><td>420 €</td></tr></table>")
                  .date(day.addSecs(3600)));
    auth->stored = FakeAuthorization::account(gmail.address());
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        // Applied before the mailbox opens, so the window and its pages are built in this
        // appearance instead of being switched afterwards.
        applyAppearance(appearance);
        ASSERT_TRUE(openMailbox());
        grabBothLayouts(folder + "/reading-", name, 700);
        closeWindow();
    }
    applyAppearance(VeltronaAppearance::light);
}

// Shows the two states in which the page has no letters: the placeholder while the load is held,
// then the error with both notices above the mailbox's data. Light and compact only.
TEST_F(ReadingScreenshots, DISABLED_LoadingFailedAndNotices)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    // 400 days is more than a leap year, so this date falls in an earlier calendar year whatever
    // the day of the run.
    gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).from("Alice Martin <alice@atelier-durand.fr>")
                  .subject("Devis de la cuisine").text("Bonjour").date(QDateTime::currentDateTime().addDays(-400)));
    auth->stored = FakeAuthorization::account(gmail.address());
    applyAppearance(VeltronaAppearance::light);
    ASSERT_TRUE(openMailbox());
    view().openConversation("t1");
    // Takes the state to wait for as a predicate, because these pages do not reach a letter count.
    // Each call builds a new page of its own and destroys it on return, so the second picture
    // starts from a new page and not from the one that was loading.
    auto shoot = [&](const QString& name, const std::function<bool(ReadingPage*)>& ready) {
        std::unique_ptr<QWidget> page(view().readingPage(*view().openedConversation(), false, nullptr));
        page->resize(828, 520);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(spinUntil([&] { return ready(qobject_cast<ReadingPage*>(page.get())); }));
        spinUntil([] { return false; }, 300);
        page->grab().save(folder + "/reading-" + name + ".png");
    };
    // Closed before the page is made: its load stops waiting for a token, which keeps the
    // placeholder on screen long enough to be grabbed.
    auth->tokenGate.close();
    shoot("loading", [](ReadingPage* p) { return p->readingView()->skeleton()->isVisible(); });
    auth->tokenGate.release();
    // Armed after the loading picture and before the next page is made, for a single answer, so
    // that it is the later load that ends in error().
    gmail.fail("threads/t1", Fault::httpStatus(404, "notFound"), 1);
    store().setSessionNotice(QString("Ta session expire bientôt : reconnecte-toi."));
    store().setAccountNotice(QString("Gmail a refusé la modification."));
    shoot("failed-with-notices", [](ReadingPage* p) { return p->readingView()->error().has_value(); });
    store().setSessionNotice(std::nullopt);
    store().setAccountNotice(std::nullopt);
}

// One HTML letter much taller than the page, taken at the top, middle and bottom of the scroll
// range. Two appearances, two layouts and three places give twelve files.
TEST_F(ReadingScreenshots, DISABLED_LongNewsletterTopToBottom)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    // This outer div stays open while the sections are appended, and is closed by the line that
    // adds the end of the letter.
    QString html = "<div style=\"max-width:600px;margin:0 auto;font-family:sans-serif\">"
                   "<h1 style=\"color:#1a5fb4\">La lettre de l’atelier</h1>";
    const char* tints[] = {"#fdf0e1", "#e6f4ea", "#e8f0fe", "#fce8e6"};
    // arg(i) fills every %1 of a section, and the second arg() then fills %2. Section 7 gets 7 in
    // its title, text and link, and tints[7 % 4], the fourth colour. Counting from 1, the first
    // section takes the second colour and section 4 goes back to the first; the index stays within
    // 0 to 3.
    for (int i = 1; i <= 40; ++i)
        html += QString("<h2 style=\"color:#333\">Rubrique %1</h2><div style=\"background:%2;padding:16px;"
                        "border-radius:8px\"><p>Le texte de la rubrique %1, assez long pour tenir sur plusieurs "
                        "lignes et montrer comment le volet défile d’un bout à l’autre de la lettre.</p>"
                        "<p><a href=\"https://atelier-durand.fr/%1\">Lire la suite</a></p></div>")
                    .arg(i).arg(tints[i % 4]);
    html += "<p style=\"color:#777\">Fin de la lettre.</p></div>";
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("L’atelier <lettre@atelier-durand.fr>").to("moi@exemple.fr")
                  .subject("La lettre de mars").html(html).date(QDateTime(QDate(2026, 3, 2), QTime(9, 41))));
    auth->stored = FakeAuthorization::account(gmail.address());
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        applyAppearance(appearance);
        ASSERT_TRUE(openMailbox());
        for (const bool sidePeak : {false, true}) {
            view().openConversation("t1");
            std::unique_ptr<QWidget> page(view().readingPage(*view().openedConversation(), sidePeak, nullptr));
            page->resize(sidePeak ? QSize(560, 700) : QSize(828, 700));
            page->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            auto* reading = qobject_cast<ReadingPage*>(page.get())->readingView();
            ASSERT_TRUE(spinUntil([&] { return reading->letters() && reading->letterBlocks().size() == 1; }));
            HTMLLetterView* letter = reading->letterBlocks().first()->body()->htmlView();
            // The scroll range follows the height of the laid out page, so the height must be
            // known before maximum() is used below. The limit is generous because the web engine
            // may have to start.
            ASSERT_TRUE(spinUntil([&] { return letter->pageHeight().has_value(); }, 30000));
            QScrollBar* bar = reading->scrollArea()->verticalScrollBar();
            // std::pair deduces const char* for the three words although their lengths differ,
            // which gives the list a single element type.
            for (const auto& [share, place] : {std::pair{0.0, "top"}, std::pair{0.5, "middle"}, std::pair{1.0, "bottom"}}) {
                // maximum() is read again at each stop, in case the letter has grown meanwhile. It
                // is the last scroll position, not the content height, so a share of 1.0 shows the
                // end of the letter. With a maximum of 3001, the middle is qRound(1500.5), or
                // 1501.
                bar->setValue(qRound(bar->maximum() * share));
                // Leaves the web view time to paint the part that has just been scrolled in.
                spinUntil([] { return false; }, 1200);
                page->grab().save(folder + "/newsletter-" + (sidePeak ? "side-peak-" : "compact-") + name + "-" + place
                                  + ".png");
            }
        }
        closeWindow();
    }
    applyAppearance(VeltronaAppearance::light);
}

// The compact composer over an open HTML letter, light and dark, as the screen shows it.
TEST_F(ReadingScreenshots, DISABLED_CompactComposerOverAnHTMLLetter)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Bruno Lefèvre <bruno@atelier-durand.fr>")
                  .to("moi@exemple.fr").subject("Les meubles")
                  .html("<p>Bonjour,</p><p>Les <b>meubles</b> arrivent <a href='https://atelier-durand.fr'>jeudi</a>. "
                        "Le texte de ce message est assez long pour passer sous la carte du nouveau message.</p>"
                        "<table border=1><tr><td>Meuble</td><td>Prix</td></tr><tr><td>Évier</td><td>420 €</td></tr></table>")
                  .date(QDateTime(QDate::currentDate().addDays(-1), QTime(9, 41))));
    auth->stored = FakeAuthorization::account(gmail.address());
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        applyAppearance(appearance);
        ASSERT_TRUE(openMailbox());
        view().setDisplayMode(MailDisplay::compact);
        view().openConversation("t1");
        // The window's own page is photographed here, not one built by the test, so a fixed pause
        // stands in for the wait on its letters. The letter must be drawn before the composer
        // covers it.
        spinUntil([] { return false; }, 2500);
        view().startNewMessage();
        spinUntil([] { return false; }, 1500);
        window->grab().save(folder + "/composer-over-letter-" + name + ".png");
        QScreen* screen = window->screen();
        // grab() asks the widgets to paint themselves, while grabWindow() copies what the screen
        // holds. Both are kept because a web view under another widget can come out differently in
        // the two.
        screen->grabWindow(window->winId()).save(folder + "/composer-over-letter-screen-" + name + ".png");
        closeWindow();
    }
    applyAppearance(VeltronaAppearance::light);
}

// Pictures the window while the request pacer holds everything back: an open conversation in both
// layouts and appearances, then the list alone.
TEST_F(ReadingScreenshots, DISABLED_WaitsInThePacer)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).from("Alice Martin <alice@atelier-durand.fr>")
                  .subject("Devis de la cuisine").text("Bonjour").date(QDateTime::currentDateTime().addDays(-1)));
    auth->stored = FakeAuthorization::account(gmail.address());
    ASSERT_TRUE(openMailbox());
    // The minute is spent: every request waits about a minute.
    ASSERT_EQ(pacer.admitOnce(1000000 - 2000, GmailRequestPacer::Priority::High), 0);
    // admitOnce() returns 0 when a charge is admitted and something else once it must wait. After
    // the single charge of 998000, units go one at a time until the first refusal, so nothing is
    // left for the window's requests.
    while (pacer.admitOnce(1, GmailRequestPacer::Priority::High) == 0) {
    }
    // Not awaited: this refresh is itself held by the pacer, and its waiting is what the last
    // picture of the list shows.
    detach(store().refresh());
    for (const bool sidePeak : {false, true}) {
        view().setDisplayMode(sidePeak ? MailDisplay::sidePeak : MailDisplay::compact);
        view().openConversation("t1");
        // Longer than the second the pane lets pass before it explains a wait, so the words are on
        // screen when the window is grabbed.
        spinUntil([] { return false; }, 1800);
        for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                               std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
            // The appearance changes on the open window here, because rebuilding it for each one
            // would use up the minute being photographed. The short pause after it lets the
            // widgets repaint.
            applyAppearance(appearance);
            spinUntil([] { return false; }, 300);
            window->grab().save(folder + "/wait-" + (sidePeak ? "side-peak-" : "compact-") + name + ".png");
        }
        view().closeConversation();
    }
    applyAppearance(VeltronaAppearance::light);
    spinUntil([] { return false; }, 300);
    window->grab().save(folder + "/wait-list-light.png");
    window.reset();
}

// Letters from the whole world: an internationalised sender, text Inter would redraw, ruby and a
// footer after </html>; the reading page and the list, light and dark.
TEST_F(ReadingScreenshots, DISABLED_InternationalLetters)
{
    const QString folder = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
    QDir().mkpath(folder);
    const QDateTime day(QDate::currentDate().addDays(-2), QTime(9, 41));
    // The sender's host is written in punycode here and in its own script in the reply, so one
    // picture shows how both forms are displayed.
    gmail.add(Mail("m1").thread("t1").labels({"INBOX"}).from("Пётр <petr@xn--e1afmkfd.xn--p1ai>").to("moi@exemple.fr")
                  .subject("Écran 1920x1080 -> registre 0x1F").text("Résolution 1920x1080 -> ok, registre 0x1F.\n<- retour").date(day));
    gmail.add(Mail("m2").thread("t1").labels({"INBOX"}).from("Пётр <petr@пример.рф>").to("moi@exemple.fr")
                  .subject("Re: Écran 1920x1080 -> registre 0x1F").html("<html><body><p><ruby>漢字<rp>(</rp><rt>かんじ</rt><rp>)</rp></ruby> 1920x1080 -></p>"
                                            "<!\n[endif]></body></html><p>Pied de liste : se désabonner</p>")
                  .date(day.addSecs(3600)));
    auth->stored = FakeAuthorization::account(gmail.address());
    for (const auto& [appearance, name] : {std::pair{VeltronaAppearance::light, QStringLiteral("light")},
                                           std::pair{VeltronaAppearance::dark, QStringLiteral("dark")}}) {
        applyAppearance(appearance);
        ASSERT_TRUE(openMailbox());
        // Opening the mailbox is all that has been waited for so far; the pause lets the list
        // finish drawing before it is grabbed.
        spinUntil([] { return false; }, 1000);
        window->grab().save(folder + "/international-list-" + name + ".png");
        grabBothLayouts(folder + "/international-", name, 900);
        closeWindow();
    }
    applyAppearance(VeltronaAppearance::light);
}
