#include "reading/ReadingPage.h"

#include "look/Spinner.h"
#include "look/VeltronaColors.h"
#include "look/VeltronaFont.h"
#include "look/VeltronaIcon.h"
#include "notices/MailboxNotices.h"
#include "reading/LetterHeader.h"
#include "store/ConversationList.h"
#include "store/Mailbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrona {

ReadingPage::ReadingPage(ReadingPageHost* window, const Conversation& conversation, bool inSidePeak,
                         ReadingView::Actions actions, QWidget* parent)
    : QWidget(parent), window_(window), id_(conversation.id)
{
    Mailbox& store = window->mailbox();
    const ConversationNeighbors neighbors = window->conversationNeighbors(conversation.id);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The notices: at most 625 points wide, leading-aligned, the block centred like the pane.
    noticesFrame_ = new QWidget(this);
    auto* frame = new QHBoxLayout(noticesFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch(0);
    auto* padded = new QWidget(noticesFrame_);
    padded->setMaximumWidth(625 + 2 * 38);
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(38, 16, 38, 0);
    notices_ = new MailboxNotices(padded);
    padding->addWidget(notices_);
    frame->addWidget(padded, 1);
    frame->addStretch(0);
    layout->addWidget(noticesFrame_);

    view_ = new ReadingView(conversation, store, window->logoKey(), neighbors.previous, neighbors.next, inSidePeak,
                            std::move(actions), this);
    layout->addWidget(view_, 1);

    progress_ = new Spinner(14, this);
    progress_->setAccessibleName(QStringLiteral("Mise à jour de la boîte"));
    progress_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&store, &Mailbox::changed, this, &ReadingPage::follow);
    connect(&store.drafts(), &DraftStore::draftChanged, this, &ReadingPage::followDraft);
    connect(&store, &Mailbox::shownListChanged, this, [this] {
        bindList();
        follow();
    });
    window->followState(this, [this] { follow(); });
    bindList();
    follow();
}

void ReadingPage::bindList()
{
    if (list_)
        list_->disconnect(this);
    if (!window_)
        return;
    list_ = &window_->mailbox().shownList();
    for (auto signal : {&ConversationList::rowsInserted, &ConversationList::rowsRemoved, &ConversationList::rowMoved})
        connect(list_, signal, this, &ReadingPage::follow);
    connect(list_, &ConversationList::rowChanged, this, &ReadingPage::follow);
}

void ReadingPage::follow()
{
    if (!window_)
        return;
    const Mailbox& store = window_->mailbox();
    // The draft store is replaced with the account; the page goes with it, but not before this.
    connect(&store.drafts(), &DraftStore::draftChanged, this, &ReadingPage::followDraft, Qt::UniqueConnection);
    // A draft failure alone does not bring the block onto the reading page.
    const MailboxNotices::State state = MailboxNotices::of(store);
    const bool shown = state.authorizing || state.notice || state.sessionNotice;
    notices_->setState(shown ? state : MailboxNotices::State{});
    noticesFrame_->setVisible(shown);
    // Row by row: this runs on every change of the list, and the list as one copy would be made
    // again after each.
    const ConversationList& list = store.shownList();
    if (const qsizetype row = list.indexOf(id_); row >= 0)
        view_->setConversation(list.at(row));
    const ConversationNeighbors neighbors = window_->conversationNeighbors(id_);
    view_->setNeighbors(neighbors.previous, neighbors.next);
    view_->setLogoKey(window_->logoKey());
    progress_->setVisible(store.modifying());
    placeProgress();
}

void ReadingPage::followDraft(const QUuid&, const QString& threadId)
{
    // A draft of another conversation, or a new message, changes nothing here.
    if (threadId == id_)
        follow();
}

void ReadingPage::placeProgress()
{
    progress_->move(width() - 12 - progress_->width(), height() - 12 - progress_->height());
    progress_->raise();
}

void ReadingPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeProgress();
}

void ReadingPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), VeltronaColors::textBackground());
}

}  // namespace veltrona
