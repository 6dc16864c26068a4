#pragma once

#include "list/ConversationListModel.h"
#include "list/ListHeader.h"
#include "list/MailboxRow.h"
#include "look/MailDisplay.h"
#include "model/MailComposition.h"
#include "store/Drafts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace veltrona {

class ConversationListView;
class Mailbox;
class PacerWaitWatch;

// A row of the list's own states: a spinner with or without a text, an icon over a title, a
// message with a button under it, or a lone button.
class ListState final : public QWidget {
    Q_OBJECT

public:
    explicit ListState(QWidget* parent = nullptr);

    // A spinner over `text`, centred; without a text, a small spinner read as `accessibleName`.
    void showProgress(const QString& text, int minimumHeight, const QString& accessibleName = {});
    void showEmpty(const QString& title, const QString& icon);
    // The text (after the warning icon when `warning`) and the button under it, `spacing` apart,
    // from the rows' text column (140 points in), `top` points down.
    void showMessage(const QString& text, bool warning, const QString& button, std::function<void()> action,
                     int spacing, int top);
    void showButton(const QString& button, std::function<void()> action);
    void showClear();

    QString text() const;
    QPushButton* button() const { return button_; }
    QWidget* spinner() const { return spinner_; }

private:
    void reset();
    void recolour();

    QHBoxLayout* line_;
    QLabel* icon_;
    QLabel* label_;
    QWidget* spinner_;
    QPushButton* button_;
    std::function<void()> action_;
    QString iconName_;
    int iconSize_ = 0;
};

// The saved drafts as rows, newest first.
class DraftRowsModel final : public MailboxRowsModel {
    Q_OBJECT

public:
    explicit DraftRowsModel(QObject* parent = nullptr);
    void setStore(DraftStore* store);
    DraftStore* store() const { return store_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    MailboxRowData rowData(int row) const override;
    bool startsDay(int row) const override;

    // The recipients shown ("Sans destinataire" when blank) and the subject (else the note, the
    // first attachment's name, or "Sans objet").
    static QString recipientsText(const SavedDraft& draft);
    static QString subjectText(const SavedDraft& draft);

protected:
    void datesChanged() override;

private:
    // What the rows show of each draft, in the store's order as last told: a changed draft is
    // found in it after the store has moved it.
    struct Row {
        QUuid id;
        std::optional<QDate> day;
    };
    Row rowOf(const SavedDraft& draft) const;
    void rebuild();
    void draftChanged(const QUuid& id);
    void neighbourChanged(int row);

    QPointer<DraftStore> store_;
    QList<Row> rows_;
};

// The list area: header, states, conversation or draft rows, and automatic paging. It reads the
// store and calls its operations; what belongs to the window (destination, drafts shown, logo key,
// sign-in actions, opening a row) comes in through setters and goes out through signals.
class ConversationListArea final : public QWidget {
    Q_OBJECT

public:
    // The window's part of what the list shows.
    struct Context {
        MailboxDestination destination = MailboxDestination::inbox;
        bool showingDrafts = false;
        QString logoKey;
        // The window's refresh action; none while it is not offered.
        std::function<void()> refresh;
        std::optional<bool> canCancelAuthorization;  // none: derived from the store
        std::optional<bool> canUseConnectionAction;
    };

    explicit ConversationListArea(Mailbox& mailbox, QWidget* parent = nullptr);

    void setContext(Context context);
    const Context& context() const { return context_; }
    // "Now" and the time zone of the rows' days and dates (the user's, unless a test fixes them).
    void setClock(MailboxClock clock);
    void setTimeZone(const QTimeZone& zone);

    ConversationListView* view() const { return view_; }
    ListHeader* header() const { return header_; }
    ListState* topState() const { return top_; }
    ListState* bottomState() const { return bottom_; }
    ConversationListModel* conversations() const { return conversations_; }
    DraftRowsModel* drafts() const { return drafts_; }
    // "drafts", the search text, or "folder:" and the destination.
    QString identity() const;
    bool draftsVisible() const;
    std::optional<QString> emptyTitle() const;

Q_SIGNALS:
    void conversationOpened(const QString& id);
    void draftOpened(const MailComposition& composition);
    void connectRequested();
    void cancelRequested();

private:
    void update();
    void updateHeader();
    void updateStates();
    void placeStates();
    void followShownList();
    void pageIfNear();
    QList<RowAction> actionsFor(int row);

    QPointer<Mailbox> mailbox_;
    Context context_;
    ConversationListView* view_;
    ListHeader* header_;
    ListState* top_;
    ListState* bottom_;
    ConversationListModel* conversations_;
    DraftRowsModel* drafts_;
    QString identity_;
    bool paginationShown_ = false;
    // Whether the state rows were last chosen for an empty list (none: not for conversations).
    std::optional<bool> statesForEmpty_;
    std::optional<QString> askedPage_;
    // What the list's load, next page or search page waits for in the request pacer.
    PacerWaitWatch* waitWatch_ = nullptr;
};

}  // namespace veltrona
