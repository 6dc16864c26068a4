#pragma once

#include "reading/ReadingPageHost.h"
#include "reading/ReadingView.h"

#include <QPointer>
#include <QWidget>

namespace veltrona {

class ConversationList;
class MailboxNotices;
class Spinner;
class VeltronaIconLabel;

// The page of one open conversation, in the compact stack or the side-peak panel: the mailbox's
// notices above the reading pane, and the spinner of a conversation change in its bottom trailing
// corner. It follows the store and the window: a newer value of the conversation and new
// neighbours reach the pane, which keeps its state.
class ReadingPage final : public QWidget {
    Q_OBJECT

public:
    ReadingPage(ReadingPageHost* window, const Conversation& conversation, bool inSidePeak, ReadingView::Actions actions,
                QWidget* parent = nullptr);

    ReadingView* readingView() const { return view_; }
    MailboxNotices* notices() const { return notices_; }
    Spinner* modificationProgress() const { return progress_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void followDraft(const QUuid& id, const QString& threadId);
    void bindList();
    void placeProgress();

    GuardedHost<ReadingPageHost> window_;
    QString id_;
    MailboxNotices* notices_;
    QWidget* noticesFrame_;
    ReadingView* view_;
    Spinner* progress_;
    QPointer<const ConversationList> list_;
};

}  // namespace veltrona
