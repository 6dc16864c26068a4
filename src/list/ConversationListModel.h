#pragma once

#include "list/MailboxDates.h"
#include "store/ConversationList.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QTimeZone>

#include <optional>

namespace veltrona {


// What one row of the mailbox list shows, conversation or draft alike.
struct MailboxRowData {
    QString id;
    std::optional<QDateTime> date;
    bool showsDate = false;
    QString correspondent;
    QString subject;
    std::optional<bool> unread;  // none for a draft
    std::optional<QString> logoDomain;
    bool hasAttachments = false;
    int actionCount = 1;
};

// The rows the list view paints. Subclasses follow their source row by row.
class MailboxRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        CorrespondentRole,
        SubjectRole,
        DateRole,
        UnreadRole,
        LogoDomainRole,
        ShowsDateRole,
        DateTextRole,
    };

    explicit MailboxRowsModel(QObject* parent = nullptr);

    virtual MailboxRowData rowData(int row) const = 0;
    // The day rule: the row shows its date (and, after the first row, stands lower) when its day
    // differs from the previous row's.
    virtual bool startsDay(int row) const = 0;

    // The clock and time zone of the date texts; tests give fixed ones.
    void setClock(MailboxClock clock);
    void setTimeZone(QTimeZone zone);
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
    const QTimeZone& timeZone() const { return zone_; }

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The status word and date read for a row ("Non lu, 16 décembre").
    QString accessibilityStatus(const MailboxRowData& row) const;

protected:
    // The zone or clock changed: every day and text may differ.
    virtual void datesChanged() = 0;

private:
    MailboxClock clock_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

// A ConversationList, one to one: every insertion, removal, move and change of the list becomes
// the same step of the model, never a reset. With `unreadOnly`, only unread rows are shown, and a
// row that becomes read leaves at once.
class ConversationListModel final : public MailboxRowsModel {
    Q_OBJECT

public:
    explicit ConversationListModel(QObject* parent = nullptr);

    // Follows another list (a reset: the list shown was replaced).
    void setList(const ConversationList* list, bool unreadOnly = false);
    const ConversationList* list() const { return list_; }
    bool unreadOnly() const { return unreadOnly_; }

    // How many action buttons a row gets (archiving offered or not); asked per row while painting.
    void setActionCount(std::function<int(const Conversation&)> count) { actionCount_ = std::move(count); }

    const Conversation& conversation(int row) const;
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    MailboxRowData rowData(int row) const override;
    bool startsDay(int row) const override;

protected:
    void datesChanged() override;

private:
    static constexpr qint64 noDay = std::numeric_limits<qint64>::min();
    qint64 dayOf(const Conversation& row) const;
    int sourceRow(int row) const { return unreadOnly_ ? mapping_.at(row) : row; }
    bool passes(int source) const;
    // Position in the mapping of the first shown row at or after `source`.
    int lowerBound(int source) const;
    void neighbourChanged(int row);
    void rebuild();

    void aboutToInsert(int first, int last);
    void inserted(int first, int last);
    void aboutToRemove(int first, int last);
    void removed(int first, int last);
    void aboutToMove(int from, int to);
    void moved(int from, int to);
    void changed(int row);

    QPointer<const ConversationList> list_;
    bool unreadOnly_ = false;
    // Source rows shown, in order (unread filter only).
    QList<int> mapping_;
    // The calendar day of every source row (julian day, or noDay), kept beside the list.
    QList<qint64> days_;
    std::function<int(const Conversation&)> actionCount_;
    QMetaObject::Connection connections_[8];
};

}  // namespace veltrona
