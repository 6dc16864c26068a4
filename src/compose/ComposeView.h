#pragma once

#include "model/MailComposition.h"

#include <QFrame>
#include <QPointer>

#include <functional>

namespace veltrona {

class Mailbox;

// The message composer: a new message, a reply or a forward, in one of three presentations.
// The host owns the view; the composer closes itself only through `onClose`.
class ComposeView final : public QFrame {
    Q_OBJECT

public:
    enum class Presentation { compact, sheet, sidePeak };

    // What the host gives the composer to call.
    struct Actions {
        std::function<void()> authorizeSending;
        std::function<void()> cancelAuthorization;
        std::function<void(const MailComposition&)> onForward;
        std::function<void()> onClose;
        std::function<void(const SentMail&)> onSent;
    };

    ComposeView(MailComposition composition, Mailbox& mailbox, Presentation presentation, Actions actions,
                QWidget* parent = nullptr);

    Presentation presentation() const { return presentation_; }
    const MailComposition& composition() const { return composition_; }
    // A send is in flight: the composer refuses to close.
    bool sending() const { return sending_; }

public Q_SLOTS:
    // The host's dismissal request (backdrop click): closes unless sending.
    void requestDismissal();

private:
    MailComposition composition_;
    QPointer<Mailbox> mailbox_;
    Presentation presentation_;
    Actions actions_;
    bool sending_ = false;
};

}  // namespace veltrona
