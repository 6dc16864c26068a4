#pragma once

#include "look/RowActionButton.h"

#include <functional>

namespace veltrona {

// The back button of a pushed reading page, or the close button of the side-peak panel.
class MailboxCloseButton final : public RowActionButton {
    Q_OBJECT

public:
    MailboxCloseButton(bool inSidePeak, std::function<void()> action, QWidget* parent = nullptr);

    bool inSidePeak() const { return inSidePeak_; }

private:
    bool inSidePeak_;
};

}  // namespace veltrona
