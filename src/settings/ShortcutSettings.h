#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace veltrona {

// The "Raccourcis" section: a read-only reference of the window's keyboard shortcuts, each a
// description with its keys in a key cap. The keys themselves belong to the menu commands and
// the window's key handling; nothing here reads or changes them.
class ShortcutSettings final : public QWidget {
    Q_OBJECT

public:
    struct Shortcut {
        QString action;
        // The key cap's text, as this desktop writes the keys ("Ctrl+R").
        QString keys;
        // The keys as a screen reader says them ("Contrôle R").
        QString spokenKeys;
    };
    struct Section {
        QString title;
        QList<Shortcut> shortcuts;
    };

    explicit ShortcutSettings(QWidget* parent = nullptr);

    static const QList<Section>& sections();
};

// One row of the reference: the description, then the key cap at its natural size; one
// accessible element named by the description, valued by the spoken keys.
class ShortcutRow final : public QWidget {
    Q_OBJECT

public:
    ShortcutRow(const ShortcutSettings::Shortcut& shortcut, QWidget* parent = nullptr);

    const ShortcutSettings::Shortcut& shortcut() const { return shortcut_; }
    QWidget* keyCap() const { return keyCap_; }

    // A wrapped description makes the row taller.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    ShortcutSettings::Shortcut shortcut_;
    QWidget* action_ = nullptr;
    QWidget* keyCap_ = nullptr;
};

}  // namespace veltrona
