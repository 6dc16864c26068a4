// The shortcut reference: this desktop's keys, and names a screen reader says.
#include "settings/ShortcutSettings.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace veltrona;

TEST(ShortcutSettings, TwelveRowsInTheirOrderWithSpokenKeys)
{
    ShortcutSettings reference;
    reference.resize(360, 600);
    reference.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference, 5000));

    struct Row {
        const char* action;
        const char* keys;
        const char* spoken;
    };
    const Row expected[] = {
        {"Ouvrir les réglages", "Ctrl+,", "Contrôle virgule"},
        {"Nouveau message", "Ctrl+N", "Contrôle N"},
        {"Actualiser la boîte", "Ctrl+R", "Contrôle R"},
        {"Afficher ou masquer la barre latérale", "Ctrl+B", "Contrôle B"},
        {"Conversation précédente", "↑", "Flèche vers le haut"},
        {"Conversation suivante", "↓", "Flèche vers le bas"},
        {"Archiver la conversation ouverte", "⌫", "Effacement arrière"},
        {"Revenir à la liste en vue compacte", "Ctrl+[", "Contrôle crochet ouvrant"},
        {"Fermer la conversation en Side peak", "Échap", "Échap"},
        {"Accéder au champ de recherche", "/", "Barre oblique"},
        {"Quitter le champ de recherche", "↩", "Retour"},
        {"Effacer la recherche ou quitter le champ vide", "Échap", "Échap"},
    };
    const auto sections = ShortcutSettings::sections();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].title, QStringLiteral("Boîte et conversations"));
    EXPECT_EQ(sections[0].shortcuts.size(), 9);
    EXPECT_EQ(sections[1].title, QStringLiteral("Recherche"));
    EXPECT_EQ(sections[1].shortcuts.size(), 3);

    const QList<ShortcutRow*> rows = reference.findChildren<ShortcutRow*>();
    ASSERT_EQ(rows.size(), 12);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(expected[i].action);
        EXPECT_EQ(rows[i]->shortcut().action, QString::fromUtf8(expected[i].action));
        EXPECT_EQ(rows[i]->shortcut().keys, QString::fromUtf8(expected[i].keys));
        EXPECT_EQ(rows[i]->shortcut().spokenKeys, QString::fromUtf8(expected[i].spoken));
        // A screen reader hears the description with the spoken keys as value, not the symbols.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(rows[i]);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(expected[i].action));
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8(expected[i].spoken));
        EXPECT_EQ(accessible->childCount(), 0);
        // The key cap stays on the right at its natural size, at least 28 wide.
        EXPECT_GE(rows[i]->keyCap()->width(), 28);
        EXPECT_EQ(rows[i]->keyCap()->geometry().right(), rows[i]->width() - 1);
    }
    // "/" gets the narrowest cap; "Échap" its text plus the padding.
    EXPECT_EQ(rows[9]->keyCap()->width(), 28);
    const QFontMetrics metrics(rows[8]->keyCap()->font());
    EXPECT_GE(rows[8]->keyCap()->width(), metrics.horizontalAdvance(QStringLiteral("Échap")) + 12);
}

TEST(ShortcutSettings, ALongDescriptionWrapsWhileTheCapKeepsItsSize)
{
    ShortcutSettings reference;
    reference.resize(280, 900);
    reference.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference, 5000));
    const QList<ShortcutRow*> rows = reference.findChildren<ShortcutRow*>();
    ASSERT_EQ(rows.size(), 12);
    ShortcutRow* longest = rows[11];
    const QFontMetrics metrics(longest->keyCap()->font());
    EXPECT_GE(longest->keyCap()->width(), metrics.horizontalAdvance(QStringLiteral("Échap")) + 12);
    EXPECT_GT(longest->height(), rows[9]->height());
}
