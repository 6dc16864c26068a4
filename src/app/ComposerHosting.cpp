// The window's composer: opening, building, dismissing and closing it.
#include "app/InboxView.h"

#include "look/VeltronaAppearance.h"

namespace veltrona {

void InboxView::startNewMessage()
{
    // A sent new message reloads the selected folder once.
    presentComposer(MailComposition{}, [store = QPointer<Mailbox>(mailbox_.get())](const SentMail&) {
        refreshStore(store);
    });
}

void InboxView::presentComposer(const MailComposition& composition, std::function<void(const SentMail&)> onSent)
{
    if (composerDraft_ || accountSettingsPresented_)
        return;
    setAccountMenuOpen(false);
    // Back to the control that opened it (the new-message button, the list, the forward button)
    // once it closes.
    rememberFocus();
    composerDraft_ = ComposerDraft{composition, displayMode_, std::move(onSent)};
    update();
}

void InboxView::closeComposer()
{
    if (!composerDraft_)
        return;
    composerDraft_.reset();
    update();
}

std::function<void()> InboxView::whileAlive(void (InboxView::*method)())
{
    return [self = QPointer<InboxView>(this), method] {
        if (self)
            (self.data()->*method)();
    };
}

ComposeView* InboxView::composer(const ComposerDraft& draft, ComposeView::Presentation presentation, QWidget* parent)
{
    const QPointer<InboxView> self(this);
    ComposeView::Actions actions;
    actions.authorizeSending = whileAlive(&InboxView::authorizeGmail);
    actions.cancelAuthorization = whileAlive(&InboxView::cancelConnection);
    // The composer has closed itself first: the forward opens in its place with the same onSent.
    actions.onForward = [self, onSent = draft.onSent](const MailComposition& composition) {
        if (self)
            self->presentComposer(composition, onSent);
    };
    actions.onClose = [self] {
        if (self)
            self->closeComposer();
    };
    actions.onSent = draft.onSent;
    auto* view = new ComposeView(draft.composition, *mailbox_, presentation, std::move(actions), parent);
    connect(this, &InboxView::composeDismissalRequested, view, &ComposeView::requestDismissal);
    return view;
}

void InboxView::requestComposeDismissal()
{
    Q_EMIT composeDismissalRequested();
}

std::optional<VeltronaMotionCurve> InboxView::composerMotion(MailDisplay mode, bool opening, bool byMouse)
{
    // Only a click animates; a key (Ctrl+N, Escape) shows or hides at once, as does Reduce Motion.
    if (reduceMotion() || !byMouse)
        return std::nullopt;
    if (mode == MailDisplay::compact)
        return opening ? VeltronaMotion::composerIn() : VeltronaMotion::composerOut();
    return opening ? VeltronaMotion::panelIn() : VeltronaMotion::panelOut();
}

void InboxView::openDraft(const MailComposition& composition)
{
    presentComposer(composition, [store = QPointer<Mailbox>(mailbox_.get())](const SentMail&) { refreshStore(store); });
}

}  // namespace veltrona
