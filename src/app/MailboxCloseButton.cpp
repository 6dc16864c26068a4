/*
 * Builds the button that leaves a reading page, with wording and icon chosen once, at
 * construction, for the side peak or the full page.
 */
#include "app/MailboxCloseButton.h"

#include "app/VeltronaColors.h"
#include "app/VeltronaIcon.h"

namespace veltrona {

MailboxCloseButton::MailboxCloseButton(bool inSidePeak, std::function<void()> action, QWidget* parent)
    : RowActionButton(parent), inSidePeak_(inSidePeak)
{
    const QString title = inSidePeak ? QStringLiteral("Fermer le volet") : QStringLiteral("Précédent");
    setText(title);
    setToolTip(title);
    setAccessibleName(title);
    setIcon(veltronaQIcon(inSidePeak ? VeltronaIcon::close : VeltronaIcon::previous, VeltronaColors::primaryLabel()));
    setIconSize(inSidePeak ? QSize(13, 13) : QSize(16, 16));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a button without an action does nothing
        // when clicked.
        if (action)
            action();
    });
}

}  // namespace veltrona
