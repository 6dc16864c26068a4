// The window's composer: opening, building, dismissing and closing it.
#include "app/InboxView.h"

namespace veltrona {

void InboxView::startNewMessage()
{
    closeConversation();
    composerDraft_ = ComposerDraft{MailComposition{}, displayMode_, {}};
    update();
}

void InboxView::presentComposer(const MailComposition& composition, std::function<void(const SentMail&)> onSent)
{
    if (composerDraft_ || accountSettingsPresented_)
        return;
    accountMenuOpen_ = false;
    composerDraft_ = ComposerDraft{composition, displayMode_, std::move(onSent)};
    update();
}

void InboxView::closeComposer()
{
    composerDraft_.reset();
    update();
}

ComposeView* InboxView::composer(const ComposerDraft& draft, ComposeView::Presentation presentation, QWidget* parent)
{
    ComposeView::Actions actions;
    actions.onClose = [self = QPointer<InboxView>(this)] {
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

}  // namespace veltrona
