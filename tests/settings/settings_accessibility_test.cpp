// What assistive technology reads of the settings sheet: its title and each section's title as
// headings, the chosen section announced selected, the notification switch named once (its
// visible text is not read a second time) and the logo panel's steps under a heading.
#include "support/AccessibleTree.h"
#include "SettingsFixture.h"

#include "settings/DomainLogoSettings.h"
#include "settings/NotificationSettings.h"

#include <QAccessible>
#include <QLabel>

using namespace veltrona;
using namespace veltrona::test;

namespace {

int count(const QList<ReachedElement>& elements, const QString& name)
{
    int n = 0;
    for (const auto& element : elements)
        n += element.name == name ? 1 : 0;
    return n;
}

using SettingsAccessibility = SettingsTest;

}  // namespace

TEST_F(SettingsAccessibility, HeadingsSelectionAndWhatIsReadOncePerSection)
{
    signedIn();
    AccountSettingsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);

    struct Case {
        AccountPreference preference;
        QStringList headings;   // besides "Réglages" and the section's title
        QString readOnce;       // a text the section must not read twice
    } cases[] = {
        {AccountPreference::display, {}, {}},
        {AccountPreference::logos, {QStringLiteral("Comment activer les logos dans Veltrona ?")}, {}},
        {AccountPreference::notifications, {}, QStringLiteral("Recevoir des notifications pour les nouveaux emails")},
        {AccountPreference::shortcuts, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(title(c.preference).toStdString());
        choose(sheet, c.preference);
        const auto elements = reachableElements(sheet);
        QStringList headings = c.headings;
        headings << QStringLiteral("Réglages") << title(c.preference);
        for (const QString& heading : headings)
            EXPECT_TRUE(elements.contains({QAccessible::Heading, heading})) << heading.toStdString();

        for (AccountPreference other : allAccountPreferences()) {
            QAccessibleInterface* row = QAccessible::queryAccessibleInterface(sheet->row(other));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->role(), QAccessible::Button);
            EXPECT_EQ(row->text(QAccessible::Name), title(other));
            EXPECT_EQ(bool(row->state().selected), other == c.preference) << title(other).toStdString();
        }
        if (!c.readOnce.isEmpty()) {
            EXPECT_EQ(count(elements, c.readOnce), 1);
        }
    }

    // The switch is the one that carries the text.
    choose(sheet, AccountPreference::notifications);
    auto* notifications = sheet->content()->findChild<NotificationSettings*>();
    if (!notifications && qobject_cast<NotificationSettings*>(sheet->content()))
        notifications = qobject_cast<NotificationSettings*>(sheet->content());
    ASSERT_TRUE(notifications);
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(notifications->toggle());
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(QAccessible::Name), QStringLiteral("Recevoir des notifications pour les nouveaux emails"));
}
