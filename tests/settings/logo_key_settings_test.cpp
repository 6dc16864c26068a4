// The logo key panel on its own: what can be stored, what the button and the lines say.
#include "settings/DomainLogoSettings.h"
#include "store/DomainLogo.h"
#include "support/WindowKeys.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;
using veltrona::test::focusByClick;
using veltrona::test::pressKey;
using veltrona::test::typeInto;
using Message = DomainLogoSettings::Message;

namespace {

// With an empty rest this is the bare prefix, which is not a complete key.
QString pk(const QString& rest)
{
    return DomainLogoService::publishableKeyPrefix() + rest;
}

QString sk(const QString& rest)
{
    return DomainLogoService::secretKeyPrefix() + rest;
}

// A panel over a one-string store. The two callbacks capture this, so the object must stay where
// it was built. The string and the counter are declared before the panel so that they are ready
// should it read the saved key while being built.
struct Panel {
    QString saved;
    int writes = 0;
    DomainLogoSettings panel{[this] { return saved; },
                             [this](const QString& key) {
                                 saved = key;
                                 // Counted apart from the value, so that storing the same key
                                 // again would also be noticed.
                                 ++writes;
                             }};

    explicit Panel(const QString& savedKey) : saved(savedKey)
    {
        panel.resize(420, 400);
        panel.show();
        // The visibility checks and the clicks need a window that is really on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel, 5000));
    }
};

}  // namespace

TEST(LogoKeySettings, StorableFormsAndWhatThePanelShows)
{
    struct Case {
        const char* name;
        QString saved;
        QString draft;
        // No value means refused; an empty string is a valid choice that switches the logos off.
        std::optional<QString> storable;
        const char* title;
        // True when the draft can be stored and differs from the saved key. The saved key typed
        // with blanks around it trims to the same text, so there is nothing to save; an empty
        // field differs from a saved key, so it can be saved, under the title "Désactiver".
        bool enabled;
        // Concerns the line saying that logos are off, not the button: it shows only when the
        // field is blank and no key is saved.
        bool disabledStatus;
        // A refused draft shows the error even when a key is saved; otherwise the help appears
        // exactly when there is a saved key that could be removed.
        Message message;
    };
    const Case cases[] = {
        {"blank, nothing saved", "", "", QString(), "Enregistrer", false, true, Message::none},
        {"blanks only, nothing saved", "", "  \n", QString(), "Enregistrer", false, true, Message::none},
        {"publishable, nothing saved", "", pk("live1"), pk("live1"), "Enregistrer", true, false, Message::none},
        {"publishable with spaces around", "", " " + pk("live1") + "\n", pk("live1"), "Enregistrer", true, false, Message::none},
        {"bare prefix", "", pk(""), std::nullopt, "Enregistrer", false, false, Message::error},
        {"prefix and one more", "", pk("x"), pk("x"), "Enregistrer", true, false, Message::none},
        {"space inside", "", pk("ab cd"), std::nullopt, "Enregistrer", false, false, Message::error},
        {"line break inside", "", pk("ab\ncd"), std::nullopt, "Enregistrer", false, false, Message::error},
        {"no prefix", "", "live1234", std::nullopt, "Enregistrer", false, false, Message::error},
        {"secret key", "", sk("live1234"), std::nullopt, "Enregistrer", false, false, Message::error},
        {"blank with a key saved", pk("old"), "", QString(), "Désactiver", true, false, Message::help},
        {"blanks only with a key saved", pk("old"), " \t ", QString(), "Désactiver", true, false, Message::help},
        {"the saved key again", pk("old"), "  " + pk("old") + " ", pk("old"), "Enregistrer", false, false, Message::help},
        {"another key", pk("old"), pk("new"), pk("new"), "Enregistrer", true, false, Message::help},
        {"refused with a key saved", pk("old"), "x y", std::nullopt, "Enregistrer", false, false, Message::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p(c.saved);
        p.panel.setDraft(c.draft);
        // The service's rule and the panel's answer are held to the same value, so the panel
        // cannot drift into a rule of its own.
        EXPECT_EQ(DomainLogoService::keyForSaving(c.draft), c.storable);
        EXPECT_EQ(p.panel.storableDraft(), c.storable);
        EXPECT_EQ(p.panel.button()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(p.panel.button()->isEnabled(), c.enabled);
        EXPECT_EQ(p.panel.statusLabel()->isVisible(), c.disabledStatus);
        EXPECT_EQ(p.panel.message(), c.message);
        switch (c.message) {
        case Message::none:
            EXPECT_FALSE(p.panel.messageLabel()->isVisible());
            break;
        case Message::help:
            EXPECT_TRUE(p.panel.messageLabel()->isVisible());
            EXPECT_EQ(p.panel.messageLabel()->text(),
                      QStringLiteral("Pour masquer les logos, vide le champ et clique sur « Désactiver »."));
            break;
        case Message::error:
            EXPECT_TRUE(p.panel.messageLabel()->isVisible());
            EXPECT_EQ(p.panel.messageLabel()->text(), QStringLiteral("Utilise une clé publique qui commence par ")
                                                          + DomainLogoService::publishableKeyPrefix()
                                                          + QStringLiteral(" et ne contient aucun espace."));
            break;
        }

        // Return saves exactly when the button is enabled, and the field then shows what was stored.
        focusByClick(p.panel.field());
        pressKey(p.panel.field(), Qt::Key_Return);
        // The panel is new for each row, so the counter starts at zero and a single write is all
        // that Return may cause.
        EXPECT_EQ(p.writes, c.enabled ? 1 : 0);
        if (c.enabled) {
            EXPECT_EQ(p.saved, *c.storable);
            EXPECT_EQ(p.panel.field()->text(), *c.storable);
            // The draft now equals the saved key, which leaves nothing to save.
            EXPECT_FALSE(p.panel.button()->isEnabled());
        } else {
            EXPECT_EQ(p.saved, c.saved);
        }
    }
}

// A secret key pasted by mistake is refused, and never left readable in the field.
TEST(LogoKeySettings, ASecretKeyIsNeverStoredNorShown)
{
    Panel p("");
    focusByClick(p.panel.field());
    // The leading blank shows that a secret key is recognised, and masked, before any trimming by
    // the user.
    typeInto(p.panel.field(), " " + sk("s3cr3t"));
    EXPECT_EQ(p.panel.field()->echoMode(), QLineEdit::Password);
    EXPECT_NE(p.panel.field()->displayText(), p.panel.field()->text());
    EXPECT_FALSE(p.panel.field()->displayText().contains("s3cr3t"));
    // Both ways of saving are tried, since either could store the key on its own.
    QTest::mouseClick(p.panel.button(), Qt::LeftButton);
    pressKey(p.panel.field(), Qt::Key_Return);
    EXPECT_EQ(p.writes, 0);
    EXPECT_TRUE(p.saved.isEmpty());

    p.panel.field()->setText(pk("ok"));
    // The masking follows the text: replacing the secret key with a publishable one makes the
    // field readable again.
    EXPECT_EQ(p.panel.field()->echoMode(), QLineEdit::Normal);
}

TEST(LogoKeySettings, SwitchingOffShowsTheStatus)
{
    Panel p(pk("old"));
    p.panel.field()->clear();
    ASSERT_EQ(p.panel.button()->text(), QStringLiteral("Désactiver"));
    QTest::mouseClick(p.panel.button(), Qt::LeftButton);
    // Qt treats a null and an empty string as equal, so either form of "no key" passes.
    EXPECT_EQ(p.saved, QString());
    EXPECT_EQ(p.panel.field()->text(), QString());
    EXPECT_FALSE(p.panel.messageLabel()->isVisible());
    EXPECT_TRUE(p.panel.statusLabel()->isVisible());
    EXPECT_EQ(p.panel.statusLabel()->text(), QStringLiteral("Logos désactivés"));
    // Blank field and blank store now agree, so the title falls back to the ordinary one and the
    // button has nothing to do.
    EXPECT_EQ(p.panel.button()->text(), QStringLiteral("Enregistrer"));
    EXPECT_FALSE(p.panel.button()->isEnabled());
}

TEST(LogoKeySettings, TheStepsNameThePrefixesAndTheDashboard)
{
    Panel p("");
    QStringList texts;
    // Searches all nested labels and joins their texts, so the test does not depend on how the
    // steps are divided among them.
    for (QLabel* label : p.panel.findChildren<QLabel*>())
        texts.append(label->text());
    const QString all = texts.join('\n');
    // The address is looked for in HTML form, as rich text holds it: an "&" in it would appear as
    // "&amp;".
    EXPECT_TRUE(all.contains(DomainLogoService::dashboardURL().toString(QUrl::FullyEncoded).toHtmlEscaped()));
    EXPECT_TRUE(all.contains("(" + DomainLogoService::publishableKeyPrefix() + "…)"));
    EXPECT_TRUE(all.contains("(" + DomainLogoService::secretKeyPrefix() + "…)"));
    EXPECT_EQ(p.panel.field()->placeholderText(), DomainLogoService::publishableKeyPrefix() + "…");
}
