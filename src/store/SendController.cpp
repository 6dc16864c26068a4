/*
 * Runs the sends of a mailbox and remembers how each composition stands. A send is recorded as
 * sending, handed to a detached coroutine that awaits the mailbox, and settled in `finish`, which
 * stores the result, runs the host's effects and then emits the signals. An absent entry means
 * idle. Guarded pointers to the controller and the mailbox let either be destroyed while a send
 * waits.
 */
#include "store/SendController.h"

#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "store/Mailbox.h"

namespace veltrona {

SendController::SendController(Mailbox& mailbox) : QObject(&mailbox), mailbox_(&mailbox) {}

SendController::State SendController::state(const QUuid& composition) const
{
    const auto entry = entries_.constFind(composition);
    return entry == entries_.cend() ? State::idle : entry->state;
}

std::optional<QString> SendController::failure(const QUuid& composition) const
{
    const auto entry = entries_.constFind(composition);
    return entry == entries_.cend() ? std::nullopt : entry->failure;
}

bool SendController::send(SendRequest request, HostEffects hostEffects)
{
    // Copied out first, because the request is moved into the coroutine below.
    const QUuid id = request.composition.id;
    if (sending(id))
        return false;
    // Recorded before the coroutine starts, so a second send of the same composition, even from a
    // slot of this signal, returns false.
    setState(id, Entry{State::sending, std::nullopt});
    detach(run(QPointer<SendController>(this), mailbox_, std::move(request), std::move(hostEffects)));
    return true;
}

// Static, with its arguments taken by value: they live in the coroutine's frame, so the wait does
// not depend on the controller still existing.
QCoro::Task<void> SendController::run(QPointer<SendController> self, QPointer<Mailbox> mailbox, SendRequest request,
                                      HostEffects hostEffects)
{
    SendOutcome outcome;
    try {
        if (!mailbox)
            throw CancellationError();
        outcome.sent = co_await mailbox->send(request.composition, request.recipients, request.cc, request.bcc,
                                              request.subject, request.note, request.attachments);
    } catch (const CancellationError&) {
        outcome.cancelled = true;
        outcome.failure = CancellationError().description();
    } catch (...) {
        outcome.failure = describe(std::current_exception());
    }
    // The store went meanwhile, and with it every window that could show the outcome.
    if (!self)
        co_return;
    self->finish(request.composition.id, outcome, hostEffects);
}

void SendController::finish(const QUuid& composition, const SendOutcome& outcome, const HostEffects& hostEffects)
{
    // Stays idle for a cancelled send, whose text reaches the listeners but is not kept.
    Entry entry;
    if (outcome.sent)
        entry.state = State::sent;
    else if (!outcome.cancelled) {
        entry.state = State::failed;
        entry.failure = outcome.failure;
    }
    // Recorded before anyone hears of it, so a host effect that opens an editor for the same
    // composition finds it no longer sending.
    if (entry.state == State::idle)
        entries_.remove(composition);
    else
        entries_.insert(composition, entry);
    // The effects or a slot may delete the controller, hence a check after each.
    const QPointer<SendController> self(this);
    if (hostEffects)
        hostEffects(outcome);
    if (!self)
        return;
    Q_EMIT ended(composition, outcome);
    if (self)
        Q_EMIT stateChanged(composition, entry.state);
}

void SendController::setState(const QUuid& composition, Entry entry)
{
    const State state = entry.state;
    entries_.insert(composition, std::move(entry));
    Q_EMIT stateChanged(composition, state);
}

}  // namespace veltrona
