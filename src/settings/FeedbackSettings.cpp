/*
 * Shows a feedback form and hands its note to the store's send controller. Edits go from the
 * editor into the draft held by AccountSettingsState, whose change signal leads back to refresh,
 * where the widgets are brought in line with draft and store. Sending marks the draft first, then
 * passes a callback holding only guarded pointers to state and store, so the form may be gone when
 * the outcome arrives. A change in the store ends in refresh too, directly or through a draft
 * whose old failure has been cleared.
 */
#include "settings/FeedbackSettings.h"

#include "compose/ComposeSendButton.h"
#include "look/ClickAnimation.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "model/MailComposition.h"
#include "platform/Concurrent.h"
#include "platform/Errors.h"
#include "store/Mailbox.h"
#include "store/SendController.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#ifndef VELTRONA_FEEDBACK_ADDRESS
#error "VELTRONA_FEEDBACK_ADDRESS is set by the build"
#endif

namespace veltrona {

namespace {

QFont statusFont()
{
    return VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout);
}

// The palette keeps the colour as it is at this moment, so this has to run again after an
// appearance change; the form's followAppearance callback does that.
void secondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, VeltronaColors::secondaryLabel());
    palette.setColor(QPalette::Text, VeltronaColors::secondaryLabel());
    widget->setPalette(palette);
}

// The outline of the input box, drawn over it and never in the way of clicks.
class InputBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = VeltronaColors::primaryLabel();
        line.setAlphaF(line.alphaF() * 0.18f);
        painter.setPen(QPen(line, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// A small turning arc: the progress indicator of the authorisation line.
class SmallProgress final : public QWidget {
public:
    explicit SmallProgress(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        auto* timer = new QTimer(this);
        timer->setInterval(80);
        connect(timer, &QTimer::timeout, this, [this] {
            // Thirty degrees every 80 ms makes a full turn in 12 steps, just under a second; the
            // modulo keeps the angle between 0 and 330.
            turn_ = (turn_ + 30) % 360;
            update();
        });
        timer->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(VeltronaColors::secondaryLabel(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // turns the arc clockwise. The span of 270 degrees leaves a quarter open, without which no
        // turning would be visible.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -turn_ * 16, 270 * 16);
    }

private:
    int turn_ = 0;
};

// The window's part of a feedback send's end, written into the window's state whether or not the
// form is still on screen.
void feedbackSent(QPointer<AccountSettingsState> state, QPointer<Mailbox> store, const SendOutcome& outcome)
{
    if (!outcome.sent) {
        // The note as it stands now is kept; only the status changes. Every error counts, a
        // cancelled send included.
        if (state) {
            FeedbackDraft draft = state->feedbackDraft();
            draft.status = FeedbackDraft::Status::failed;
            draft.failure = outcome.failure.value_or(QString());
            state->setFeedbackDraft(draft);
        }
        return;
    }
    // Success replaces the whole draft, so the note and any earlier failure text go together; an
    // open form then empties its editor in refresh.
    if (state)
        state->setFeedbackDraft(FeedbackDraft{QString(), FeedbackDraft::Status::sent, QString()});
    // The pointer is an argument, not a capture: parameters are copied into the coroutine's frame,
    // while the lambda object with its captures is gone when this statement ends, possibly before
    // the coroutine.
    if (store)
        detach([](QPointer<Mailbox> store) -> QCoro::Task<void> {
            if (store)
                co_await store->refresh();
        }(store));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FeedbackSendButton::FeedbackSendButton(QWidget* parent) : QAbstractButton(parent)
{
    setFixedSize(32, 32);
    setCursor(Qt::ArrowCursor);
    // Reached by Tab from the note; a click leaves the focus in the note.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Envoyer le feedback"));
    setAccessibleName(QStringLiteral("Envoyer le feedback"));
    spinner_ = new QTimer(this);
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        turn_ = (turn_ + 30) % 360;
        update();
    });
    setState(false, false);
}

// The form's canSend is false during a send, so a sending button is also disabled, which stops a
// second click, and is drawn on the quiet fill. The timer runs only while sending.
void FeedbackSendButton::setState(bool canSend, bool sending)
{
    canSend_ = canSend;
    sending_ = sending;
    setEnabled(canSend);
    setAccessibleName(sending ? QStringLiteral("Envoi en cours") : QStringLiteral("Envoyer le feedback"));
    if (sending)
        spinner_->start();
    else
        spinner_->stop();
    update();
}

// Limits clicks to the drawn circle by comparing squared distances. At a width of 32 the limit is
// 16 * 16 = 256: the point (4, 4) gives 144 + 144 = 288 and misses, (5, 5) gives 121 + 121 = 242
// and hits.
bool FeedbackSendButton::hitButton(const QPoint& position) const
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(position) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
}

void FeedbackSendButton::keyPressEvent(QKeyEvent* event)
{
    if (!pressOnReturn(*this, *event))
        QAbstractButton::keyPressEvent(event);
}

void FeedbackSendButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(canSend_ ? VeltronaColors::accentTeal() : VeltronaColors::quaternaryFill());
    painter.drawEllipse(QRectF(rect()));
    const QPointF c = QRectF(rect()).center();
    if (showsFocusRing(this)) {
        // Inside the accent circle, in the arrow's colour: an accent ring would not show on it.
        painter.setPen(QPen(AppearanceState::instance().dark() ? Qt::black : Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
        painter.setPen(Qt::NoPen);
    }
    if (sending_) {
        painter.setPen(QPen(VeltronaColors::secondaryLabel(), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(c.x() - 7, c.y() - 7, 14, 14), -turn_ * 16, 270 * 16);
        return;
    }
    const bool dark = AppearanceState::instance().dark();
    const QColor arrow = canSend_ ? (dark ? QColor(Qt::black) : QColor(Qt::white)) : VeltronaColors::secondaryLabel();
    painter.setPen(QPen(arrow, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With the centre at (16, 16) the shaft runs from y = 22 up to y = 10, and the head from (11,
    // 15) through the tip (16, 10) to (21, 15). Shaft and head must keep the same tip.
    painter.drawLine(QPointF(c.x(), c.y() + 6), QPointF(c.x(), c.y() - 6));
    QPainterPath head;
    head.moveTo(c.x() - 5, c.y() - 1);
    head.lineTo(c.x(), c.y() - 6);
    head.lineTo(c.x() + 5, c.y() - 1);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(head);
}

// ---------------------------------------------------------------------------------------------

QString FeedbackSettings::recipient()
{
    return QStringLiteral(VELTRONA_FEEDBACK_ADDRESS);
}

// The form keeps guarded pointers to state and store, and its handlers return early when one they
// need has gone. The child widgets belong to their Qt parents, so the raw pointers to them are
// never deleted here.
FeedbackSettings::FeedbackSettings(AccountSettingsState& state, Mailbox& mailbox, std::function<void()> authorizeSending,
                                   std::function<void()> cancelAuthorization, QWidget* parent)
    : QWidget(parent), state_(&state), mailbox_(&mailbox), authorizeSending_(std::move(authorizeSending)),
      cancelAuthorization_(std::move(cancelAuthorization)), sendRight_(mailbox.canSend())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* box = new InputBox(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 4, 4, 4);
    row->setSpacing(8);
    editor_ = new QTextEdit(box);
    // The composer's message look: the message face, no background or frame of its own.
    editor_->setAcceptRichText(false);
    editor_->setFont(VeltronaFont::messageBody());
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    editor_->document()->setDocumentMargin(0);
    // The 4 above and 4 below are the 8 that editorHeight adds; change them together.
    editor_->setContentsMargins(0, 4, 5, 4);
    editor_->setPlaceholderText(QStringLiteral("Écrire un commentaire…"));
    editor_->setAccessibleName(QStringLiteral("Message de feedback"));
    editor_->setTabChangesFocus(true);
    row->addWidget(editor_, 1, Qt::AlignBottom);
    button_ = new FeedbackSendButton(box);
    row->addWidget(button_, 0, Qt::AlignBottom);
    layout->addWidget(box);

    outcome_ = new VeltronaIconLabel(VeltronaIcon::check, QString(), 14, this);
    outcome_->textLabel()->setFont(statusFont());
    outcome_->textLabel()->setWordWrap(true);
    secondary(outcome_);
    secondary(outcome_->textLabel());
    layout->addWidget(outcome_);

    auto* availabilityRow = new QHBoxLayout();
    availabilityRow->setSpacing(6);
    progress_ = new SmallProgress(this);
    availabilityRow->addWidget(progress_);
    availability_ = new QLabel(this);
    availability_->setFont(statusFont());
    availability_->setWordWrap(true);
    secondary(availability_);
    availabilityRow->addWidget(availability_, 1);
    layout->addLayout(availabilityRow);
    availabilityButton_ = new QPushButton(this);
    availabilityButton_->setFont(statusFont());
    availabilityButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(availabilityButton_, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Filled before textChanged is connected, so loading the saved note does not run noteEdited.
    editor_->setPlainText(state.feedbackDraft().note);
    connect(editor_, &QTextEdit::textChanged, this, &FeedbackSettings::noteEdited);
    connect(button_, &QAbstractButton::clicked, this, &FeedbackSettings::send);
    // One button serves two actions, chosen at the click from the store's state and not from the
    // label. Either callback may be empty; the click then does nothing.
    connect(availabilityButton_, &QPushButton::clicked, this, [this] {
        if (mailbox_ && mailbox_->connecting()) {
            if (cancelAuthorization_)
                cancelAuthorization_();
        } else if (authorizeSending_) {
            authorizeSending_();
        }
    });
    // noteEdited and send leave the widgets alone: they write the draft and rely on this signal to
    // run refresh.
    connect(&state, &AccountSettingsState::feedbackDraftChanged, this, &FeedbackSettings::refresh);
    connect(&mailbox, &Mailbox::changed, this, &FeedbackSettings::storeChanged);
    followAppearance(this, [this] {
        secondary(outcome_);
        secondary(outcome_->textLabel());
        secondary(availability_);
    });
    refresh();
}

// Refresh uses this for the button, and send checks it again because it is public and can be
// called without the button. Trimming serves the test only: a note of spaces is refused, but any
// other goes out with its spaces intact.
bool FeedbackSettings::canSend() const
{
    if (!state_ || !mailbox_)
        return false;
    const FeedbackDraft& draft = state_->feedbackDraft();
    return draft.status != Status::sending && mailbox_->connected() && mailbox_->canSend() && !mailbox_->connecting()
        && !draft.note.trimmed().isEmpty();
}

void FeedbackSettings::send()
{
    MailComposition composition;
    composition.isFeedback = true;
    if (!canSend())
        return;
    FeedbackDraft draft = state_->feedbackDraft();
    const QString note = draft.note;
    // The status changes before the send starts, so a second call already fails canSend, and an
    // outcome reported at once could not be overwritten by the sending status.
    draft.status = Status::sending;
    state_->setFeedbackDraft(draft);
    // The send belongs to the store and its outcome to the window's state, not to this form: it
    // ends and reports even when the sheet closes meanwhile.
    SendRequest request{std::move(composition), recipient(), QString(), QString(), QStringLiteral("Feedback"), note, {}};
    // Copies of the two guarded pointers are captured and not this, so the callback does not
    // depend on the form's lifetime.
    mailbox_->sends().send(std::move(request), [state = state_, store = mailbox_](const SendOutcome& outcome) {
        feedbackSent(state, store, outcome);
    });
}

// Typing after a success turns sent into idle, which hides the success line. A failed status stays
// while the user edits, so its message remains readable.
void FeedbackSettings::noteEdited()
{
    if (!state_)
        return;
    FeedbackDraft draft = state_->feedbackDraft();
    const QString note = editor_->toPlainText();
    if (draft.note == note)
        return;
    draft.note = note;
    if (draft.status == Status::sent && !note.isEmpty())
        draft.status = Status::idle;
    state_->setFeedbackDraft(draft);
}

void FeedbackSettings::storeChanged()
{
    if (!mailbox_ || !state_)
        return;
    // granted stands first so that it receives the store's value whether or not the draft has
    // failed; with the operands swapped the short circuit would skip it. A grant after a failure
    // drops the failure and keeps the note for another try.
    if (sendRight_.granted(mailbox_->canSend()) && state_->feedbackDraft().status == Status::failed) {
        FeedbackDraft draft = state_->feedbackDraft();
        draft.status = Status::idle;
        draft.failure.clear();
        state_->setFeedbackDraft(draft);
        return;
    }
    refresh();
}

void FeedbackSettings::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The note wraps anew at the new width.
    editor_->setFixedHeight(editorHeight());
}

// Takes the text's height but at least three lines, rounded up, plus the vertical margins. With a
// line spacing of 17, one line gives max(51, 17) + 8 = 59 and five lines give 85 + 8 = 93.
int FeedbackSettings::editorHeight() const
{
    const QFontMetricsF metrics(editor_->font());
    const qreal minimum = metrics.lineSpacing() * 3;
    QTextDocument* document = editor_->document();
    // The layout needs the wrap width before it can give a height, so this has to come before
    // documentSize.
    document->setTextWidth(editor_->viewport()->width());
    const qreal content = document->documentLayout()->documentSize().height();
    return int(std::ceil(std::max(minimum, content))) + 8;
}

void FeedbackSettings::refresh()
{
    if (!state_ || !mailbox_)
        return;
    const FeedbackDraft& draft = state_->feedbackDraft();
    // While the user types, the draft already equals the editor's text and the editor is left
    // alone; setPlainText would lose the cursor position and undo history. Only changes from
    // elsewhere get in, such as the note emptied after a send, and the blocker keeps them from
    // returning through noteEdited.
    if (editor_->toPlainText() != draft.note) {
        const QSignalBlocker blocker(editor_);
        editor_->setPlainText(draft.note);
    }
    const bool sending = draft.status == Status::sending;
    editor_->setReadOnly(sending);
    editor_->setEnabled(!sending);
    editor_->setFixedHeight(editorHeight());
    button_->setState(canSend(), sending);

    switch (draft.status) {
    case Status::sent:
        outcome_->setIcon(VeltronaIcon::check);
        outcome_->setText(QStringLiteral("Feedback envoyé."));
        outcome_->show();
        break;
    case Status::failed:
        outcome_->setIcon(VeltronaIcon::warning);
        outcome_->setText(draft.failure);
        outcome_->show();
        break;
    case Status::idle:
    case Status::sending:
        outcome_->hide();
        break;
    }

    const Mailbox& store = *mailbox_;
    // All three start hidden and the branches show what they need, so nothing lingers from the
    // previous state. While the store is restoring without a connection, and when sending is
    // already allowed, the area stays empty.
    progress_->hide();
    availability_->hide();
    availabilityButton_->hide();
    if (!store.connected()) {
        if (!store.restoring()) {
            availability_->setText(QStringLiteral("Mode démo · Envoi indisponible"));
            availability_->show();
        }
    } else if (!store.canSend()) {
        if (store.connecting()) {
            progress_->show();
            availability_->setText(QStringLiteral("Autorisation dans le navigateur…"));
            availability_->show();
            availabilityButton_->setText(QStringLiteral("Annuler l’autorisation"));
        } else {
            if (const std::optional<QString> notice = store.notice()) {
                availability_->setText(*notice);
                availability_->show();
            }
            availabilityButton_->setText(QStringLiteral("Autoriser l’envoi"));
        }
        availabilityButton_->show();
    }
}

}  // namespace veltrona
