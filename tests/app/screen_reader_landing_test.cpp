// Where the focus lands, as a screen reader hears it, in both layouts of the mailbox: each step is
// one announcement of what the focus reached (a letter by its name, a link, a control), never a
// nameless part of the window nor a control that is going away.

#include "app/ScreenReaderWalk.h"

#include <QThread>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <functional>

using namespace veltrona;
using namespace veltrona::test;

namespace {

// "role «name»", as the focus announcements are compared.
QString spoken(const AnnouncedEvent& event)
{
    return event.role + " «" + event.name + "»";
}

}  // namespace

class ScreenReaderWalkIn : public ScreenReaderWalk, public ::testing::WithParamInterface<const char*> {
protected:
    ScreenReaderWalkIn()
    {
        layout = QString::fromLatin1(GetParam());
        // A letter without a single link, the newest of the inbox.
        gmail.add(Mail("m9").thread("t9").from("Hank Ops <ops@exemple.fr>").subject("Rapport de nuit")
                      .html("<html><body><p>Tout va bien cette nuit.</p><p>Aucune alerte.</p></body></html>")
                      .date(QDateTime(QDate(2024, 4, 12), QTime(1, 31), QTimeZone::utc())).labels({"INBOX"}));
    }

    bool sidePeak() const { return layout == QLatin1String("sidePeak"); }

    // Does `act`, then gathers the focus announcements until `done` takes them (or a long time
    // passes), and what the program announced with the last of them.
    QStringList focusHeard(const std::function<void()>& act, const std::function<bool(const QStringList&)>& done)
    {
        reader->events();
        act();
        QStringList heard;
        const auto take = [&] {
            for (const AnnouncedEvent& event : reader->events())
                if (event.kind == "focus")
                    heard << spoken(event);
        };
        spinUntil([&] {
            take();
            if (done(heard))
                return true;
            QThread::msleep(50);
            return false;
        }, 20000);
        reader->focus();
        take();
        return heard;
    }

    // Tab until the focus leaves the controls above the letters; what was heard from the last
    // control on.
    QStringList tabIntoLetter()
    {
        QStringList heard;
        for (int stop = 0; stop < 12; ++stop) {
            heard = focusHeard([this] { display.key(XK_Tab); }, [](const QStringList& heard) {
                return !heard.isEmpty();
            });
            if (heard.isEmpty() || !heard.last().startsWith("push button"))
                return heard;
        }
        return heard;
    }

    void openFirstRow(const QString& row)
    {
        expectHeard(*reader, {{"list item", row, std::nullopt, {}}});
        expectFocusAfterKeys(*reader, display, {});
        ASSERT_TRUE(reader->press("list item", row));
        // The letter is on screen, its readable text worked out.
        spinUntil([&] {
            const QJsonArray documents = reader->documents();
            return !documents.isEmpty() && !documents[0].toObject().value("text").toString().isEmpty();
        }, 60000);
    }
};

INSTANTIATE_TEST_SUITE_P(ScreenReaderWalk, ScreenReaderWalkIn, ::testing::Values("compact", "sidePeak"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Tab onto a letter without links: the letter is heard by its name, once, and it is what has the
// focus; nothing nameless comes before it.
TEST_P(ScreenReaderWalkIn, ALetterWithoutLinksIsHeardByItsNameWhenTabLandsOnIt)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    openFirstRow("Hank Ops, Rapport de nuit, Lu, 12 avril 2024");
    const QStringList heard = tabIntoLetter();
    ASSERT_EQ(heard.size(), 1) << heard.join(" | ").toStdString();
    EXPECT_TRUE(heard[0].startsWith("document frame «Hank Ops, 12 avril 2024 à ")) << heard[0].toStdString();
    const std::optional<AccessibleNode> focused = reader->focus();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->role, "document frame") << focused->toString().toStdString();
    EXPECT_TRUE(focused->has("focused")) << focused->toString().toStdString();
    // The same node as the letter's document in the tree.
    const std::optional<AccessibleNode> inTree = findNode(reader->tree(), "document frame", "Hank Ops, 12 avril 2024 à ");
    ASSERT_TRUE(inTree);
    EXPECT_TRUE(inTree->has("focused")) << inTree->toString().toStdString();
}

// Tab onto a letter with links lands on its first link, and that link is all that is heard.
TEST_P(ScreenReaderWalkIn, TabOntoALetterWithLinksIsHeardAsItsFirstLinkAlone)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    openFirstRow("Léa Martin, Programme de la réunion, Non lu, 2 avril 2024");
    const QStringList heard = tabIntoLetter();
    EXPECT_EQ(heard.join(" | ").toStdString(), "link «programme»");
    const std::optional<AccessibleNode> focused = reader->focus();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(hears({*focused}, {"link", "programme", "https://exemple.fr/programme", {"focused"}}))
        << focused->toString().toStdString();
}
