#pragma once

#include "gmail/GmailQuota.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace veltrona {

class Mailbox;

// Keeps a place's words about a wait in the request pacer current: what Mailbox::waitNotice()
// says of the place's wait, told to `show` each time it changes (the seconds go down while the
// wait lasts; none once it has ended). The constructor already tells a wait under way: make the
// watch once what `show` draws on is built.
class PacerWaitWatch final : public QObject {
    Q_OBJECT

public:
    using Wait = std::function<std::optional<PacerWait>(const Mailbox&)>;
    using Show = std::function<void(const std::optional<QString>&)>;

    PacerWaitWatch(Mailbox& mailbox, Wait wait, Show show, QObject* parent);

    const std::optional<QString>& notice() const { return notice_; }
    // Reads the wait again (the place asks for another wait).
    void refresh();

private:
    QPointer<Mailbox> mailbox_;
    Wait wait_;
    Show show_;
    std::optional<QString> notice_;
    QTimer ticker_;
};

}  // namespace veltrona
