/*
 * Shows the mailbox's current list, either conversations or saved drafts, in one view with a
 * header above the rows and a state row above and below them. Changes reported by the mailbox lead
 * to update(), which refreshes the header, the state rows and the row buttons, or first calls
 * followShownList() when another list has to be shown. placeStates() turns the mailbox's flags
 * into what the two state rows say, and pageIfNear() asks for the next page once the lower one
 * comes close. The draft rows keep their own record of ids and days, so that one changed draft can
 * be told to the view as a single insertion, removal, move or repaint.
 */
#include "list/ConversationListArea.h"

#include "list/ConversationListView.h"
#include "look/ClickAnimation.h"
#include "look/FocusOrder.h"
#include "look/MailboxStyle.h"
#include "look/RoundedButton.h"
#include "look/VeltronaAccessibility.h"
#include "look/VeltronaAppearance.h"
#include "look/VeltronaIcon.h"
#include "model/TextDirection.h"
#include "notices/PacerWaitWatch.h"
#include "store/Mailbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrona {

// --- ListState ---

ListState::ListState(QWidget* parent)
    : QWidget(parent), line_(new QHBoxLayout), icon_(new QLabel(this)), label_(new QLabel(this)),
      spinner_(new Spinner(16, this)), button_(new RoundedButton(QString(), this))
{
    // The column must be installed before showClear() runs at the end: reset() takes layout() and
    // casts it to this QVBoxLayout.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    line_->setContentsMargins(0, 0, 0, 0);
    line_->setSpacing(6);
    line_->addWidget(icon_);
    line_->addWidget(label_, 1);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    column->addLayout(line_);
    column->addWidget(button_, 0, Qt::AlignLeft);
    VeltronaAccessibility::markDecorative(icon_);
    label_->setWordWrap(true);
    connect(button_, &QPushButton::clicked, this, [this] {
        // The action may replace this state: run it from a copy.
        const std::function<void()> action = action_;
        if (action)
            action();
    });
    showClear();
}

// Each show method starts here, so nothing of the former state stays behind: the vertical line of
// showEmpty(), the wide left margin of showMessage() or the centred button of showButton(). A
// layout or label property that a show method sets needs its default restored here as well. The
// label's text is left alone, since the label is hidden.
void ListState::reset()
{
    spinner_->hide();
    spinner_->setAccessibleName(QString());
    icon_->hide();
    iconName_.clear();
    iconSize_ = 0;
    line_->setDirection(QBoxLayout::LeftToRight);
    line_->setStretchFactor(label_, 1);
    line_->setAlignment(icon_, Qt::Alignment());
    label_->hide();
    label_->setFont(MailboxStyle::caption());
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button_->hide();
    action_ = {};
    setMinimumHeight(0);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::Alignment());
    column->setAlignment(line_, Qt::Alignment());
    column->setAlignment(button_, Qt::AlignLeft);
    followAppearance(this, [this] { recolour(); });
}

// Draws label and icon in the current colours; also run when the appearance changes. The icon size
// tells the states apart: 32 is set by showEmpty() alone and gives its title the primary ink,
// anything else gets the secondary one. iconName_ and iconSize_ must therefore be set before this
// is called.
void ListState::recolour()
{
    QPalette palette = label_->palette();
    // Inside the list's viewport labels draw with the Text role.
    const QColor ink = iconSize_ == 32 ? MailboxStyle::primaryLabel() : MailboxStyle::secondaryLabel();
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    label_->setPalette(palette);
    if (!iconName_.isEmpty())
        icon_->setPixmap(MailboxStyle::icon(iconName_, QSize(iconSize_, iconSize_), MailboxStyle::secondaryLabel(), devicePixelRatioF()));
}

// With an empty text the label is hidden and the spinner stands alone; accessibleName is then what
// tells a screen reader what is loading. The minimum height lets the caller choose between a tall
// row in an empty list (140) and a slim one next to rows (42 or 26).
void ListState::showProgress(const QString& text, int minimumHeight, const QString& accessibleName)
{
    reset();
    spinner_->show();
    spinner_->setAccessibleName(accessibleName);
    label_->setText(text);
    label_->setVisible(!text.isEmpty());
    label_->setAlignment(Qt::AlignCenter);
    setMinimumHeight(minimumHeight);
    layout()->setAlignment(Qt::AlignCenter);
    layout()->setAlignment(line_, Qt::AlignCenter);
    updateGeometry();
}

void ListState::showEmpty(const QString& title, const QString& icon)
{
    reset();
    iconName_ = icon;
    iconSize_ = 32;
    icon_->show();
    label_->setText(title);
    label_->setFont(MailboxStyle::sectionTitle());
    label_->setAlignment(Qt::AlignCenter);
    label_->show();
    // The icon stands over its title.
    line_->setDirection(QBoxLayout::TopToBottom);
    // The label's stretch of 1 served to fill the width beside the icon. In a vertical line it
    // would take up spare height instead and pull the title away from the icon.
    line_->setStretchFactor(label_, 0);
    line_->setAlignment(icon_, Qt::AlignHCenter);
    recolour();
    setMinimumHeight(140);
    layout()->setAlignment(Qt::AlignCenter);
    // Icon and title keep together in the middle of the row.
    layout()->setAlignment(line_, Qt::AlignCenter);
    updateGeometry();
}

// A message always comes with a button, and action_ is what its click runs. Only a warning gets
// the icon; without it the line holds just the text. The spacing is the gap between text and
// button, and top is the distance from the upper edge of the row.
void ListState::showMessage(const QString& text, bool warning, const QString& button, std::function<void()> action,
                            int spacing, int top)
{
    reset();
    line_->setDirection(QBoxLayout::LeftToRight);
    line_->setAlignment(icon_, Qt::AlignTop);
    if (warning) {
        iconName_ = QStringLiteral("warning");
        iconSize_ = 14;
        icon_->show();
    }
    label_->setText(text);
    // The user may copy a message to look it up.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->show();
    button_->setText(button);
    button_->show();
    action_ = std::move(action);
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setContentsMargins(140, top, 0, 0);
    column->setSpacing(spacing);
    recolour();
    updateGeometry();
}

void ListState::showButton(const QString& button, std::function<void()> action)
{
    reset();
    button_->setText(button);
    button_->show();
    action_ = std::move(action);
    setMinimumHeight(42);
    layout()->setAlignment(button_, Qt::AlignCenter);
    updateGeometry();
}

// Leaves a blank row that still has a height. placeStates() uses it for a next page that is not
// loading yet; the bare spinner shown during the load has the same minimum height of 26, so the
// row need not grow when loading starts.
void ListState::showClear()
{
    reset();
    setMinimumHeight(26);
    updateGeometry();
}

QString ListState::text() const
{
    // isHidden() looks at the label's own flag. isVisible() would also be false whenever a parent
    // is not on screen, and the text would then seem to be missing.
    return label_->isHidden() ? QString() : label_->text();
}

// --- DraftRowsModel ---

DraftRowsModel::DraftRowsModel(QObject* parent) : MailboxRowsModel(parent) {}

// The reset begins before store_ is swapped, because rowCount() and rowData() read store_ directly
// and the view must not see the new store with the old rows. Disconnecting the former store keeps
// its later signals from changing rows that now belong to another one. A null store is allowed and
// gives an empty model.
void DraftRowsModel::setStore(DraftStore* store)
{
    beginResetModel();
    if (store_)
        store_->disconnect(this);
    store_ = store;
    if (store) {
        connect(store, &DraftStore::itemsReplaced, this, [this] {
            beginResetModel();
            rebuild();
            endResetModel();
        });
        // A key typed in a composer changes one draft: only its row and the row after it (which
        // may gain or lose its date) are told.
        connect(store, &DraftStore::draftChanged, this, [this](const QUuid& id) { draftChanged(id); });
    }
    rebuild();
    endResetModel();
}

// The day is computed in the model's time zone, so the stored rows go stale when the zone changes;
// datesChanged() then rebuilds them.
DraftRowsModel::Row DraftRowsModel::rowOf(const SavedDraft& draft) const
{
    return {draft.id(), MailboxDates::day(draft.updated, timeZone())};
}

// Emits nothing itself: callers put it between beginResetModel() and endResetModel().
void DraftRowsModel::rebuild()
{
    rows_.clear();
    if (!store_)
        return;
    for (const SavedDraft& draft : store_->items())
        rows_.push_back(rowOf(draft));
}

// Tells the view that the date heading of a row may have come or gone. Callers pass positions
// without checking them, such as the one after the last row, so a row out of range is ignored
// here.
void DraftRowsModel::neighbourChanged(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row), index(row), {ShowsDateRole, DateTextRole});
}

// Turns one changed draft into the smallest model change. The store already holds the new order
// while rows_ still holds what the view was last told, so "from" is looked up in rows_ and "to" in
// the store. The sizes must then agree: with 3 rows, a new draft needs 3 + 1 = 4 items and a
// removed one 3 - 1 = 2. Any other size means that more than this draft differs, and the model is
// reset.
void DraftRowsModel::draftChanged(const QUuid& id)
{
    const auto& items = store_->items();
    int from = -1;
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) {
            from = i;
            break;
        }
    }
    int to = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].id() == id) {
            to = i;
            break;
        }
    }
    // Whatever else differs (drafts are one change at a time), the rows start again from the store.
    if (rows_.size() + (from < 0 ? 1 : 0) - (to < 0 ? 1 : 0) != items.size()) {
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    // The id is in neither list and the sizes agree, so there is nothing to tell the view.
    if (from < 0 && to < 0)
        return;
    if (to < 0) {
        beginRemoveRows({}, from, from);
        rows_.removeAt(from);
        endRemoveRows();
        // After the removal, "from" is the position of the row that followed the removed one. If
        // that one had opened its day, the date now has to show here.
        neighbourChanged(from);
        return;
    }
    const Row row = rowOf(items[to]);
    if (from < 0) {
        beginInsertRows({}, to, to);
        rows_.insert(to, row);
        endInsertRows();
        neighbourChanged(to + 1);
        return;
    }
    if (from == to) {
        // The old day can only come from rows_, since the store's draft has already been
        // overwritten. It has to be compared before the row is replaced on the next line.
        const bool dayChanged = rows_[to].day != row.day;
        rows_[to] = row;
        if (!dayChanged) {
            // Same place, same day: the row keeps its height and only repaints.
            Q_EMIT dataChanged(index(to), index(to), {IdRole, CorrespondentRole, SubjectRole, DateRole, DateTextRole});
            return;
        }
        // Without a list of roles, Qt takes every role as changed, the date heading included, so
        // the view can also work out the row's height again.
        Q_EMIT dataChanged(index(to), index(to));
        neighbourChanged(to + 1);
        return;
    }
    // Qt counts the destination before the row is taken out, while QList::move() counts it
    // afterwards. Moving row 0 of A, B, C to the end gives from = 0 and to = 2: beginMoveRows()
    // needs 3, the place after C, and move(0, 2) yields B, C, A. Moving upwards, both use the same
    // number.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rows_.move(from, to);
    rows_[to] = row;
    endMoveRows();
    Q_EMIT dataChanged(index(to), index(to));
    // The rows that now follow the moved one's old and new places may gain or lose their date.
    const int after = to > from ? from : from + 1;
    // For A, B, C, D with A moved from 0 to 2, the rows are B, C, A, D: B at 0 has lost its
    // predecessor and D at 3 has a new one. With D moved from 3 to 1 they are A, D, B, C: the old
    // place has no follower, as 4 is out of range, and B at 2 now follows D.
    neighbourChanged(after);
    if (to + 1 != after)
        neighbourChanged(to + 1);
}

int DraftRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !store_ ? 0 : int(rows_.size());
}

QString DraftRowsModel::recipientsText(const SavedDraft& draft)
{
    const QString recipients = draft.fields.recipients.trimmed();
    return recipients.isEmpty() ? QStringLiteral("Sans destinataire") : recipients;
}

// Takes the first thing that identifies the draft: subject, note, name of the first attachment,
// then a fixed text. Blanks do not count, so a subject of two spaces with the note "Bonjour" shows
// "Bonjour".
QString DraftRowsModel::subjectText(const SavedDraft& draft)
{
    const QString subject = draft.fields.subject.trimmed();
    if (!subject.isEmpty())
        return subject;
    const QString note = draft.fields.note.trimmed();
    if (!note.isEmpty())
        return note;
    if (!draft.fields.attachments.isEmpty())
        return direction::withoutOverrides(draft.fields.attachments.first().filename);  // a file name shows its real extension
    return QStringLiteral("Sans objet");
}

// Reads the draft from the store and not from rows_, which holds only id and day. The row must be
// within the store's items, and a store must be set. The action count of 1 has to match the single
// button that actionsFor() offers for a draft.
MailboxRowData DraftRowsModel::rowData(int row) const
{
    const SavedDraft& draft = store_->items().at(row);
    MailboxRowData data;
    data.id = draft.id().toString(QUuid::WithoutBraces);
    data.date = draft.updated;
    data.showsDate = startsDay(row);
    data.correspondent = recipientsText(draft);
    data.subject = subjectText(draft);
    data.hasAttachments = !draft.fields.attachments.isEmpty();
    data.actionCount = 1;
    return data;
}

// The first row has no predecessor and passes nullopt as the previous day. Each later row is
// compared with the one above it, which is why changes to a row also go to its neighbour.
bool DraftRowsModel::startsDay(int row) const
{
    const auto& items = store_->items();
    const auto day = MailboxDates::day(items.at(row).updated, timeZone());
    const auto previous = row > 0 ? MailboxDates::day(items.at(row - 1).updated, timeZone()) : std::nullopt;
    return MailboxDates::startsDay(previous, day);
}

void DraftRowsModel::datesChanged()
{
    beginResetModel();
    rebuild();
    endResetModel();
}

// --- ConversationListArea ---

ConversationListArea::ConversationListArea(Mailbox& mailbox, QWidget* parent)
    : QWidget(parent), mailbox_(&mailbox), view_(new ConversationListView(this)), header_(new ListHeader),
      top_(new ListState), bottom_(new ListState), conversations_(new ConversationListModel(this)),
      drafts_(new DraftRowsModel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setHeader(header_);
    view_->setTopState(top_);
    view_->setBottomState(bottom_);
    // The header and the state above the rows are read before the rows; the state below, after.
    FocusOrder::placeBefore(header_, view_);
    FocusOrder::placeBefore(top_, view_);
    // The number of actions given to the conversation model must agree with the list built by
    // actionsFor(): the read toggle is always there, archiving only where the mailbox offers it,
    // hence 2 or 1.
    view_->setActions([this](int row) { return actionsFor(row); });
    conversations_->setActionCount([this](const Conversation& c) {
        return mailbox_ && mailbox_->offersArchiving(c) ? 2 : 1;
    });

    connect(header_, &ListHeader::connectRequested, this, &ConversationListArea::connectRequested);
    connect(header_, &ListHeader::cancelRequested, this, &ConversationListArea::cancelRequested);
    connect(view_, &ConversationListView::rowOpened, this, [this](int row) {
        if (draftsVisible()) {
            if (drafts_->store() && row < drafts_->rowCount())
                Q_EMIT draftOpened(drafts_->store()->items().at(row).composition);
        } else if (row < conversations_->rowCount()) {
            Q_EMIT conversationOpened(conversations_->conversation(row).id);
        }
    });
    connect(view_, &ConversationListView::bottomStateNearChanged, this, &ConversationListArea::pageIfNear);
    connect(&mailbox, &Mailbox::changed, this, &ConversationListArea::update);
    connect(&mailbox, &Mailbox::shownListChanged, this, &ConversationListArea::followShownList);
    waitWatch_ = new PacerWaitWatch(
        mailbox, [](const Mailbox& m) { return m.listWait(); }, [this](const std::optional<QString>&) { updateStates(); },
        this);
    // The state rows depend on whether the list is empty, not on its rows: a synchronisation that
    // inserts rows one by one into a long list costs them nothing.
    for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(conversations_), static_cast<QAbstractItemModel*>(drafts_)}) {
        // Updates if the list is empty now, was empty at the last placement, or had no placement
        // for conversations (drafts are shown). A row added to 500 finds statesForEmpty_ false and
        // costs nothing; the first row of an empty list finds it true and clears the empty state.
        const auto emptinessMayHaveChanged = [this] {
            if (conversations_->rowCount() == 0 || !statesForEmpty_ || *statesForEmpty_)
                updateStates();
        };
        connect(model, &QAbstractItemModel::rowsInserted, this, emptinessMayHaveChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, emptinessMayHaveChanged);
        connect(model, &QAbstractItemModel::modelReset, this, &ConversationListArea::updateStates);
    }
    followShownList();
}

void ConversationListArea::setClock(MailboxClock clock)
{
    conversations_->setClock(clock);
    drafts_->setClock(std::move(clock));
    view_->viewport()->update();
}

void ConversationListArea::setTimeZone(const QTimeZone& zone)
{
    conversations_->setTimeZone(zone);
    drafts_->setTimeZone(zone);
    view_->viewport()->update();
}

void ConversationListArea::setContext(Context context)
{
    // Has to be worked out before context_ is overwritten. Both branches end in update(), so a
    // change to the refresh state or the permissions alone still reaches the header.
    const bool listChanged = context.destination != context_.destination || context.showingDrafts != context_.showingDrafts;
    context_ = std::move(context);
    view_->setLogoKey(context_.logoKey);
    if (listChanged)
        followShownList();
    else
        update();
}

// A search takes precedence over the drafts: while results are shown this is false, and the drafts
// come back once the search ends.
bool ConversationListArea::draftsVisible() const
{
    return context_.showingDrafts && mailbox_ && !mailbox_->showsSearchResults();
}

// A key for the list on screen. When it changes, followShownList() goes back to the top and drops
// the current row; while it stays the same, the reader keeps their place. The search text is part
// of it, so a new query counts as a new list.
QString ConversationListArea::identity() const
{
    if (draftsVisible())
        return QStringLiteral("drafts");
    if (mailbox_ && mailbox_->showsSearchResults())
        return mailbox_->searchText().value_or(QString());
    // Indexed by the enum's value, so the order must follow MailboxDestination. The titles in
    // updateHeader() and the icons in placeStates() depend on the same order.
    static const char* names[] = {"inbox", "unread", "sent", "archived"};
    return QStringLiteral("folder:") + QLatin1String(names[int(context_.destination)]);
}

// Brings models, view and identity in line with the mailbox, then calls update(). The two call
// each other: update() comes back here if the identity, the visible model or the draft store
// differs. All three are settled before the last line, so that call goes straight on to the header
// and states. A new condition in update() must be settled here too, or the calls would never end.
void ConversationListArea::followShownList()
{
    if (!mailbox_)
        return;
    const bool unreadOnly = !mailbox_->showsSearchResults() && context_.destination == MailboxDestination::unread;
    if (conversations_->list() != &mailbox_->shownList() || conversations_->unreadOnly() != unreadOnly)
        conversations_->setList(&mailbox_->shownList(), unreadOnly);
    if (drafts_->store() != &mailbox_->drafts()) {
        drafts_->setStore(&mailbox_->drafts());
        // The header shows the draft store's failure; the rest of a draft change is the rows'.
        connect(&mailbox_->drafts(), &DraftStore::failureChanged, this, &ConversationListArea::updateHeader,
                Qt::UniqueConnection);
    }
    MailboxRowsModel* model = draftsVisible() ? static_cast<MailboxRowsModel*>(drafts_) : conversations_;
    view_->setModel(model);
    view_->setAccessibleName(draftsVisible() ? QStringLiteral("Brouillons") : QStringLiteral("Conversations"));
    const QString identity = this->identity();
    if (identity != identity_) {
        identity_ = identity;
        view_->scrollToTop();
        view_->resetCurrentRow();
    }
    update();
}

void ConversationListArea::update()
{
    if (!mailbox_)
        return;
    // A search shown or ended, or the drafts hidden by it, changes the list and its identity; a
    // new account brings a new draft store.
    if (identity() != identity_ || (draftsVisible() != (view_->model() == drafts_))
        || drafts_->store() != &mailbox_->drafts())
        return followShownList();
    updateHeader();
    updateStates();
    view_->refreshActions();
}

void ConversationListArea::updateHeader()
{
    Mailbox& m = *mailbox_;
    ListHeaderState state;
    if (draftsVisible())
        state.title = QStringLiteral("Draft");
    else if (m.showsSearchResults())
        state.title = QStringLiteral("Résultats de recherche");
    else {
        static const char* titles[] = {"Boîte de réception", "Non lus", "Envoyés", "Archivés"};
        state.title = QString::fromUtf8(titles[int(context_.destination)]);
    }
    state.showsRefresh = !draftsVisible() && !m.showsSearchResults();
    state.refresh = context_.refresh;
    state.loading = m.isLoading();
    state.modifying = m.modifying();
    state.connected = m.connected();
    state.canCancelAuthorization = context_.canCancelAuthorization.value_or(m.authorizing());
    // A value given by the context wins. Otherwise the button works while there is an
    // authorization to cancel, even though the mailbox is busy then, or when nothing at all is in
    // progress.
    state.canUseConnectionAction = context_.canUseConnectionAction.value_or(
        state.canCancelAuthorization || (!m.restoring() && !m.isLoading() && !m.connecting() && !m.modifying()));
    if (!(m.connected() && (m.canSend() || m.canModify())))
        state.badge = m.connected() ? QStringLiteral("Lecture seule") : QStringLiteral("Mode démo");
    state.notices = MailboxNotices::of(m);
    header_->setState(state);
}

// Returns nothing while further pages exist, since an empty list is not yet an empty folder. A
// notice is checked before the folder's own title, so that a mailbox in trouble is not described
// as having no conversations. The caller has checked that the mailbox exists.
std::optional<QString> ConversationListArea::emptyTitle() const
{
    if (mailbox_->hasMoreConversations())
        return std::nullopt;
    if (mailbox_->notice())
        return QStringLiteral("Boîte indisponible");
    switch (context_.destination) {
    case MailboxDestination::inbox:
        return QStringLiteral("Aucune conversation");
    case MailboxDestination::unread:
        return QStringLiteral("Aucune conversation non lue");
    case MailboxDestination::sent:
        return QStringLiteral("Aucun message envoyé");
    case MailboxDestination::archived:
        return QStringLiteral("Aucune conversation archivée");
    }
    return std::nullopt;
}

void ConversationListArea::updateStates()
{
    // A "Réessayer" going with the focus: the list has it then, not the control Qt would pass it
    // to elsewhere in the window; after a click, without its ring, as a click on the list leaves it.
    const FocusOrder::HandOver handOver;
    // The focused widget is noted before placeStates() may hide it, because Qt moves the focus on
    // when that happens. The pointer can still be used afterwards: a state hides and reuses its
    // widgets.
    QWidget* focus = window()->focusWidget();
    const bool focusInState = focus && (top_->isAncestorOf(focus) || bottom_->isAncestorOf(focus));
    placeStates();
    if (focusInState && (!focus->isVisible() || !focus->isEnabled()))
        view_->setFocus(actionFocusReason() == Qt::OtherFocusReason ? Qt::MouseFocusReason : Qt::ShortcutFocusReason);
}

void ConversationListArea::placeStates()
{
    if (!mailbox_)
        return;
    Mailbox& m = *mailbox_;
    // Cleared first, so that each early return below leaves paging off; only the end of the method
    // switches it on again. An unset statesForEmpty_ stands for the drafts, where neither state
    // row is used.
    paginationShown_ = false;
    statesForEmpty_.reset();
    if (draftsVisible()) {
        top_->hide();
        bottom_->hide();
        return;
    }
    const bool empty = conversations_->rowCount() == 0;
    statesForEmpty_ = empty;
    const QPointer<Mailbox> store = mailbox_;
    // A wait in the request pacer of more than a second is said where the list waits.
    const std::optional<QString> wait = waitWatch_ ? waitWatch_->notice() : std::nullopt;
    // Fills one state for the search: the upper one in an empty list, the lower one after existing
    // rows. The order of the cases matters, as a search in progress hides an earlier error. The
    // button actions outlive this call, so they hold their own guarded pointer to the mailbox and
    // not the local references.
    const auto searchStatus = [&](ListState* state, bool listEmpty) {
        if (m.searching()) {
            const QString text = listEmpty ? QStringLiteral("Recherche en cours…") : QStringLiteral("Chargement des résultats suivants…");
            state->showProgress(wait.value_or(text), listEmpty ? 140 : 42);
        } else if (m.searchError()) {
            state->showMessage(*m.searchError(), true, QStringLiteral("Réessayer"), [store] {
                if (store)
                    store->loadMoreSearchResults();
            }, 6, 8);
        } else if (m.hasMoreSearchResults()) {
            state->showButton(QStringLiteral("Afficher plus de résultats"), [store] {
                if (store)
                    store->loadMoreSearchResults();
            });
        } else if (listEmpty) {
            state->showEmpty(QStringLiteral("Aucun e-mail trouvé"), QStringLiteral("search"));
        } else {
            state->hide();
            return;
        }
        state->show();
    };

    if (m.showsSearchResults()) {
        if (empty)
            searchStatus(top_, true);
        else
            top_->hide();
        if (empty)
            bottom_->hide();
        else
            searchStatus(bottom_, false);
        return;
    }

    // While the launch opens the account, an empty list says nothing yet: its stored rows or its
    // first load come next, and the window waits for them before it shows.
    if (empty && m.restoring()) {
        top_->hide();
        bottom_->hide();
        return;
    }
    // After the browser step of a sign-in, the account opens before its folder loads: the empty
    // list has not been asked yet.
    const bool opening = m.connected() && m.connecting() && !m.authorizing();
    const bool waiting = empty && (m.isLoading() || m.modifying() || opening);
    if (!empty) {
        // Rows shown while the folder is brought up to date: only a wait is worth a line.
        if (wait && m.isLoading()) {
            top_->showProgress(*wait, 42);
            top_->show();
        } else {
            top_->hide();
        }
    } else if (waiting) {
        top_->showProgress(wait.value_or(QStringLiteral("Chargement de la boîte…")), 140);
        top_->show();
    } else if (const std::optional<QString> title = emptyTitle()) {
        static const char* icons[] = {"tray", "envelope", "sent", "archive"};
        top_->showEmpty(*title, QLatin1String(icons[int(context_.destination)]));
        top_->show();
    } else {
        top_->hide();
    }

    // The next-page row exists only while the folder has further pages and nothing is awaited.
    if (!m.hasMoreConversations() || waiting) {
        bottom_->hide();
        askedPage_.reset();
        return;
    }
    const std::optional<QString> request = m.loadingMore() ? std::nullopt : m.nextPageRequest();
    if (const std::optional<QString> error = m.nextPageError()) {
        bottom_->showMessage(*error, false, QStringLiteral("Réessayer"), [store] {
            if (store)
                store->retryNextPage();
        }, 5, 0);
    } else if (empty && (m.loadingMore() || request)) {
        // The upper row is hidden in this case, because emptyTitle() gives no title while pages
        // remain. The lower row therefore takes the full 140 that an empty list's state has.
        bottom_->showProgress(wait.value_or(QStringLiteral("Chargement des conversations suivantes…")), 140);
    } else if (m.loadingMore() && wait) {
        bottom_->showProgress(*wait, 42);
    } else if (m.loadingMore()) {
        bottom_->showProgress(QString(), 26, QStringLiteral("Chargement des conversations suivantes"));
    } else {
        bottom_->showClear();
    }
    bottom_->show();
    paginationShown_ = true;
    // No request is open, for instance because a page is loading. Forgetting the last one lets the
    // next request be asked, even if it has the same text.
    if (!request)
        askedPage_.reset();
    // The row may already be in sight, as in a list shorter than the window, and no further change
    // of nearness would then start the load. paginationShown_ has to be set before this call.
    pageIfNear();
}

void ConversationListArea::pageIfNear()
{
    // The next-page row asks once per page request while it is in sight or close to it.
    if (!mailbox_ || !paginationShown_ || !isVisible() || view_->model() != conversations_ || !view_->bottomStateNear())
        return;
    const std::optional<QString> request = mailbox_->loadingMore() ? std::nullopt : mailbox_->nextPageRequest();
    if (!request || request == askedPage_)
        return;
    // Noted before loadMore(): if that reports a change at once, placeStates() leads back here and
    // the same request is not sent twice. While a request stays the same after an error, it is not
    // repeated by scrolling either; the button does that.
    askedPage_ = request;
    mailbox_->loadMore(*request);
}

QList<RowAction> ConversationListArea::actionsFor(int row)
{
    QList<RowAction> actions;
    if (!mailbox_)
        return actions;
    const QPointer<Mailbox> store = mailbox_;
    if (draftsVisible()) {
        if (!drafts_->store() || row >= drafts_->rowCount())
            return actions;
        // The action keeps the draft's id and not its row, because rows may have moved by the time
        // it runs.
        const QUuid id = drafts_->store()->items().at(row).id();
        const QPointer<DraftStore> drafts = drafts_->store();
        actions.push_back({QStringLiteral("Supprimer le brouillon"), QStringLiteral("trash"), true, [drafts, id] {
                               if (drafts)
                                   drafts->remove(id);
                           }});
        return actions;
    }
    if (row >= conversations_->rowCount())
        return actions;
    // Titles and icons come from the row as it is now; the store decides again when it is asked.
    const Conversation c = conversations_->conversation(row);
    // While changes are not possible the buttons are disabled but stay in the list, so their
    // number still matches the model's action count.
    const bool enabled = mailbox_->canChangeConversation();
    const ConversationAction toggle = c.unread ? ConversationAction::markRead : ConversationAction::markUnread;
    actions.push_back({c.unread ? QStringLiteral("Marquer comme lu") : QStringLiteral("Marquer comme non lu"),
                       c.unread ? QStringLiteral("openEnvelope") : QStringLiteral("envelope"), enabled, [store, id = c.id, toggle] {
                           if (store)
                               store->modify(id, toggle);
                       }});
    if (mailbox_->offersArchiving(c))
        actions.push_back({QStringLiteral("Archiver"), QStringLiteral("archive"), enabled, [store, id = c.id] {
                               if (store)
                                   store->modify(id, ConversationAction::archive);
                           }});
    return actions;
}

}  // namespace veltrona
