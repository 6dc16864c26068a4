/*
 * Keeps the rows of one list in order and tells receivers the exact position of each change. Rows
 * sit in rows_ with their sort keys at the same indices in keys_, and insertRows, removeRows and
 * moveRow change both vectors together between their two signals. The public operations find
 * positions with indexOf and placeFor, then go through those three and replaceAt; assign combines
 * them to reach a whole new list. A change marks list_ stale, and rows() rebuilds it when next
 * asked.
 */
#include "store/ConversationList.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace veltrona {

// The rows are kept in the order given, so they must come newest first for placeFor to work. list_
// starts as the same list, so rows() rebuilds nothing until the first change.
ConversationList::ConversationList(const QList<Conversation>& rows) : list_(rows)
{
    rows_.reserve(size_t(rows.size()));
    keys_.reserve(size_t(rows.size()));
    for (const Conversation& row : rows) {
        rows_.push_back(std::make_unique<Conversation>(row));
        keys_.push_back(sortKey(row));
    }
}

ConversationList::~ConversationList() = default;

const QList<Conversation>& ConversationList::rows() const
{
    if (listStale_) {
        QList<Conversation> list;
        list.reserve(size());
        for (const auto& row : rows_)
            list.push_back(*row);
        list_ = std::move(list);
        listStale_ = false;
    }
    return list_;
}

qsizetype ConversationList::indexOf(const QString& id) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->id == id)
            return qsizetype(i);
    return -1;
}

qint64 ConversationList::sortKey(const Conversation& row)
{
    return row.date ? row.date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The id breaks ties, so rows with different ids have one fixed order. Ids compare as text: with
// equal dates, "9" comes ahead of "10".
bool ConversationList::sortsBefore(const Conversation& a, const Conversation& b)
{
    const qint64 left = sortKey(a);
    const qint64 right = sortKey(b);
    if (left != right)
        return left > right;
    return a.id > b.id;
}

// Counts the rows that stay ahead of `row`, leaving out the one at `skip` (-1 leaves out none), so
// the result is the final index that moveRow expects. With keys 50, 40, 30, a row going from 30 to
// 45 has skip 2 and gets place 1. The test is the rule of sortsBefore on stored keys, so the two
// must change together.
qsizetype ConversationList::placeFor(const Conversation& row, qsizetype skip) const
{
    const qint64 key = sortKey(row);
    qsizetype place = 0;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (qsizetype(i) == skip)
            continue;
        if (key > keys_[i] || (key == keys_[i] && row.id > rows_[i]->id))
            return place;
        ++place;
    }
    return place;
}

void ConversationList::insertRows(qsizetype first, const QList<Conversation>& rows)
{
    if (rows.isEmpty())
        return;
    const int last = static_cast<int>(first + rows.size() - 1);
    Q_EMIT rowsAboutToBeInserted(static_cast<int>(first), last);
    std::vector<std::unique_ptr<Conversation>> made;
    std::vector<qint64> keys;
    made.reserve(size_t(rows.size()));
    keys.reserve(size_t(rows.size()));
    for (const Conversation& row : rows) {
        made.push_back(std::make_unique<Conversation>(row));
        keys.push_back(sortKey(row));
    }
    rows_.insert(rows_.begin() + first, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    keys_.insert(keys_.begin() + first, keys.begin(), keys.end());
    // Set before the second signal, so a receiver that calls rows() while handling it gets the new
    // rows.
    listStale_ = true;
    Q_EMIT rowsInserted(static_cast<int>(first), last);
}

void ConversationList::removeRows(qsizetype first, qsizetype last)
{
    Q_EMIT rowsAboutToBeRemoved(static_cast<int>(first), static_cast<int>(last));
    // The rows go after the signal: a receiver may still hold one of them.
    std::vector<std::unique_ptr<Conversation>> gone(std::make_move_iterator(rows_.begin() + first),
                                                    std::make_move_iterator(rows_.begin() + last + 1));
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
    listStale_ = true;
    Q_EMIT rowsRemoved(static_cast<int>(first), static_cast<int>(last));
}

// `to` is the row's index after the move. From 1 to 3, A B C D becomes A C D B; from 3 to 1 it
// becomes A D B C. Both vectors need the same rotation, or keys would end up beside the wrong
// rows.
void ConversationList::moveRow(qsizetype from, qsizetype to)
{
    Q_EMIT rowAboutToBeMoved(static_cast<int>(from), static_cast<int>(to));
    const auto rotate = [from, to](auto& items) {
        if (from < to)
            std::rotate(items.begin() + from, items.begin() + from + 1, items.begin() + to + 1);
        else
            std::rotate(items.begin() + to, items.begin() + from, items.begin() + from + 1);
    };
    rotate(rows_);
    rotate(keys_);
    listStale_ = true;
    Q_EMIT rowMoved(static_cast<int>(from), static_cast<int>(to));
}

void ConversationList::insertByDate(const Conversation& row)
{
    insertRows(placeFor(row, -1), {row});
}

void ConversationList::placeByDate(const Conversation& row)
{
    const qsizetype from = indexOf(row.id);
    if (from < 0) {
        insertByDate(row);
        return;
    }
    const qsizetype to = placeFor(row, from);
    // The row moves with its old fields and key; replaceAt then writes the new ones at the final
    // position.
    if (to != from)
        moveRow(from, to);
    replaceAt(to, row);
}

bool ConversationList::remove(const QString& id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    removeRows(index, index);
    return true;
}

void ConversationList::replaceAt(qsizetype index, const Conversation& row)
{
    Conversation& current = *rows_[size_t(index)];
    if (current == row)
        return;
    // Written into the existing allocation, so references from at() stay valid. The row is not
    // moved, even when its date changes.
    current = row;
    keys_[size_t(index)] = sortKey(row);
    listStale_ = true;
    Q_EMIT rowChanged(static_cast<int>(index));
}

void ConversationList::assign(const QList<Conversation>& target)
{
    // Where each id goes (its first place; ids are unique in a well-formed list).
    QHash<QString, qsizetype> targetIndex;
    targetIndex.reserve(target.size());
    // Going backwards lets the first place of a repeated id overwrite the later ones.
    for (qsizetype i = target.size() - 1; i >= 0; --i)
        targetIndex[target[i].id] = i;

    // 1. Rows that stay: an id of the target, first time seen. The others go, run by run from the end.
    std::vector<bool> stays(static_cast<size_t>(rows_.size()));
    {
        QSet<QString> seen;
        for (qsizetype i = 0; i < size(); ++i) {
            const QString& id = at(i).id;
            stays[static_cast<size_t>(i)] = targetIndex.contains(id) && !seen.contains(id);
            seen.insert(id);
        }
    }
    // Removing from the end leaves earlier positions unchanged, so `stays` still fits the rows not
    // yet looked at.
    for (qsizetype last = size() - 1; last >= 0;) {
        if (stays[static_cast<size_t>(last)]) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !stays[static_cast<size_t>(first - 1)])
            --first;
        removeRows(first, last);
        last = first - 1;
    }

    // 2. Moves: the longest run of rows already in target order stays put; every other row moves,
    // in target order, to just before the first placed row that comes after it.
    std::vector<qsizetype> rank(static_cast<size_t>(rows_.size()));
    for (qsizetype i = 0; i < size(); ++i)
        rank[static_cast<size_t>(i)] = targetIndex.value(at(i).id);
    std::vector<bool> placed(rank.size(), false);
    {
        // Longest increasing subsequence of the ranks (patience sorting).
        std::vector<qsizetype> tails;          // positions ending the best run of each length
        std::vector<qsizetype> previous(rank.size(), -1);
        for (size_t i = 0; i < rank.size(); ++i) {
            // Ranks are distinct here, since step 1 left each id once. For ranks 3 0 1 2, the 0
            // replaces 3 as the end of a run of one, then 1 and 2 extend it, so only the row
            // ranked 3 has to move.
            const auto at = std::lower_bound(tails.begin(), tails.end(), rank[i],
                                             [&rank](qsizetype position, qsizetype value) {
                                                 return rank[static_cast<size_t>(position)] < value;
                                             });
            if (at != tails.begin())
                previous[i] = *(at - 1);
            if (at == tails.end())
                tails.push_back(static_cast<qsizetype>(i));
            else
                *at = static_cast<qsizetype>(i);
        }
        for (qsizetype i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[static_cast<size_t>(i)])
            placed[static_cast<size_t>(i)] = true;
    }
    std::vector<qsizetype> toMove;
    for (size_t i = 0; i < rank.size(); ++i)
        if (!placed[i])
            toMove.push_back(rank[i]);
    // In ascending order, all rows of lower rank are already placed when a row's turn comes.
    std::sort(toMove.begin(), toMove.end());
    for (const qsizetype moving : toMove) {
        const auto fromIt = std::find(rank.begin(), rank.end(), moving);
        const qsizetype from = fromIt - rank.begin();
        qsizetype before = static_cast<qsizetype>(rank.size());
        for (size_t i = 0; i < rank.size(); ++i)
            if (placed[i] && rank[i] > moving) {
                before = static_cast<qsizetype>(i);
                break;
            }
        // Taking the row out shifts those behind it up by one. For ranks 3 0 1 2, rank 3 has from
        // 0 and before 4, so it ends at 3.
        const qsizetype to = before > from ? before - 1 : before;
        if (to != from) {
            moveRow(from, to);
            rank.erase(rank.begin() + from);
            rank.insert(rank.begin() + to, moving);
            placed.erase(placed.begin() + from);
            placed.insert(placed.begin() + to, false);
        }
        placed[static_cast<size_t>(to)] = true;
    }

    // 3. Insertions: the rows now follow the target's order; runs of new rows go in between.
    for (qsizetype i = 0; i < target.size();) {
        const bool matches = i < size() && targetIndex.value(at(i).id) == i;
        if (matches) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        // The row now at i belongs at `next`, so the target rows before that are new. With rows a
        // b and target n a b m, n goes in at 0, a and b match, and m goes in at 3.
        const qsizetype next = i < size() ? targetIndex.value(at(i).id) : target.size();
        insertRows(start, target.mid(start, next - start));
        i = next;
    }

    // 4. Rows that stayed take their new fields.
    for (qsizetype i = 0; i < target.size(); ++i)
        replaceAt(i, target[i]);
}

}  // namespace veltrona
