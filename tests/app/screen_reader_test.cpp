// What a screen reader hears of the real program, read through AT-SPI (the interface Orca uses):
// the program runs signed in against the loopback Google server, on a display and a session bus of
// the test's own with the accessibility bus; keys go through the X server, and a reader process
// gives back the accessible tree, the focused node and the notices announced.

#include "app/ScreenReaderWalk.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace veltrona;
using namespace veltrona::test;

TEST_F(ScreenReaderWalk, TheMailboxScreenNamesItsControlsAndTheirValues)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    expectHeard(*reader, {
        {"frame", "Veltrona", std::nullopt, {"active"}},
        {"push button", "Ouvrir le menu du compte", std::nullopt, {"expandable", "collapsed"}, {"expanded"}},
        {"push button", "Boîte de réception", std::nullopt, {"selectable", "selected", "focusable"}},
        {"push button", "Envoyés", std::nullopt, {"selectable"}, {"selected"}},
        {"push button", "Nouvel email", std::nullopt, {"focusable"}},
        {"list", "Conversations", std::nullopt, {"focusable"}},
        {"list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024", std::nullopt, {}},
        {"list item", "Paul Durand, Photos du week-end, Lu, 2 avril 2024", std::nullopt, {}},
    });

    // The list's focus row is the row a screen reader is on: focused and selected as it moves.
    expectFocusAfterKeys(*reader, display, {
        {XK_Down, false, {"list item", "Paul Durand, Photos du week-end, Lu, 2 avril 2024", std::nullopt,
                          {"focused", "selected"}}},
        {XK_Up, false, {"list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024", std::nullopt,
                        {"focused", "selected"}}},
        {XK_slash, false, {"text", "Rechercher dans les e-mails", std::nullopt, {"focused", "editable"}}},
    });

    // The account's name (its address until the profile arrives) is the button's description.
    const QStringList accountNames{"Moi Exemple", account};
    const std::optional<AccessibleNode> accountButton =
        exact(reader->tree(), "push button", "Ouvrir le menu du compte");
    ASSERT_TRUE(accountButton);
    EXPECT_TRUE(accountNames.contains(accountButton->description)) << accountButton->toString().toStdString();

    // The account menu open, the button says so (and now offers to close it).
    ASSERT_TRUE(reader->press("push button", "Ouvrir le menu du compte"));
    expectHeard(*reader, {{"push button", "Fermer le menu du compte", std::nullopt, {"expanded"}, {"collapsed"}}});

    // The composer's sender, as its value.
    display.key(XK_Escape);
    const QList<AccessibleNode> composer = reader->treeUntil([&](const QList<AccessibleNode>& nodes) {
        if (!exact(nodes, "label", "Expéditeur"))
            display.key(XK_n, true);
        return exact(nodes, "label", "Expéditeur").has_value();
    }, 30000);
    const std::optional<AccessibleNode> sender = exact(composer, "label", "Expéditeur");
    ASSERT_TRUE(sender) << dump(composer).toStdString();
    EXPECT_TRUE(accountNames.contains(sender->description)) << sender->toString().toStdString();
}

TEST_F(ScreenReaderWalk, TheSettingsGiveEachShortcutsKeysAndTheNotificationSwitchAsAToggle)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    // Ctrl+, again until the window has the keyboard (a window just mapped may not have it yet).
    reader->treeUntil([&](const QList<AccessibleNode>& nodes) {
        if (!exact(nodes, "dialog", "Réglages"))
            display.key(XK_comma, true);
        return exact(nodes, "dialog", "Réglages").has_value();
    }, 30000);
    ASSERT_TRUE(reader->press("push button", "Notifications"));
    expectHeard(*reader, {
        // A toggle (the helper is off here): the desktop's bus says check box, with its checked state.
        {"check box", "Recevoir des notifications pour les nouveaux emails", std::nullopt, {"focusable"}, {"checked"}},
    });
    ASSERT_TRUE(reader->press("push button", "Raccourcis"));
    expectHeard(*reader, {
        {"label", "Nouveau message", "Contrôle N", {}},
        {"label", "Accéder au champ de recherche", "Barre oblique", {}},
        {"label", "Archiver la conversation ouverte", "Effacement arrière", {}},
    });
}

TEST_F(ScreenReaderWalk, ANoticeIsAnnouncedWhenItAppears)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    expectHeard(*reader, {{"list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024", std::nullopt, {}}});
    reader->heard();

    gmail.fail("*", Fault::httpStatus(500), -1);
    const QString notice = QStringLiteral("Gmail est indisponible (HTTP 500).");
    QStringList heard;
    // Ctrl+R again until the window has the keyboard (a window just mapped may not have it yet).
    spinUntil([&] {
        display.key(XK_r, true);
        spinUntil([&] {
            heard += reader->heard();
            return heard.contains(notice);
        }, 3000);
        return heard.contains(notice);
    }, 60000);
    EXPECT_TRUE(heard.contains(notice)) << heard.join(" | ").toStdString();
    EXPECT_EQ(heard.count(notice), 1) << heard.join(" | ").toStdString();
    expectHeard(*reader, {{"alert", notice, std::nullopt, {"showing"}}});
}

TEST_F(ScreenReaderWalk, AnHtmlLetterIsReadAsTextWithItsLinksAndTheReplyOptionsOpenOnTheirFirstItem)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    expectHeard(*reader, {{"list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024", std::nullopt, {}}});
    ASSERT_TRUE(reader->press("list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024"));

    QJsonArray documents;
    spinUntil([&] {
        documents = reader->documents();
        return documents.size() == 1 && !documents[0].toObject().value("text").toString().isEmpty();
    }, 60000);
    ASSERT_EQ(documents.size(), 1) << QJsonDocument(documents).toJson().toStdString();
    const QJsonObject letter = documents[0].toObject();
    EXPECT_EQ(letter.value("role").toString(), "document frame");
    // Named by its sender and date; the text the letter hides is not read.
    EXPECT_TRUE(letter.value("name").toString().startsWith("Léa Martin, 2 avril 2024 à "))
        << letter.value("name").toString().toStdString();
    EXPECT_EQ(letter.value("text").toString(),
              "Ordre du jour\nBonjour, voici le programme de jeudi.\nBudget\nCalendrier\nÀ bientôt,\nLéa (la salle)");
    EXPECT_EQ(letter.value("links").toArray(),
              QJsonArray({QJsonObject{{"name", "programme"}, {"description", "https://exemple.fr/programme"}},
                          QJsonObject{{"name", "la salle"}, {"description", "https://exemple.fr/salle"}}}));

    // Tab into the letter: each link is heard as it takes the focus, by its text and destination.
    std::optional<AccessibleNode> first = reader->focus();
    for (int stop = 0; stop < 20 && !(first && first->role == "link"); ++stop) {
        const QString before = first ? first->toString() : QString();
        display.key(XK_Tab);
        first = reader->focusUntil([&](const AccessibleNode& node) { return node.toString() != before; }, 15000);
        // A letter heard by its name before its link (a nameless part, as it once was) still leads to it.
        if (first && first->name.isEmpty())
            first = reader->focusUntil([](const AccessibleNode& node) { return node.role == "link"; }, 5000);
    }
    ASSERT_TRUE(first && first->role == "link") << (first ? first->toString().toStdString() : "nothing focused");
    EXPECT_TRUE(hears({*first}, {"link", "programme", "https://exemple.fr/programme", {"focused"}}))
        << first->toString().toStdString();
    expectFocusAfterKeys(*reader, display, {
        {XK_Tab, false, {"link", "la salle", "https://exemple.fr/salle", {"focused", "focusable"}}},
    });
    // Activated by the screen reader, a link opens as a click on it would.
    ASSERT_TRUE(reader->press("link", "la salle"));
    QString opened;
    spinUntil([&] {
        QFile record(dir.path() + "/opened");
        opened = record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()).trimmed() : QString();
        return !opened.isEmpty();
    }, 30000);
    EXPECT_EQ(opened, "https://exemple.fr/salle");

    // The reply's options: the open menu is in the tree, its first item focused.
    ASSERT_TRUE(reader->press("push button", "Options de réponse"));
    const std::optional<AccessibleNode> focused = reader->focusUntil([](const AccessibleNode& node) {
        return node.role == "menu item";
    }, 30000);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->name, "Transférer") << focused->toString().toStdString();
    expectHeard(*reader, {
        {"push button", "Options de réponse", std::nullopt, {"expanded"}},
        {"menu item", "Transférer", std::nullopt, {"focused"}},
        {"menu item", "Ajouter en copie", std::nullopt, {}},
        {"menu item", "Ajouter en copie cachée", std::nullopt, {}},
    });
    // Closed, the menu leaves the tree.
    display.key(XK_Escape);
    const QList<AccessibleNode> closed = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
        return !findNode(nodes, "menu item", "Transférer");
    }, 30000);
    EXPECT_FALSE(findNode(closed, "menu item", "Transférer")) << dump(closed).toStdString();
    EXPECT_TRUE(hears(closed, {"push button", "Options de réponse", std::nullopt, {"collapsed"}, {"expanded"}}))
        << dump(closed).toStdString();
}

// A file panel closed from the keyboard gives the keys back to the window, to the control that
// opened it, every time: Qt can leave the window inactive once the panel is gone while assistive
// technology listens, and a control disabled under the panel would hand the focus on to its
// neighbour (the composer's close button, whose next Space drops the message).
TEST_F(ScreenReaderWalk, AfterTheFilePanelTheKeysReachTheControlThatOpenedIt)
{
    // A window manager on the display, as on a desktop: its activation of the window under the
    // panel is the one Qt's widgets let pass while the panel's completion list is still open.
    struct WindowManager {
        QProcess process;
        ~WindowManager()
        {
            process.kill();
            process.waitForFinished(10000);
        }
    } windowManager;
    ASSERT_TRUE(display.isOpen());
    QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
    onDisplay.insert("DISPLAY", display.name());
    windowManager.process.setProcessEnvironment(onDisplay);
    windowManager.process.start("openbox", {"--sm-disable"});
    ASSERT_TRUE(windowManager.process.waitForStarted(10000)) << "openbox is missing (scripts/install-deps)";

    // The panel opens on the program's working folder, where one file waits.
    QDir().mkpath(dir.path() + "/pieces");
    QFile piece(dir.path() + "/pieces/note.txt");
    ASSERT_TRUE(piece.open(QIODevice::WriteOnly));
    piece.write("Ordre du jour");
    piece.close();
    program.setWorkingDirectory(dir.path() + "/pieces");
    ASSERT_TRUE(start()) << failure.toStdString();

    const Heard attach{"push button", "Joindre des fichiers", std::nullopt, {"focused"}};
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "a file chosen" : "the panel cancelled");
        reader->treeUntil([&](const QList<AccessibleNode>& nodes) {
            if (!exact(nodes, "push button", "Joindre des fichiers"))
                display.key(XK_n, true);
            return exact(nodes, "push button", "Joindre des fichiers").has_value();
        }, 30000);
        ASSERT_TRUE(reader->press("push button", "Joindre des fichiers"));
        const std::optional<AccessibleNode> field = reader->focusUntil([](const AccessibleNode& node) {
            return node.role == "text" && node.has("editable");
        }, 30000);
        ASSERT_TRUE(field) << dump(reader->tree()).toStdString();
        // Keys reach the panel once it is the active window.
        const QList<AccessibleNode> panel = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
            return std::any_of(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
                return node.depth == 0 && node.role != "frame" && node.has("active");
            });
        }, 30000);
        if (choose) {
            display.type("note.txt");
            display.key(XK_Return);
        } else {
            display.key(XK_Escape);
        }
        const std::optional<AccessibleNode> back = reader->focusUntil([&](const AccessibleNode& node) {
            return hears({node}, attach);
        }, 30000);
        ASSERT_TRUE(back && hears({*back}, attach))
            << "focused " << (back ? back->toString().toStdString() : std::string("nothing"));
        if (choose)
            // The file's name is set apart from the program's words, as where it is drawn.
            expectHeard(*reader, {{"push button", QString::fromUtf8("Retirer \u2068note.txt\u2069"), std::nullopt, {}}});

        // The window is active and takes keys: Tab moves on from the button.
        expectFocusAfterKeys(*reader, display, {});
        display.key(XK_Tab);
        const std::optional<AccessibleNode> next = reader->focusUntil([&](const AccessibleNode& node) {
            return !hears({node}, attach);
        }, 15000);
        ASSERT_TRUE(next && !hears({*next}, attach)) << "Tab moved nothing";
    }
}

// The attachment preview is named by its file, window and content alike; closed from the
// keyboard, it gives the keys back to the attachment's button.
TEST_F(ScreenReaderWalk, TheAttachmentPreviewIsNamedByItsFileAndGivesTheFocusBackToItsButton)
{
    const QDateTime morning(QDate(2024, 4, 2), QTime(6, 0), QTimeZone::utc());
    gmail.add(Mail("m3").thread("t3").from("Zoé Petit <zoe@exemple.fr>").subject("Plan d’accès")
                  .text("Voici le plan.").attach("plan.txt", "text/plain", "Salle B, deuxième étage")
                  .date(morning).labels({"INBOX"}));
    ASSERT_TRUE(start()) << failure.toStdString();
    const QList<AccessibleNode> list = reader->treeUntil([](const QList<AccessibleNode>& nodes) {
        return findNode(nodes, "list item", "Zoé Petit").has_value();
    }, 30000);
    const std::optional<AccessibleNode> row = findNode(list, "list item", "Zoé Petit");
    ASSERT_TRUE(row) << dump(list).toStdString();
    ASSERT_TRUE(reader->press("list item", row->name));
    expectHeard(*reader, {{"push button", "plan.txt", std::nullopt, {"focusable"}}});

    ASSERT_TRUE(reader->press("push button", "plan.txt"));
    expectHeard(*reader, {{"frame", "plan.txt", std::nullopt, {"active"}}});
    const std::optional<AccessibleNode> shown = reader->focusUntil([](const AccessibleNode& node) {
        return node.name == "plan.txt" && node.role != "push button";
    }, 30000);
    ASSERT_TRUE(shown && shown->name == "plan.txt") << (shown ? shown->toString().toStdString() : "nothing focused");

    display.key(XK_Escape);
    const Heard chip{"push button", "plan.txt", std::nullopt, {"focused"}};
    const std::optional<AccessibleNode> back = reader->focusUntil([&](const AccessibleNode& node) {
        return hears({node}, chip);
    }, 30000);
    ASSERT_TRUE(back && hears({*back}, chip)) << (back ? back->toString().toStdString() : "nothing focused");
    expectFocusAfterKeys(*reader, display, {});
}

// Each step as a screen reader hears it: the focus lands once, where the user is, without passing
// through a control on the way, and a folder chosen says which one is now selected.
TEST_F(ScreenReaderWalk, EachStepIsHeardOnceWhereTheFocusLands)
{
    ASSERT_TRUE(start()) << failure.toStdString();
    const QString lea = "Léa Martin, Programme de la réunion, Lu, 2 avril 2024";
    const QString paul = "Paul Durand, Photos du week-end, Lu, 2 avril 2024";
    // The rows are there before the first key.
    expectHeard(*reader, {{"list item", paul, std::nullopt, {}}});
    expectFocusAfterKeys(*reader, display, {
        {XK_Down, false, {"list item", paul, std::nullopt, {"focused"}}},
        {XK_Up, false, {"list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024", std::nullopt,
                        {"focused"}}},
    });
    reader->events();

    struct Step {
        const char* label;
        std::function<void()> act;
        // The focus announcements expected, in order (the last is where the focus stays), and
        // the selection changes among the announcements.
        QStringList focus;
        QStringList selected = {};
    };
    const auto key = [this](unsigned long keysym) { return [this, keysym] { display.key(keysym); }; };
    const auto press = [this](const char* name) {
        return [this, name] { EXPECT_TRUE(reader->press("push button", QString::fromUtf8(name))); };
    };
    const QList<Step> steps = {
        {"a conversation opened", key(XK_Return), {"push button «Précédent»"}},
        {"back to the list", key(XK_space), {"list «Conversations»", "list item «" + lea + "»"}},
        {"another folder", press("Non lus"), {}, {"push button «Boîte de réception» off", "push button «Non lus» on"}},
        {"the inbox again", press("Boîte de réception"), {},
         {"push button «Non lus» off", "push button «Boîte de réception» on"}},
        {"the next row", key(XK_Down), {"list item «" + paul + "»"}},
        {"that conversation opened", key(XK_Return), {"push button «Précédent»"}},
        {"archived", key(XK_BackSpace), {"list «Conversations»", "list item «" + lea + "»"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.act();
        QStringList focus;
        QStringList selected;
        const auto take = [&] {
            for (const AnnouncedEvent& event : reader->events()) {
                const QString node = event.role + " «" + event.name + "»";
                if (event.kind == "focus")
                    focus << node;
                else if (event.kind == "selected" && event.role == "push button")
                    selected << node + (event.on ? " on" : " off");
            }
        };
        spinUntil([&] {
            take();
            const bool done = focus.size() >= step.focus.size() && selected.size() >= step.selected.size()
                && (step.focus.isEmpty() || focus.last() == step.focus.last());
            if (!done)
                QThread::msleep(50);
            return done;
        }, 20000);
        // What the program announced with the last of it comes along with one more request.
        reader->focus();
        take();
        EXPECT_EQ(focus.join(" | ").toStdString(), step.focus.join(" | ").toStdString());
        EXPECT_EQ(selected.join(" | ").toStdString(), step.selected.join(" | ").toStdString());
    }
}

// Each step heard once, where the focus lands, in either layout: a part opening over the window
// (a new message) is heard at its first control; a control the focus comes back to
// (after a file panel, a composer or the settings) is heard once; the search field let go is not
// heard again on the way to the list.
class ScreenReaderSteps : public ScreenReaderWalk, public ::testing::WithParamInterface<const char*> {
protected:
    // A window manager on the display, as on a desktop: it gives the keyboard to a sheet shown.
    QProcess windowManager;

    ~ScreenReaderSteps() override
    {
        windowManager.kill();
        windowManager.waitForFinished(10000);
    }

    bool startWindowManager()
    {
        QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
        onDisplay.insert("DISPLAY", display.name());
        windowManager.setProcessEnvironment(onDisplay);
        windowManager.start("openbox", {"--sm-disable"});
        return windowManager.waitForStarted(10000);
    }

    // The focus announcements from `act` until `last` is heard (and what comes with it), each
    // "role «name»".
    QStringList heardFrom(const std::function<void()>& act, const QString& last)
    {
        reader->events();
        act();
        QStringList focus;
        const auto take = [&] {
            for (const AnnouncedEvent& event : reader->events())
                if (event.kind == "focus")
                    focus << event.role + " «" + event.name + "»";
        };
        spinUntil([&] {
            take();
            if (focus.isEmpty() || focus.last() != last)
                QThread::msleep(50);
            return !focus.isEmpty() && focus.last() == last;
        }, 30000);
        // A focus handed on again would follow soon after.
        spinUntil([] { return false; }, 500);
        reader->focus();
        take();
        return focus;
    }

    // Tab until `name` has the focus; whether it came.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 12; ++i) {
            const std::optional<AccessibleNode> now = reader->focus();
            if (now && now->name == name)
                return true;
            const QString before = now ? now->toString() : QString();
            // A message text takes Tab as text: Ctrl+Tab leaves it.
            display.key(XK_Tab, now && now->has("multi-line"));
            reader->focusUntil([&](const AccessibleNode& node) { return node.toString() != before; }, 5000);
        }
        return false;
    }
};

TEST_P(ScreenReaderSteps, EachStepIsHeardOnce)
{
    const QString config = dir.path() + "/xdg_config_home";
    QDir().mkpath(config);
    QFile settings(config + "/app.veltrona.Veltrona.conf");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QByteArray("[General]\nmailDisplay=") + GetParam() + "\n");
    settings.close();
    ASSERT_TRUE(display.isOpen());
    ASSERT_TRUE(startWindowManager()) << "openbox is missing (scripts/install-deps)";
    ASSERT_TRUE(start()) << failure.toStdString();
    const QString lea = "list item «Léa Martin, Programme de la réunion, Non lu, 2 avril 2024»";
    expectHeard(*reader, {{"list item", "Paul Durand, Photos du week-end, Lu, 2 avril 2024", std::nullopt, {}}});
    expectFocusAfterKeys(*reader, display, {
        {XK_Down, false, {"list item", "Paul Durand, Photos du week-end, Lu, 2 avril 2024", std::nullopt, {"focused"}}},
        {XK_Up, false, {"list item", "Léa Martin, Programme de la réunion, Non lu, 2 avril 2024", std::nullopt, {"focused"}}},
    });

    // The search field let go by Escape, then by Return on a search: the list, then its row.
    EXPECT_EQ(heardFrom([&] { display.key(XK_slash); }, "text «Rechercher dans les e-mails»").join(" | ").toStdString(),
              "text «Rechercher dans les e-mails»");
    EXPECT_EQ(heardFrom([&] { display.key(XK_Escape); }, lea).join(" | ").toStdString(),
              ("list «Conversations» | " + lea).toStdString());

    // A new message: straight to its first field, not by way of the composer's frame.
    const QStringList opened = heardFrom([&] { display.key(XK_n, true); }, "text «Destinataires»");
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_EQ(opened.last().toStdString(), "text «Destinataires»");
    EXPECT_FALSE(opened.contains("frame «Rédaction»")) << opened.join(" | ").toStdString();
    // The file panel opened from its button and cancelled: the button once.
    ASSERT_TRUE(tabTo("Joindre des fichiers"));
    display.key(XK_space);
    // The file panel comes up slowly under the sanitizers on a loaded machine.
    ASSERT_TRUE(reader->focusUntil([](const AccessibleNode& node) { return node.role == "text" && node.has("editable"); },
                                   120000));
    reader->treeUntil([](const QList<AccessibleNode>& nodes) {
        return std::any_of(nodes.begin(), nodes.end(), [](const AccessibleNode& node) {
            return node.depth == 0 && node.role != "frame" && node.has("active");
        });
    }, 30000);
    EXPECT_EQ(heardFrom([&] { display.key(XK_Escape); }, "push button «Joindre des fichiers»").join(" | ").toStdString(),
              "push button «Joindre des fichiers»");
    // The message closed: back on the list.
    EXPECT_EQ(heardFrom([&] { display.key(XK_Escape); }, lea).join(" | ").toStdString(),
              ("list «Conversations» | " + lea).toStdString());

    // The settings closed: back on the list.
    heardFrom([&] { display.key(XK_comma, true); }, "push button «Affichage»");
    EXPECT_EQ(heardFrom([&] { display.key(XK_Escape); }, lea).join(" | ").toStdString(),
              ("list «Conversations» | " + lea).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenReaderSteps, ::testing::Values("compact", "sidePeak"));
