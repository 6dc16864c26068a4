#include "notices/PacerWaitWatch.h"

#include "store/Mailbox.h"

#include <chrono>

namespace veltrona {

PacerWaitWatch::PacerWaitWatch(Mailbox& mailbox, Wait wait, Show show, QObject* parent)
    : QObject(parent), mailbox_(&mailbox), wait_(std::move(wait)), show_(std::move(show))
{
    // Often enough for the notice to come a second into the wait and its seconds to go down
    // one by one.
    ticker_.setInterval(std::chrono::milliseconds(250));
    connect(&ticker_, &QTimer::timeout, this, &PacerWaitWatch::refresh);
    connect(&mailbox, &Mailbox::waitsChanged, this, &PacerWaitWatch::refresh);
    refresh();
}

void PacerWaitWatch::refresh()
{
    const std::optional<PacerWait> wait = mailbox_ ? wait_(*mailbox_) : std::nullopt;
    if (wait && !ticker_.isActive())
        ticker_.start();
    else if (!wait)
        ticker_.stop();
    std::optional<QString> notice = Mailbox::waitNotice(wait, std::chrono::steady_clock::now());
    if (notice == notice_)
        return;
    notice_ = std::move(notice);
    show_(notice_);
}

}  // namespace veltrona
