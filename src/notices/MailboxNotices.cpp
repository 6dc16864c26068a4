/*
 * Shows a mailbox's notices as a column of rows and keeps them current. Signals from the mailbox
 * and its draft store lead to follow(), which takes a snapshot with of() and hands it to
 * setState(), the one place that shows or hides rows after construction. A column built without a
 * mailbox is driven by direct calls to setState(). The last snapshot is kept, and texts() answers
 * from it.
 */
#include "notices/MailboxNotices.h"

#include "look/MailboxStyle.h"
#include "look/Spinner.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaIcon.h"
#include "store/Drafts.h"
#include "store/Mailbox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace veltrona {

namespace {

// Shared by the label, the accessible name and texts(), so that what is read out or listed matches
// what is shown.
const QString authorizingText = QStringLiteral("Autorisation dans le navigateur…");

// Builds a row without text, hidden until setState() has a notice for it. The parent widget owns
// it.
VeltronaIconLabel* noticeRow(VeltronaIcon icon, QWidget* parent)
{
    auto* row = new VeltronaIconLabel(icon, QString(), 14, parent);
    row->textLabel()->setFont(MailboxStyle::caption());
    row->textLabel()->setWordWrap(true);
    // The user may copy a message to look it up.
    row->textLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->setTint(MailboxStyle::secondaryLabel());
    VeltronaAccessibility::markDecorative(row->iconWidget());
    VeltronaAccessibility::markAlert(row);
    row->hide();
    return row;
}


}  // namespace

MailboxNotices::State MailboxNotices::of(const Mailbox& mailbox)
{
    State state;
    state.draftFailure = mailbox.drafts().failure();
    state.authorizing = mailbox.authorizing();
    state.notice = mailbox.notice();
    state.sessionNotice = mailbox.sessionNotice();
    return state;
}

// The rows are children of this widget, which deletes them. Those made in the initialiser list
// still have to be added to the column below, in the order texts() lists them.
MailboxNotices::MailboxNotices(QWidget* parent)
    : QWidget(parent), draftNotice_(noticeRow(VeltronaIcon::warning, this)), authorizing_(new QWidget(this)),
      notice_(noticeRow(VeltronaIcon::warning, this)), sessionNotice_(noticeRow(VeltronaIcon::key, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(draftNotice_);
    auto* authorizingRow = new QHBoxLayout(authorizing_);
    authorizingRow->setContentsMargins(0, 0, 0, 0);
    authorizingRow->setSpacing(6);
    auto* spinner = new Spinner(12, authorizing_);
    VeltronaAccessibility::markDecorative(spinner);
    authorizingRow->addWidget(spinner);
    auto* text = new QLabel(authorizingText, authorizing_);
    text->setFont(MailboxStyle::caption());
    authorizingText_ = text;
    authorizingRow->addWidget(text);
    authorizingRow->addStretch(1);
    authorizing_->hide();
    authorizing_->setAccessibleName(authorizingText);
    VeltronaAccessibility::markAlert(authorizing_);
    column->addWidget(authorizing_);
    column->addWidget(notice_);
    column->addWidget(sessionNotice_);
    // recolour() reads all four labels, authorizingText_ among them, so it is registered only once
    // they exist.
    followAppearance(this, [this] { recolour(); });
    // Without notices the column takes no space, not even its neighbours' spacing.
    hide();
}

void MailboxNotices::recolour()
{
    const QColor secondary = MailboxStyle::secondaryLabel();
    for (QLabel* label : {draftNotice_->textLabel(), notice_->textLabel(), sessionNotice_->textLabel(), authorizingText_}) {
        // Starts from the label's own palette, so roles other than the two set here keep their
        // colours.
        QPalette palette = label->palette();
        // Inside the list's viewport labels draw with the Text role.
        palette.setColor(QPalette::WindowText, secondary);
        palette.setColor(QPalette::Text, secondary);
        label->setPalette(palette);
    }
    for (VeltronaIconLabel* row : {draftNotice_, notice_, sessionNotice_})
        row->setTint(secondary);
}

// The delegated constructor has built the rows by the time follow() fills them. That first call
// shows notices already present, without waiting for a change.
MailboxNotices::MailboxNotices(Mailbox& mailbox, QWidget* parent) : MailboxNotices(parent)
{
    mailbox_ = &mailbox;
    connect(&mailbox, &Mailbox::changed, this, &MailboxNotices::follow);
    follow();
}

void MailboxNotices::follow()
{
    // The pointer clears itself when the mailbox is destroyed; the rows then keep their last
    // state.
    if (!mailbox_)
        return;
    // A new account brings a new draft store.
    if (drafts_ != &mailbox_->drafts()) {
        // The old store may be gone already, and its connections with it. If it still lives, its
        // failures must no longer refresh this column. Connecting only on a change of store also
        // keeps repeated calls from piling up connections.
        if (drafts_)
            drafts_->disconnect(this);
        drafts_ = &mailbox_->drafts();
        connect(drafts_, &DraftStore::failureChanged, this, &MailboxNotices::follow);
    }
    setState(of(*mailbox_));
}

void MailboxNotices::setState(const State& state)
{
    state_ = state;
    // An absent value hides the row. A failure "disque plein" is shown as "Brouillons · disque
    // plein".
    draftNotice_->showNotice(state.draftFailure ? std::optional(QStringLiteral("Brouillons · ") + *state.draftFailure) : std::nullopt);
    authorizing_->setVisible(state.authorizing);
    notice_->showNotice(state.notice);
    sessionNotice_->showNotice(state.sessionNotice);
    setVisible(state.draftFailure || state.authorizing || state.notice || state.sessionNotice);
}

// Goes by the state and not by the widgets' visibility, since a child of a window not yet shown
// counts as invisible in Qt even when it has a notice.
QStringList MailboxNotices::texts() const
{
    QStringList texts;
    if (state_.draftFailure)
        texts << draftNotice_->text();
    if (state_.authorizing)
        texts << authorizingText;
    if (state_.notice)
        texts << notice_->text();
    if (state_.sessionNotice)
        texts << sessionNotice_->text();
    return texts;
}

}  // namespace veltrona
