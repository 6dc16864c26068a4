/*
 * Builds the page around one conversation: a block of notices on top, the reading view below and a
 * small spinner floating in the corner. The page keeps only the conversation's id and takes
 * everything else again from the window and its store. Signals from the store, its drafts, the
 * shown list and the window all lead to one method, follow, which brings every part up to date.
 * bindList moves the list connections whenever another list is shown, and runs before follow.
 */
#include "app/ReadingPage.h"

#include "app/InboxView.h"
#include "app/LetterHeader.h"
#include "app/ListHeader.h"
#include "app/VeltronaColors.h"
#include "app/VeltronaFont.h"
#include "app/VeltronaIcon.h"
#include "store/ConversationList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// Rows start hidden and without text; showNotice fills and reveals them.
VeltronaIconLabel* noticeRow(VeltronaIcon icon, QWidget* parent)
{
    auto* row = new VeltronaIconLabel(icon, QString(), 14, parent);
    row->textLabel()->setFont(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout));
    row->textLabel()->setWordWrap(true);
    // The user may copy a message to look it up.
    row->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    keepSecondaryText(row);
    row->hide();
    return row;
}

void showNotice(VeltronaIconLabel* row, const std::optional<QString>& text)
{
    // Without a value the row is hidden but keeps its old text. A value that is an empty string
    // still shows the row.
    row->setVisible(text.has_value());
    if (text)
        row->setText(*text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ReadingNotices::ReadingNotices(QWidget* parent)
    : QWidget(parent), drafts_(noticeRow(VeltronaIcon::warning, this)), authorizing_(new QWidget(this)),
      notice_(noticeRow(VeltronaIcon::warning, this)), session_(noticeRow(VeltronaIcon::key, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto* authorizing = new QHBoxLayout(authorizing_);
    authorizing->setContentsMargins(0, 0, 0, 0);
    authorizing->setSpacing(6);
    authorizing->addWidget(new Spinner(12, authorizing_));
    auto* title = new QLabel(QStringLiteral("Autorisation dans le navigateur…"), authorizing_);
    title->setFont(VeltronaFont::face("SFProText-Regular", 12, TextStyle::callout));
    keepSecondaryText(title);
    authorizing->addWidget(title, 1);
    authorizing_->hide();
    column->addWidget(drafts_);
    column->addWidget(authorizing_);
    column->addWidget(notice_);
    column->addWidget(session_);
}

// Shows the block when there is an authorisation, a notice or a session notice, then sets each row
// from the store.
void ReadingNotices::follow(const Mailbox& mailbox)
{
    // A connection counts as waiting for the browser only until loading starts, at which point
    // this line gives way.
    const bool authorizing = mailbox.connecting() && !mailbox.isLoading();
    const std::optional<QString> notice = mailbox.notice();
    const std::optional<QString>& session = mailbox.sessionNotice();
    const bool shown = authorizing || notice || session;
    // When the whole block is hidden the rows are left as they were, so their own state may be out
    // of date until it is shown again.
    setVisible(shown);
    if (!shown)
        return;
    std::optional<QString> drafts;
    if (const std::optional<QString>& failure = mailbox.drafts().failure())
        drafts = QStringLiteral("Brouillons · ") + *failure;
    showNotice(drafts_, drafts);
    authorizing_->setVisible(authorizing);
    showNotice(notice_, notice);
    showNotice(session_, session);
}

// Lists the shown texts from top to bottom. The block is tested first because its rows can keep an
// earlier state while it is hidden. isHidden looks at each widget's own flag, so the answer holds
// even before the window is on screen, when isVisible would be false.
QStringList ReadingNotices::texts() const
{
    QStringList result;
    if (isHidden())
        return result;
    if (!drafts_->isHidden())
        result << drafts_->text();
    if (!authorizing_->isHidden())
        result << QStringLiteral("Autorisation dans le navigateur…");
    if (!notice_->isHidden())
        result << notice_->text();
    if (!session_->isHidden())
        result << session_->text();
    return result;
}

// ---------------------------------------------------------------------------------------------

ReadingPage::ReadingPage(InboxView* window, const Conversation& conversation, bool inSidePeak,
                         ReadingView::Actions actions, QWidget* parent)
    : QWidget(parent), window_(window), id_(conversation.id)
{
    // The window is read at once, so it must not be null here.
    Mailbox& store = window->mailbox();
    const InboxView::Neighbors neighbors = window->conversationNeighbors(conversation.id);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The notices: at most 625 points wide, leading-aligned, the block centred like the pane.
    noticesFrame_ = new QWidget(this);
    auto* frame = new QHBoxLayout(noticesFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch(0);
    auto* padded = new QWidget(noticesFrame_);
    // The limit includes the side margins: 625 + 76 = 701 points, which leaves 625 for the text.
    padded->setMaximumWidth(625 + 2 * 38);
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(38, 16, 38, 0);
    notices_ = new ReadingNotices(padded);
    padding->addWidget(notices_);
    frame->addWidget(padded, 1);
    frame->addStretch(0);
    layout->addWidget(noticesFrame_);

    view_ = new ReadingView(conversation, store, window->logoKey(), neighbors.previous, neighbors.next, inSidePeak,
                            std::move(actions), this);
    layout->addWidget(view_, 1);

    // The spinner belongs to no layout; placeProgress positions it over the view. Since it covers
    // part of the view, it lets mouse events through.
    progress_ = new Spinner(14, this);
    progress_->setAccessibleName(QStringLiteral("Mise à jour de la boîte"));
    progress_->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(&store, &Mailbox::changed, this, &ReadingPage::follow);
    connect(&store.drafts(), &DraftStore::changed, this, &ReadingPage::follow);
    // Rebinding comes first: follow alone would leave the page listening to the list that is no
    // longer shown.
    connect(&store, &Mailbox::shownListChanged, this, [this] {
        bindList();
        follow();
    });
    connect(window, &InboxView::stateChanged, this, &ReadingPage::follow);
    bindList();
    follow();
}

// Drops the connections from the former list before making new ones. Without that, changes in a
// list no longer shown would still refresh the page, and binding the same list twice would call
// follow twice for each change.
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

// Safe to repeat, since it sets state rather than adding to it. The draft connection is made
// unique for the same reason: a plain connect would add one more call to follow each time it ran.
void ReadingPage::follow()
{
    if (!window_)
        return;
    const Mailbox& store = window_->mailbox();
    // The draft store is replaced with the account; the page goes with it, but not before this.
    connect(&store.drafts(), &DraftStore::changed, this, &ReadingPage::follow, Qt::UniqueConnection);
    notices_->follow(store);
    // The frame goes with the notices so that its 16-point top margin takes no room. The test must
    // be isHidden: inside a hidden frame isVisible is false, and the frame would never come back.
    noticesFrame_->setVisible(!notices_->isHidden());
    // If the conversation is not among the store's, the loop ends without a match and the view
    // keeps the one it last had.
    for (const Conversation& conversation : store.conversations()) {
        if (conversation.id == id_) {
            view_->setConversation(conversation);
            break;
        }
    }
    const InboxView::Neighbors neighbors = window_->conversationNeighbors(id_);
    view_->setNeighbors(neighbors.previous, neighbors.next);
    progress_->setVisible(store.modifying());
    // Placed again here as well as on resize, so the spinner is in its corner and above the view
    // whenever it appears.
    placeProgress();
}

void ReadingPage::placeProgress()
{
    // Keeps 12 points from the right and bottom edges: on a 600 by 400 page a 14-point square
    // spinner goes to (574, 374).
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
