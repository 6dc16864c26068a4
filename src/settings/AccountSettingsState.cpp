/*
 * Keeps the sheet's chosen section and feedback draft on the window, and signals only when a value
 * really changes.
 */
#include "settings/AccountSettingsState.h"

namespace veltrona {

AccountSettingsState::AccountSettingsState(QObject* parent) : QObject(parent) {}

AccountSettingsState& AccountSettingsState::of(QObject* window)
{
    // Direct children only, so a state object deeper in the tree is not taken for this window's.
    if (auto* state = window->findChild<AccountSettingsState*>(QString(), Qt::FindDirectChildrenOnly))
        return *state;
    return *new AccountSettingsState(window);
}

void AccountSettingsState::setPreference(AccountPreference preference)
{
    if (preference_ == preference)
        return;
    // Stored before the signal, because showSection() reads it back.
    preference_ = preference;
    Q_EMIT preferenceChanged(preference);
}

void AccountSettingsState::setFeedbackDraft(const FeedbackDraft& draft)
{
    if (feedbackDraft_ == draft)
        return;
    feedbackDraft_ = draft;
    Q_EMIT feedbackDraftChanged();
}

}  // namespace veltrona
