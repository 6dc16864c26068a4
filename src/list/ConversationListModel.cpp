#include "list/ConversationListModel.h"

#include "store/ConversationList.h"

#include <algorithm>

namespace veltrona {

MailboxRowsModel::MailboxRowsModel(QObject* parent) : QAbstractListModel(parent) {}

void MailboxRowsModel::setClock(MailboxClock clock)
{
    clock_ = std::move(clock);
    datesChanged();
}

void MailboxRowsModel::setTimeZone(QTimeZone zone)
{
    zone_ = std::move(zone);
    datesChanged();
}

QVariant MailboxRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MailboxRowData row = rowData(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case SubjectRole:
        return row.subject;
    case IdRole:
        return row.id;
    case CorrespondentRole:
        return row.correspondent;
    case DateRole:
        return row.date ? QVariant(*row.date) : QVariant();
    case UnreadRole:
        return row.unread ? QVariant(*row.unread) : QVariant();
    case LogoDomainRole:
        return row.logoDomain ? QVariant(*row.logoDomain) : QVariant();
    case ShowsDateRole:
        return row.showsDate;
    case DateTextRole:
        return row.showsDate && row.date ? MailboxDates::rowText(*row.date, now(), zone_) : QString();
    case Qt::AccessibleTextRole:
        return row.correspondent + QStringLiteral(", ") + row.subject;
    case Qt::AccessibleDescriptionRole:
        return accessibilityStatus(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> MailboxRowsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(CorrespondentRole, "correspondent");
    names.insert(SubjectRole, "subject");
    names.insert(DateRole, "date");
    names.insert(UnreadRole, "unread");
    names.insert(ShowsDateRole, "showsDate");
    return names;
}

QString MailboxRowsModel::accessibilityStatus(const MailboxRowData& row) const
{
    const QString status = !row.unread ? QStringLiteral("Brouillon") : *row.unread ? QStringLiteral("Non lu") : QStringLiteral("Lu");
    if (!row.date || !row.date->isValid())
        return status;
    return status + QStringLiteral(", ") + MailboxDates::spokenText(*row.date, now(), zone_);
}

ConversationListModel::ConversationListModel(QObject* parent) : MailboxRowsModel(parent) {}

void ConversationListModel::setList(const ConversationList* list, bool unreadOnly)
{
    beginResetModel();
    for (auto& connection : connections_)
        disconnect(connection);
    list_ = list;
    unreadOnly_ = unreadOnly;
    if (list) {
        int i = 0;
        connections_[i++] = connect(list, &ConversationList::rowsAboutToBeInserted, this, &ConversationListModel::aboutToInsert);
        connections_[i++] = connect(list, &ConversationList::rowsInserted, this, &ConversationListModel::inserted);
        connections_[i++] = connect(list, &ConversationList::rowsAboutToBeRemoved, this, &ConversationListModel::aboutToRemove);
        connections_[i++] = connect(list, &ConversationList::rowsRemoved, this, &ConversationListModel::removed);
        connections_[i++] = connect(list, &ConversationList::rowAboutToBeMoved, this, &ConversationListModel::aboutToMove);
        connections_[i++] = connect(list, &ConversationList::rowMoved, this, &ConversationListModel::moved);
        connections_[i++] = connect(list, &ConversationList::rowChanged, this, &ConversationListModel::changed);
        // A list that goes takes its rows with it.
        connections_[i++] = connect(list, &QObject::destroyed, this, [this] { setList(nullptr); });
    }
    rebuild();
    endResetModel();
}

void ConversationListModel::rebuild()
{
    days_.clear();
    mapping_.clear();
    if (!list_)
        return;
    days_.reserve(list_->size());
    for (qsizetype i = 0; i < list_->size(); ++i)
        days_.push_back(dayOf(list_->at(i)));
    if (unreadOnly_) {
        for (int i = 0; i < list_->size(); ++i)
            if (passes(i))
                mapping_.push_back(i);
    }
}

void ConversationListModel::datesChanged()
{
    if (!list_)
        return;
    for (int i = 0; i < list_->size(); ++i)
        days_[i] = dayOf(list_->at(i));
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

qint64 ConversationListModel::dayOf(const Conversation& row) const
{
    const std::optional<QDate> day = MailboxDates::day(row.date, timeZone());
    return day ? day->toJulianDay() : noDay;
}

bool ConversationListModel::passes(int source) const
{
    return !unreadOnly_ || list_->at(source).unread;
}

int ConversationListModel::lowerBound(int source) const
{
    return int(std::lower_bound(mapping_.begin(), mapping_.end(), source) - mapping_.begin());
}

const Conversation& ConversationListModel::conversation(int row) const
{
    return list_->at(sourceRow(row));
}

int ConversationListModel::rowOf(const QString& id) const
{
    if (!list_)
        return -1;
    const int source = int(list_->indexOf(id));
    if (source < 0 || !unreadOnly_)
        return source;
    const int position = lowerBound(source);
    return position < mapping_.size() && mapping_[position] == source ? position : -1;
}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !list_)
        return 0;
    return unreadOnly_ ? int(mapping_.size()) : int(days_.size());
}

bool ConversationListModel::startsDay(int row) const
{
    const qint64 day = days_.at(sourceRow(row));
    const qint64 previous = row > 0 ? days_.at(sourceRow(row - 1)) : noDay;
    return day != previous;
}

MailboxRowData ConversationListModel::rowData(int row) const
{
    const Conversation& c = conversation(row);
    MailboxRowData data;
    data.id = c.id;
    data.date = c.date;
    data.showsDate = startsDay(row);
    data.correspondent = c.correspondent;
    data.subject = c.subject;
    data.unread = c.unread;
    data.logoDomain = c.logoDomain;
    data.hasAttachments = false;
    data.actionCount = actionCount_ ? actionCount_(c) : 1;
    return data;
}

void ConversationListModel::neighbourChanged(int row)
{
    // The row after a change may gain or lose its date.
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row), index(row), {ShowsDateRole, DateTextRole});
}

void ConversationListModel::aboutToInsert(int first, int last)
{
    if (!unreadOnly_)
        beginInsertRows({}, first, last);
}

void ConversationListModel::inserted(int first, int last)
{
    QList<qint64> days;
    for (int i = first; i <= last; ++i)
        days.push_back(dayOf(list_->at(i)));
    if (!unreadOnly_) {
        days_.insert(first, days.size(), 0);
        std::copy(days.begin(), days.end(), days_.begin() + first);
        endInsertRows();
        neighbourChanged(last + 1);
        return;
    }
    const int count = last - first + 1;
    for (int& source : mapping_)
        if (source >= first)
            source += count;
    days_.insert(first, days.size(), 0);
    std::copy(days.begin(), days.end(), days_.begin() + first);
    for (int source = first; source <= last; ++source) {
        if (!passes(source))
            continue;
        const int position = lowerBound(source);
        beginInsertRows({}, position, position);
        mapping_.insert(position, source);
        endInsertRows();
        neighbourChanged(position + 1);
    }
}

void ConversationListModel::aboutToRemove(int first, int last)
{
    if (!unreadOnly_) {
        beginRemoveRows({}, first, last);
        return;
    }
    const int begin = lowerBound(first);
    const int end = lowerBound(last + 1);
    if (begin < end) {
        beginRemoveRows({}, begin, end - 1);
        mapping_.remove(begin, end - begin);
        endRemoveRows();
        neighbourChanged(begin);
    }
}

void ConversationListModel::removed(int first, int last)
{
    const int count = last - first + 1;
    days_.remove(first, count);
    if (!unreadOnly_) {
        endRemoveRows();
        neighbourChanged(first);
        return;
    }
    for (int& source : mapping_)
        if (source > last)
            source -= count;
}

void ConversationListModel::aboutToMove(int from, int to)
{
    if (!unreadOnly_) {
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        return;
    }
    const int position = lowerBound(from);
    if (position < mapping_.size() && mapping_[position] == from) {
        beginRemoveRows({}, position, position);
        mapping_.remove(position);
        endRemoveRows();
        neighbourChanged(position);
    }
}

void ConversationListModel::moved(int from, int to)
{
    const qint64 day = dayOf(list_->at(to));
    days_.remove(from);
    days_.insert(to, day);
    if (!unreadOnly_) {
        endMoveRows();
        neighbourChanged(from);
        neighbourChanged(from + 1);
        neighbourChanged(to);
        neighbourChanged(to + 1);
        return;
    }
    for (int& source : mapping_) {
        if (from < to && source > from && source <= to)
            --source;
        else if (to < from && source >= to && source < from)
            ++source;
    }
    if (passes(to)) {
        const int position = lowerBound(to);
        beginInsertRows({}, position, position);
        mapping_.insert(position, to);
        endInsertRows();
        neighbourChanged(position + 1);
    }
}

void ConversationListModel::changed(int source)
{
    days_[source] = dayOf(list_->at(source));
    if (!unreadOnly_) {
        Q_EMIT dataChanged(index(source), index(source));
        neighbourChanged(source + 1);
        return;
    }
    const int position = lowerBound(source);
    const bool shown = position < mapping_.size() && mapping_[position] == source;
    if (shown && !passes(source)) {
        beginRemoveRows({}, position, position);
        mapping_.remove(position);
        endRemoveRows();
        neighbourChanged(position);
    } else if (!shown && passes(source)) {
        beginInsertRows({}, position, position);
        mapping_.insert(position, source);
        endInsertRows();
        neighbourChanged(position + 1);
    } else if (shown) {
        Q_EMIT dataChanged(index(position), index(position));
        neighbourChanged(position + 1);
    }
}

}  // namespace veltrona
