#pragma once

#include "store/ConversationList.h"
#include "store/Mailbox.h"

#include <QMetaObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace veltrona::test {

// Follows a list the way an item model adapting it would, and writes down what it was told:
// "insert 0-49", "remove 3-3", "move 5>0", "change 2". It keeps its own copy of the ids, changed
// only by what it is told, and fails the test when a "done" does not close its "about to", when
// an "about to" names rows that are not there, or when its copy and the list differ afterwards.
class ListRecorder {
public:
    QStringList events;

    ListRecorder() = default;
    explicit ListRecorder(const ConversationList& list) { attach(list); }
    ~ListRecorder() { detach(); }
    ListRecorder(const ListRecorder&) = delete;
    ListRecorder& operator=(const ListRecorder&) = delete;

    void attach(const ConversationList& list)
    {
        detach();
        list_ = &list;
        mirror_ = ids(list);
        connections_ = {
            QObject::connect(&list, &ConversationList::rowsAboutToBeInserted,
                             [this](int first, int last) { begin('i', first, last, first <= mirror_.size()); }),
            QObject::connect(&list, &ConversationList::rowsInserted,
                             [this](int first, int last) {
                                 end('i', first, last);
                                 for (int row = first; row <= last; ++row)
                                     mirror_.insert(row, list_->at(row).id);
                                 record(QString("insert %1-%2").arg(first).arg(last));
                             }),
            QObject::connect(&list, &ConversationList::rowsAboutToBeRemoved,
                             [this](int first, int last) { begin('r', first, last, last < mirror_.size()); }),
            QObject::connect(&list, &ConversationList::rowsRemoved,
                             [this](int first, int last) {
                                 end('r', first, last);
                                 mirror_.remove(first, last - first + 1);
                                 record(QString("remove %1-%2").arg(first).arg(last));
                             }),
            QObject::connect(&list, &ConversationList::rowAboutToBeMoved,
                             [this](int from, int to) {
                                 begin('m', from, to, from != to && from < mirror_.size() && to < mirror_.size());
                             }),
            QObject::connect(&list, &ConversationList::rowMoved,
                             [this](int from, int to) {
                                 end('m', from, to);
                                 mirror_.move(from, to);
                                 record(QString("move %1>%2").arg(from).arg(to));
                             }),
            QObject::connect(&list, &ConversationList::rowChanged,
                             [this](int row) {
                                 EXPECT_FALSE(pending_) << "a change inside an unfinished step";
                                 EXPECT_LT(row, mirror_.size());
                                 record(QString("change %1").arg(row));
                             }),
        };
    }

    void detach()
    {
        for (const auto& connection : connections_)
            QObject::disconnect(connection);
        connections_.clear();
        list_ = nullptr;
    }

    // Takes the events written so far.
    QStringList take() { return std::exchange(events, {}); }

    static QStringList ids(const ConversationList& list)
    {
        QStringList result;
        for (const auto& row : list.rows())
            result << row.id;
        return result;
    }

private:
    struct Pending {
        char kind;
        int a;
        int b;
    };

    void begin(char kind, int a, int b, bool valid)
    {
        EXPECT_FALSE(pending_) << "a step began inside another";
        EXPECT_TRUE(valid) << "rows told that are not there: " << kind << ' ' << a << ' ' << b;
        EXPECT_LE(a, kind == 'm' ? std::max(a, b) : b);
        // Before the change, the list is still what the copy holds.
        EXPECT_EQ(ids(*list_), mirror_) << "the list changed before its step was announced";
        pending_ = Pending{kind, a, b};
    }
    void end(char kind, int a, int b)
    {
        EXPECT_TRUE(pending_ && pending_->kind == kind && pending_->a == a && pending_->b == b)
            << "a step ended that did not begin: " << kind << ' ' << a << ' ' << b;
        pending_.reset();
    }
    void record(const QString& event)
    {
        events << event;
        EXPECT_EQ(ids(*list_), mirror_) << "after " << event.toStdString();
    }

    const ConversationList* list_ = nullptr;
    QStringList mirror_;
    std::optional<Pending> pending_;
    std::vector<QMetaObject::Connection> connections_;
};

// Follows whatever list the store shows, writing "shown" when it becomes another one.
class ShownListRecorder {
public:
    explicit ShownListRecorder(const Mailbox& store) : store_(store)
    {
        list.attach(store.shownList());
        connection_ = QObject::connect(&store, &Mailbox::shownListChanged, [this] {
            list.events << "shown";
            list.attach(store_.shownList());
        });
    }
    ~ShownListRecorder() { QObject::disconnect(connection_); }
    QStringList take() { return list.take(); }

    ListRecorder list;

private:
    const Mailbox& store_;
    QMetaObject::Connection connection_;
};

}  // namespace veltrona::test
