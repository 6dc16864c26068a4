#pragma once

#include "model/MailComposition.h"

#include <QFrame>

#include <functional>

namespace veltrona {

// The composer as it stands until the real one arrives: a card that names what is being written
// and offers to cancel, which closes it.
class ComposeView final : public QFrame {
    Q_OBJECT

public:
    enum class Presentation { compact, sheet, sidePeak };

    ComposeView(MailComposition composition, Presentation presentation, std::function<void()> onClose,
                QWidget* parent = nullptr);

    Presentation presentation() const { return presentation_; }
    const MailComposition& composition() const { return composition_; }

private:
    MailComposition composition_;
    Presentation presentation_;
};

}  // namespace veltrona
