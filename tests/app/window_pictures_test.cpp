// Not a test: pictures of the window's smaller states to look at, light and dark, compact and side
// peak, made on demand (--gtest_also_run_disabled_tests). Disabled in test runs.
#include "app/ConversationListArea.h"
#include "app/ConversationListView.h"
#include "app/WindowFixture.h"
#include "look/VeltronaAppearance.h"

using namespace veltrona;
using namespace veltrona::test;
using Screen = InboxView::RootScreen;

namespace {

class WindowPictures : public WindowTest {
protected:
    QString folder() const
    {
        const QString path = qEnvironmentVariable("VELTRONA_SCREENSHOTS_DIR", QDir::currentPath() + "/screenshots");
        QDir().mkpath(path);
        return path;
    }
    MailboxScreen* screen() const { return qobject_cast<MailboxScreen*>(view().currentScreen()); }
};

const std::pair<VeltronaAppearance, const char*> appearances[] = {{VeltronaAppearance::light, "light"},
                                                                   {VeltronaAppearance::dark, "dark"}};
const std::pair<MailDisplay, const char*> layouts[] = {{MailDisplay::compact, "compact"},
                                                        {MailDisplay::sidePeak, "side-peak"}};

}  // namespace

TEST_F(WindowPictures, DISABLED_HoveredRows)
{
    const QDateTime day(QDate::currentDate().addDays(-2), QTime(9, 41));
    gmail.add(Mail("m1").thread("t1").labels({"INBOX", "UNREAD"}).from("Alice Martin <alice@atelier-durand.fr>")
                  .subject("Re: Security review of the contract renewal for the coming year, with the annexes")
                  .text("Bonjour").date(day));
    gmail.add(Mail("m2").thread("t2").labels({"INBOX"}).from("Bruno Lefèvre <bruno@atelier-durand.fr>")
                  .subject("Re: Contract terms and the delivery dates that we agreed on last week in Lyon")
                  .text("Bonjour").date(day.addSecs(-3600)));
    gmail.add(Mail("m3").thread("t3").labels({"INBOX"}).from("Chloé <chloe@exemple.fr>").subject("Court")
                  .text("Bonjour").date(day.addSecs(-7200)));
    auth->stored = FakeAuthorization::account(gmail.address());
    open();
    ASSERT_TRUE(waitForScreen(Screen::mailbox));
    ASSERT_TRUE(spinUntil([&] { return !store().isLoading() && store().conversations().size() == 3; }));
    for (const auto& [layout, layoutName] : layouts) {
        view().setDisplayMode(layout);
        for (const auto& [appearance, name] : appearances) {
            applyAppearance(appearance);
            ConversationListView* list = screen()->listArea()->view();
            spinUntil([] { return false; }, 100);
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
            list->viewport()->grab(QRect(row.right() - 300, row.top(), 300, row.height())).toImage()
                .scaled(1200, row.height() * 4).save(folder() + "/rows-hovered-fade-" + layoutName + "-" + name + ".png");
        }
    }
    applyAppearance(VeltronaAppearance::light);
}
