#pragma once

#include "settings/AccountPreference.h"

#include <QObject>
#include <QString>

namespace veltrona {

// The feedback form's text and the outcome of its last send.
struct FeedbackDraft {
    enum class Status { idle, sending, sent, failed };

    QString note;
    Status status = Status::idle;
    // The error's text when the status is `failed`.
    QString failure;

    friend bool operator==(const FeedbackDraft&, const FeedbackDraft&) = default;
};

// What the settings sheet keeps in the window rather than in itself: the selected section and the
// feedback draft. They live as long as the window (a child of it) and are never written to disk,
// so closing and reopening the sheet finds them again and a relaunch starts afresh.
class AccountSettingsState final : public QObject {
    Q_OBJECT

public:
    explicit AccountSettingsState(QObject* parent = nullptr);

    // The window's state object, made on first use as a child of `window`.
    static AccountSettingsState& of(QObject* window);

    AccountPreference preference() const { return preference_; }
    void setPreference(AccountPreference preference);

    const FeedbackDraft& feedbackDraft() const { return feedbackDraft_; }
    void setFeedbackDraft(const FeedbackDraft& draft);

Q_SIGNALS:
    void preferenceChanged(AccountPreference preference);
    void feedbackDraftChanged();

private:
    AccountPreference preference_ = AccountPreference::display;
    FeedbackDraft feedbackDraft_;
};

}  // namespace veltrona
