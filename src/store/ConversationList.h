#pragma once

#include "model/MailRecords.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace veltrona {

// The rows of one list, a folder's or a search's, newest first by (date, id). Only the store
// changes them (views get the list as const) and every change is told exactly, in pairs: an
// "about to" signal while the rows are still as they were, then a "done" signal once they have
// changed, with the same positions. An item model calls beginInsertRows in rowsAboutToBeInserted
// and endInsertRows in rowsInserted, and likewise for removals and moves; a changed row is told
// once, after the change (dataChanged). A list is never reset in place: a list replaced as a
// whole is a new object, and the store says when the list it shows is another one.
class ConversationList final : public QObject {
    Q_OBJECT

public:
    explicit ConversationList(const QList<Conversation>& rows = {});
    ~ConversationList() override;

    // The rows as one list. Made on demand after a change (a copy of every row), so code that
    // follows single rows reads them with size() and at() instead; a reference taken here shows
    // later changes only once rows() is asked again.
    const QList<Conversation>& rows() const;
    qsizetype size() const { return qsizetype(rows_.size()); }
    // Stays valid while the row is in the list, wherever it moves.
    const Conversation& at(qsizetype index) const { return *rows_.at(size_t(index)); }
    // The position of the first row with the id, or -1.
    qsizetype indexOf(const QString& id) const;

    // The order of rows: later dates first (no date counts as the distant past), then greater ids.
    static bool sortsBefore(const Conversation& a, const Conversation& b);

    // --- changes, made by the store ---

    // Inserts the row before the first row it sorts ahead of.
    void insertByDate(const Conversation& row);
    // The first row with the row's id goes to the row's place by date and takes its fields (a move,
    // a change, both or nothing); a row of a new id is inserted by date.
    void placeByDate(const Conversation& row);
    // Removes the first row with the id; false when there is none.
    bool remove(const QString& id);
    // Gives the row at `index` new fields (its id stays); told only when they differ.
    void replaceAt(qsizetype index, const Conversation& row);
    // Makes the rows equal to `rows` in as few told steps as it can: removals, then moves of the
    // rows whose order changed, then insertions, then changed rows.
    void assign(const QList<Conversation>& rows);

Q_SIGNALS:
    // Rows `first` to `last` (inclusive) are about to be inserted there / have been inserted.
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    // Rows `first` to `last` (inclusive) are about to be removed / have been removed.
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    // The row at `from` is about to move / has moved so that it ends at `to`. (An item model's
    // beginMoveRows wants the destination before the move: `to + 1` when moving down, else `to`.)
    void rowAboutToBeMoved(int from, int to);
    void rowMoved(int from, int to);
    // The row at `row` has new fields.
    void rowChanged(int row);

private:
    void insertRows(qsizetype first, const QList<Conversation>& rows);
    void removeRows(qsizetype first, qsizetype last);
    void moveRow(qsizetype from, qsizetype to);
    // Where `row` goes by date among the rows other than the one at `skip`.
    qsizetype placeFor(const Conversation& row, qsizetype skip) const;
    static qint64 sortKey(const Conversation& row);

    // A synchronisation inserts rows one by one into long lists: each row sits in its own
    // allocation, so an insertion moves pointers, not rows, and the sort key of every row is kept
    // beside it so that finding a place reads no dates.
    std::vector<std::unique_ptr<Conversation>> rows_;
    std::vector<qint64> keys_;
    mutable QList<Conversation> list_;
    mutable bool listStale_ = false;
};

}  // namespace veltrona
