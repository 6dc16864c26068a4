#pragma once

#include "model/MailComposition.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace veltrona {

class Mailbox;

// One message as the user sent it: the composition and its fields as they stood at the press.
// Without `subject` the envelope gives it (replies).
struct SendRequest {
    MailComposition composition;
    QString recipients;
    QString cc;
    QString bcc;
    std::optional<QString> subject;
    QString note;
    QList<OutgoingAttachment> attachments;
};

// How a send ended: sent, failed with a text to show, or cancelled (the account went meanwhile).
struct SendOutcome {
    std::optional<SentMail> sent;
    std::optional<QString> failure;
    bool cancelled = false;
};

// The sends of the window's editors (composer, reply sheet, inline reply, feedback form), one
// per composition, each idle, sending, sent or failed. A send belongs to the store, not to the
// editor that started it: its end runs the host's effects given at the start even when that
// editor is gone. An editor follows its own composition through the signals, connected with
// itself as context, so nothing reaches an editor that no longer exists.
class SendController final : public QObject {
    Q_OBJECT

public:
    enum class State { idle, sending, sent, failed };
    // The host's reaction to the end of a send, run first, whoever started it and whether or not
    // that editor still lives.
    using HostEffects = std::function<void(const SendOutcome&)>;

    explicit SendController(Mailbox& mailbox);

    // A composition never sent, or whose send was cancelled, is idle.
    State state(const QUuid& composition) const;
    bool sending(const QUuid& composition) const { return state(composition) == State::sending; }
    // The text of the composition's last failure while it is `failed`.
    std::optional<QString> failure(const QUuid& composition) const;

    // Starts sending `request` unless its composition is being sent already; false then.
    bool send(SendRequest request, HostEffects hostEffects = {});

Q_SIGNALS:
    void stateChanged(const QUuid& composition, veltrona::SendController::State state);
    // After the host's effects, for the editor's own: a send of `composition` ended.
    void ended(const QUuid& composition, const veltrona::SendOutcome& outcome);

private:
    struct Entry {
        State state = State::idle;
        std::optional<QString> failure;
    };

    static QCoro::Task<void> run(QPointer<SendController> self, QPointer<Mailbox> mailbox, SendRequest request,
                                 HostEffects hostEffects);
    void finish(const QUuid& composition, const SendOutcome& outcome, const HostEffects& hostEffects);
    void setState(const QUuid& composition, Entry entry);

    QPointer<Mailbox> mailbox_;
    QHash<QUuid, Entry> entries_;
};

}  // namespace veltrona
