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

// A conversation opened is heard with its subject: the control the focus lands on carries it
// (compact: the focus goes to "Précédent"; side peak: it stays on the row, which says the subject,
// and the panel's first control carries it too).
TEST_P(ScreenReaderWalkIn, OpeningAConversationIsHeardWithItsSubject)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    const QString lea = "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024";
    expectHeard(*reader, {{"list item", lea, std::nullopt, {}}});
    expectFocusAfterKeys(*reader, display, {
        {XK_Down, false, {"list item", lea, std::nullopt, {"focused"}}},
    });
    const QString close = sidePeak() ? "Fermer le volet" : "Précédent";
    const Heard landing{"push button", close, "Programme de la réunion", {"focused"}};
    if (sidePeak()) {
        display.key(XK_Return);
        expectHeard(*reader, {{"push button", close, "Programme de la réunion", {}}});
        expectFocusAfterKeys(*reader, display, {{XK_Tab, false, landing}});
    } else {
        const QStringList heard = focusHeard([this] { display.key(XK_Return); }, [&](const QStringList& heard) {
            return !heard.isEmpty() && heard.last() == "push button «" + close + "»";
        });
        EXPECT_EQ(heard.join(" | ").toStdString(), "push button «Précédent»");
        const std::optional<AccessibleNode> focused = reader->focusUntil([&](const AccessibleNode& node) {
            return hears({node}, landing);
        }, 15000);
        ASSERT_TRUE(focused && hears({*focused}, landing)) << (focused ? focused->toString().toStdString() : "nothing");
    }
}

// A reply sent from the conversation is heard as the window's notices are, and so is a reply
// that could not go.
TEST_P(ScreenReaderWalkIn, AReplySentOrNotIsAnnounced)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    const QString paul = "Paul Durand, Photos du week-end, Lu, 2 avril 2024";
    expectHeard(*reader, {{"list item", paul, std::nullopt, {}}});
    ASSERT_TRUE(reader->press("list item", paul));
    struct Case {
        const char* label;
        bool fails;
        QString notice;
    };
    for (const Case& c : {Case{"sent", false, "Message envoyé dans cette conversation."},
                          Case{"refused", true,
                                "Gmail n’a pas confirmé l’envoi. Vérifie les messages envoyés avant de réessayer."}}) {
        SCOPED_TRACE(c.label);
        if (c.fails)
            gmail.fail("messages/send", Fault::httpStatus(500));
        const std::optional<AccessibleNode> field = reader->focusUntil([&](const AccessibleNode& node) {
            if (node.name != "Texte de la réponse")
                reader->press("text", "Texte de la réponse");
            return node.name == "Texte de la réponse";
        }, 30000);
        ASSERT_TRUE(field) << dump(reader->tree()).toStdString();
        display.type("merci");
        expectHeard(*reader, {{"push button", "Envoyer", std::nullopt, {"enabled"}}});
        reader->heard();
        ASSERT_TRUE(reader->press("push button", "Envoyer"));
        QStringList heard;
        spinUntil([&] {
            heard += reader->heard();
            if (heard.contains(c.notice))
                return true;
            QThread::msleep(100);
            return false;
        }, 30000);
        EXPECT_EQ(heard.count(c.notice), 1) << heard.join(" | ").toStdString();
    }
}

// Steps that replace a part of the window: the focus lands once where the user is, with nothing
// nameless and nothing already gone heard on the way.
TEST_P(ScreenReaderWalkIn, StepsThatReplaceAPartAreHeardOnceWhereTheFocusLands)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    const QString hank = "Hank Ops, Rapport de nuit, Lu, 12 avril 2024";
    const QString lea = "Léa Martin, Programme de la réunion, Lu, 2 avril 2024";
    const QString paul = "Paul Durand, Photos du week-end, Lu, 2 avril 2024";
    expectHeard(*reader, {{"list item", hank, std::nullopt, {}}});
    expectFocusAfterKeys(*reader, display, {});
    struct Step {
        const char* label;
        std::function<void()> act;
        QStringList heard;
    };
    const auto key = [this](unsigned long keysym, bool control = false) {
        return [this, keysym, control] { display.key(keysym, control); };
    };
    // Compact: Return opens the row, and the down arrow the next conversation in its place.
    // Side peak: the list keeps the focus and the arrows move the letter beside it.
    // The row is heard as it was when the focus reached it, before the conversation was marked read.
    const QString unreadLea = "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024";
    const QList<Step> steps = {
        {"a conversation opened", key(XK_Return), {sidePeak() ? QString() : "push button «Précédent»"}},
        {"the next one by the down arrow", key(XK_Down),
         {sidePeak() ? "list item «" + unreadLea + "»" : "push button «Précédent»"}},
        // The list, then its row, as everywhere the list takes the focus back.
        {"a composer opened and closed", [this] {
             display.key(XK_n, true);
             reader->focusUntil([](const AccessibleNode& node) { return node.name == "Destinataires"; }, 30000);
             reader->events();
             display.key(XK_Escape);
         }, sidePeak() ? QStringList{"list «Conversations»", "list item «" + lea + "»"}
                       : QStringList{"push button «Précédent»"}},
        // The row that takes the archived one's place is heard, in the list it comes back to.
        {"archived", key(XK_BackSpace),
         sidePeak() ? QStringList{"list item «" + paul + "»"}
                    : QStringList{"list «Conversations»", "list item «" + paul + "»"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        QStringList expected = step.heard;
        expected.removeAll(QString());
        const QStringList heard = focusHeard(step.act, [&](const QStringList& heard) {
            return expected.isEmpty() ? false : !heard.isEmpty() && heard.last() == expected.last();
        });
        EXPECT_EQ(heard.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}

// The list took the focus before its rows came (a mailbox still loading, just signed in): the
// focus row is heard once they are there.
TEST_P(ScreenReaderWalkIn, TheFocusRowIsHeardWhenTheRowsComeAfterTheFocus)
{
    pages.hold();
    ASSERT_TRUE(start()) << failure.toStdString();
    const std::optional<AccessibleNode> list = reader->focusUntil([](const AccessibleNode& node) {
        return node.role == "list" && node.name == "Conversations";
    }, 30000);
    ASSERT_TRUE(list) << dump(reader->tree()).toStdString();
    const QString hank = "Hank Ops, Rapport de nuit, Lu, 12 avril 2024";
    const QStringList heard = focusHeard([this] { pages.release(); }, [&](const QStringList& heard) {
        return heard.contains("list item «" + hank + "»");
    });
    EXPECT_EQ(heard.join(" | ").toStdString(), ("list item «" + hank + "»").toStdString());
}

// The window active again gives the focus back to the letter's link that had it: the link is
// heard, alone.
TEST_P(ScreenReaderWalkIn, TheWindowActiveAgainIsHeardAsTheLinkThatHadTheFocus)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    openFirstRow("Léa Martin, Programme de la réunion, Non lu, 2 avril 2024");
    tabIntoLetter();
    const std::optional<AccessibleNode> link = reader->focusUntil([](const AccessibleNode& node) {
        return node.role == "link" && node.name == "programme";
    }, 15000);
    ASSERT_TRUE(link) << dump(reader->tree()).toStdString();
    const std::function<void()> giveBack = display.takeFocusAway();
    const QList<AccessibleNode> away = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
        return !hears(nodes, {"frame", "Veltrona", std::nullopt, {"active"}});
    }, 30000);
    ASSERT_FALSE(hears(away, {"frame", "Veltrona", std::nullopt, {"active"}})) << dump(away).toStdString();
    const QStringList heard = focusHeard(giveBack, [](const QStringList& heard) {
        return !heard.isEmpty() && heard.last() == "link «programme»";
    });
    EXPECT_EQ(heard.join(" | ").toStdString(), "link «programme»");
}

// Signing in from the welcome screen: while Google's pages are awaited, the focus is on the button
// that cancels, heard once; once they lead back to the program, what is heard is the list and its
// focus row, once: neither that button going away nor a control of the mailbox the focus would
// pass on its way.
TEST_P(ScreenReaderWalkIn, SigningInIsHeardAsTheListAndItsFocusRowOnly)
{
    signedIn = false;
    ASSERT_TRUE(start()) << failure.toStdString();
    expectFocusAfterKeys(*reader, display, {});
    const std::optional<AccessibleNode> connect = reader->focusUntil([](const AccessibleNode& node) {
        return node.name == "Connecter son compte Gmail";
    }, 30000);
    ASSERT_TRUE(connect) << dump(reader->tree()).toStdString();
    pages.hold();
    const QString cancel = "push button «Annuler l’autorisation»";
    const QStringList waiting = focusHeard([this] { display.key(XK_Return); }, [&](const QStringList& heard) {
        return heard.contains(cancel);
    });
    EXPECT_EQ(waiting.join(" | ").toStdString(), cancel.toStdString());
    const QString hank = "list item «Hank Ops, Rapport de nuit, Lu, 12 avril 2024»";
    const QStringList heard = focusHeard([this] { pages.release(); }, [&](const QStringList& heard) {
        return heard.contains(hank);
    });
    EXPECT_EQ(heard.join(" | ").toStdString(), ("list «Conversations» | " + hank).toStdString());
}
