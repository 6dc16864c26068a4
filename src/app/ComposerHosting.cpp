// The window's composer: opening, building, placing (a card over the window or the side-peak
// panel), dismissing and closing it.
#include "app/InboxView.h"

#include "app/MailboxScreen.h"
#include "look/ClickAnimation.h"
#include "look/VeltronaAppearance.h"
#include "reading/SidePeakPanel.h"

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

std::optional<InboxView::ComposerDraft> InboxView::compactDraft() const
{
    if (composerDraft_ && composerDraft_->displayMode == MailDisplay::compact)
        return composerDraft_;
    return std::nullopt;
}

std::optional<InboxView::ComposerDraft> InboxView::sidePeakDraft() const
{
    if (composerDraft_ && composerDraft_->displayMode == MailDisplay::sidePeak)
        return composerDraft_;
    return std::nullopt;
}

void InboxView::layoutComposer()
{
    SidePeakPanel* panel = mailboxScreen_ ? mailboxScreen_->sidePeakPanel() : nullptr;
    if (!composerDraft_) {
        if (panel && composer_ && panel->isShowingPanel()) {
            // Leaving an empty panel behind, the composer slides out with it after a click.
            const bool last = !mailboxScreen_->sidePeakPage();
            if (last)
                panel->slideOut(clickAnimation(VeltronaMotion::panelOut()));
        }
        if (panel)
            panel->setComposer(nullptr);
        if (composer_)
            disconnect(this, nullptr, composer_, nullptr);
        if (compactOverlay_) {
            // The focus goes back before the card is disabled: Qt would otherwise clear it from
            // the card's field, and a screen reader would hear that field once more as it goes.
            returnFocus();
            // The card takes its composer with it: after a click it slides down and fades first,
            // after a key or a menu command (or with reduced motion) it goes at once.
            if (compactOverlay_->composer() == composer_)
                composer_ = nullptr;
            compactOverlay_->disappear(clickAnimation(VeltronaMotion::composerOut()));
        }
        compactOverlay_ = nullptr;
        if (composer_)
            composer_->deleteLater();
        composer_ = nullptr;
        return;
    }
    const bool compact = composerDraft_->displayMode == MailDisplay::compact;
    const auto presentation = compact ? ComposeView::Presentation::compact : ComposeView::Presentation::sidePeak;
    if (composer_ && (composer_->composition().id != composerDraft_->composition.id
                      || composer_->presentation() != presentation)) {
        if (panel)
            panel->setComposer(nullptr);
        composer_->deleteLater();
        composer_ = nullptr;
    }
    if (!composer_) {
        // An opening composer takes the focus from the search field, now and after "/".
        focusSearchWhenShown_ = false;
        setSearchFocused(false);
        // Opened by a click it moves in; by a key, a menu command or under reduced motion it is
        // simply there.
        const std::optional<VeltronaMotionCurve> motion =
            clickAnimation(compact ? VeltronaMotion::composerIn() : VeltronaMotion::panelIn());
        if (compact) {
            if (!compactOverlay_) {
                compactOverlay_ = new CompactComposerOverlay(this);
                connect(compactOverlay_, &CompactComposerOverlay::backdropClicked, this,
                        &InboxView::requestComposeDismissal);
            }
            composer_ = composer(*composerDraft_, presentation, compactOverlay_->card());
            compactOverlay_->setComposer(composer_);
            compactOverlay_->setGeometry(rect());
            compactOverlay_->show();
            compactOverlay_->raise();
            compactOverlay_->appear(motion);
        } else {
            composer_ = composer(*composerDraft_, presentation, panel);
            if (panel) {
                const bool wasShowing = panel->isShowingPanel();
                panel->setComposer(composer_);
                if (!wasShowing)
                    panel->slideIn(motion);
            }
        }
        // Straight to the control it opens on: a screen reader hears that one, not the
        // composer's frame on the way.
        composer_->openingControl()->setFocus(Qt::OtherFocusReason);
    }
    if (compact && compactOverlay_) {
        compactOverlay_->setGeometry(rect());
        compactOverlay_->raise();
    } else if (compactOverlay_) {
        compactOverlay_->hide();
        compactOverlay_->deleteLater();
        compactOverlay_ = nullptr;
    }
}

void InboxView::openDraft(const MailComposition& composition)
{
    presentComposer(composition, [store = QPointer<Mailbox>(mailbox_.get())](const SentMail&) { refreshStore(store); });
}

}  // namespace veltrona
