/*
 * Builds one button for two places: the constructor's flag picks the title, icon and icon size,
 * and a click runs the action given by the owner.
 */
#include "look/MailboxCloseButton.h"

#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaIcon.h"

namespace veltrona {

MailboxCloseButton::MailboxCloseButton(bool inSidePeak, std::function<void()> action, QWidget* parent)
    : RowActionButton(parent), inSidePeak_(inSidePeak)
{
    const QString title = inSidePeak ? QStringLiteral("Fermer le volet") : QStringLiteral("Précédent");
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    // In side peak the cross is drawn 13 points wide inside the arrow's 16-point frame.
    setIconSize(inSidePeak ? QSize(13, 13) : QSize(16, 16));
    // The tint is fixed when the icon is made, so making it belongs in this callback. It reads the
    // member, as the constructor's parameter is gone by any later call.
    followAppearance(this, [this] {
        setIcon(veltronaQIcon(inSidePeak_ ? VeltronaIcon::close : VeltronaIcon::previous, VeltronaColors::primaryLabel()));
    });
    // An empty std::function throws when called, hence the test before running it.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

}  // namespace veltrona
