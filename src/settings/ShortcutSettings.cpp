/*
 * Builds a static list of shortcuts from one table and makes each row readable to a screen reader
 * as a single element. The constructor walks the table from sections() and creates a heading and
 * one ShortcutRow for each entry, so a new entry needs no layout code. A row keeps its own copy of
 * the entry, sets a wrapping label beside a painted key cap and works out its height from the two.
 * The first row built also registers an accessibility factory for the whole process, whose
 * interfaces read their texts from the row's copy.
 */
#include "settings/ShortcutSettings.h"

#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// The key text as the desktop writes it in menus, so the reference matches the menu bar.
QString keys(const QKeySequence& sequence)
{
    // NativeText follows the platform and Qt's translations, so the result is for display and not
    // for storing or parsing.
    return sequence.toString(QKeySequence::NativeText);
}

// The key cap: its text in the monospaced callout face on a rounded quaternary fill, at least 28
// wide.
class KeyCap final : public QLabel {
public:
    KeyCap(const QString& text, QWidget* parent) : QLabel(text, parent)
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Only the size is borrowed from the callout face. That face must be sized in points, as
        // pointSizeF() gives -1 for a font sized in pixels.
        font.setPointSizeF(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout).pointSizeF());
        setFont(font);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(6, 3, 6, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setMinimumWidth(28);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, VeltronaColors::quaternaryFill());
        // The base class opens its own painter on this widget, and two may not be active at once.
        // The fill comes first so that the text lands on top of it.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The row speaks as one element: its description, with the spoken keys as value and, since the
// desktop's accessibility bus carries no value for a text, as its description too.
class ShortcutRowAccessible final : public QAccessibleWidget {
public:
    explicit ShortcutRowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        // The cast is unchecked: it relies on the factory below making this interface for a
        // ShortcutRow alone.
        const auto* row = static_cast<const ShortcutRow*>(widget());
        if (t == QAccessible::Name)
            return row->shortcut().action;
        if (t == QAccessible::Value || t == QAccessible::Description)
            return row->shortcut().spokenKeys;
        return QAccessibleWidget::text(t);
    }
    // Reporting no children keeps the label and the key cap from being read a second time as
    // elements of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QAccessibleInterface* shortcutRowAccessible(const QString& className, QObject* object)
{
    // Qt passes the meta-object's class name, namespace included, so this string must follow any
    // rename or move of ShortcutRow. A null result lets Qt go on to its other factories.
    if (className == QLatin1String("veltrona::ShortcutRow") && object && object->isWidgetType())
        return new ShortcutRowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

const QList<ShortcutSettings::Section>& ShortcutSettings::sections()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. The spoken form is written by hand beside the keys, and the two must be changed
    // together.
    static const QList<Section> all = {
        {QStringLiteral("Boîte et conversations"),
         {
             {QStringLiteral("Ouvrir les réglages"), keys(QKeySequence(Qt::CTRL | Qt::Key_Comma)),
              QStringLiteral("Contrôle virgule")},
             {QStringLiteral("Nouveau message"), keys(QKeySequence(Qt::CTRL | Qt::Key_N)), QStringLiteral("Contrôle N")},
             {QStringLiteral("Actualiser la boîte"), keys(QKeySequence(Qt::CTRL | Qt::Key_R)),
              QStringLiteral("Contrôle R")},
             {QStringLiteral("Afficher ou masquer la barre latérale"), keys(QKeySequence(Qt::CTRL | Qt::Key_B)),
              QStringLiteral("Contrôle B")},
             {QStringLiteral("Conversation précédente"), QStringLiteral("↑"), QStringLiteral("Flèche vers le haut")},
             {QStringLiteral("Conversation suivante"), QStringLiteral("↓"), QStringLiteral("Flèche vers le bas")},
             {QStringLiteral("Archiver la conversation ouverte"), QStringLiteral("⌫"),
              QStringLiteral("Effacement arrière")},
             {QStringLiteral("Revenir à la liste en vue compacte"), keys(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)),
              QStringLiteral("Contrôle crochet ouvrant")},
             {QStringLiteral("Fermer la conversation en Side peak"), QStringLiteral("Échap"), QStringLiteral("Échap")},
         }},
        {QStringLiteral("Recherche"),
         {
             {QStringLiteral("Accéder au champ de recherche"), QStringLiteral("/"), QStringLiteral("Barre oblique")},
             {QStringLiteral("Quitter le champ de recherche"), QStringLiteral("↩"), QStringLiteral("Retour")},
             {QStringLiteral("Effacer la recherche ou quitter le champ vide"), QStringLiteral("Échap"),
              QStringLiteral("Échap")},
         }},
    };
    return all;
}

ShortcutRow::ShortcutRow(const ShortcutSettings::Shortcut& shortcut, QWidget* parent)
    : QWidget(parent), shortcut_(shortcut)
{
    // The initialiser of a local static runs once, so the factory is installed with the first row
    // and not again for later ones.
    static const bool registered = [] {
        QAccessible::installFactory(shortcutRowAccessible);
        return true;
    }();
    Q_UNUSED(registered);
    setAccessibleName(shortcut.action);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* action = new QLabel(shortcut.action, this);
    action->setWordWrap(true);
    layout->addWidget(action, 1);
    action_ = action;
    keyCap_ = new KeyCap(shortcut.keys, this);
    layout->addWidget(keyCap_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int ShortcutRow::heightForWidth(int width) const
{
    // The 12 repeats the layout's spacing and must change with it. In a row 300 wide with a cap
    // hint of 40, the text is measured at 248; a row too narrow for both is measured at 0, not
    // below.
    const int text = action_->heightForWidth(qMax(0, width - 12 - keyCap_->sizeHint().width()));
    return qMax(text, keyCap_->sizeHint().height());
}

QSize ShortcutRow::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    // Once the row has a width, the height is worked out for it, so wrapped text raises the hint.
    return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

ShortcutSettings::ShortcutSettings(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (const Section& section : sections()) {
        // A box for each section allows two spacings: 6 between its rows and 16 between sections.
        auto* box = new QWidget(this);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        auto* heading = new QLabel(section.title, box);
        heading->setFont(VeltronaFont::face("SFProText-Semibold", 12, TextStyle::callout));
        QPalette palette = heading->palette();
        palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
        heading->setPalette(palette);
        heading->setAccessibleName(section.title);
        rows->addWidget(heading);
        for (const Shortcut& shortcut : section.shortcuts)
            rows->addWidget(new ShortcutRow(shortcut, box));
        layout->addWidget(box);
    }
    // Takes the spare height, so the sections stay together at the top.
    layout->addStretch(1);
}

}  // namespace veltrona
