// The window's side of the settings sheet: the stored settings it edits that the window keeps.
#include "app/InboxView.h"
#include "look/VeltronaSettings.h"

namespace veltrona {

void InboxView::setLogoKey(const QString& key)
{
    if (logoKey_ == key)
        return;
    logoKey_ = key;
    VeltronaSettings().setValue(QLatin1String(logoKeyKey), key);
    update();
}

}  // namespace veltrona
