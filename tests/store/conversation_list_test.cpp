/*
 * Checks that a conversation list tells its changes in the expected row steps and ends with the
 * right rows. A recorder attached to the list logs those steps as text such as "move 3>0", and the
 * tests compare the log with what they expect. Two tables cover replacing the whole list and
 * placing single rows by date, and a random run repeats the replacement on many row sets.
 */
#include "ListRecorder.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace veltrona;
using namespace veltrona::test;

namespace {

QDateTime day(int n)
{
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()).addDays(n);
}

// "a" or "a*": the star gives the row other fields than the plain one.
Conversation row(const QString& spec)
{
    // "b*" and "b" both give the id "b" but different subjects, so a table can show one row with
    // changed fields.
    Conversation c;
    c.id = spec.endsWith('*') ? spec.chopped(1) : spec;
    c.subject = spec.endsWith('*') ? "changé" : "sujet";
    return c;
}

QList<Conversation> rows(const QStringList& specs)
{
    QList<Conversation> result;
    for (const auto& spec : specs)
        result << row(spec);
    return result;
}

Conversation dated(const QString& id, std::optional<int> when, bool unread = false)
{
    Conversation c;
    c.id = id;
    if (when)
        c.date = day(*when);
    c.unread = unread;
    return c;
}

}  // namespace

TEST(ConversationList, AssignTellsTheFewestSteps)
{
    struct Case {
        const char* name;
        QStringList before;
        QStringList after;
        QStringList told;
    };
    // Steps come as removals from the back, then moves, insertions and changes, with each index
    // counted in the list as it stands at that step. In "all at once", removing e and b leaves a,
    // c, d; moving 2 to 0 gives d, a, c; n goes in at 0 and m at 4, and c, now at row 3, is
    // changed.
    const Case cases[] = {
        {"same rows", {"a", "b", "c"}, {"a", "b", "c"}, {}},
        {"into an empty list", {}, {"a", "b", "c"}, {"insert 0-2"}},
        {"emptied", {"a", "b", "c"}, {}, {"remove 0-2"}},
        {"one new first", {"a", "b"}, {"n", "a", "b"}, {"insert 0-0"}},
        {"two new in two places", {"a", "b", "c"}, {"a", "n", "b", "c", "m"}, {"insert 1-1", "insert 4-4"}},
        {"two gone side by side", {"a", "b", "c", "d"}, {"a", "d"}, {"remove 1-2"}},
        {"two gone apart", {"a", "b", "c", "d", "e"}, {"a", "c", "e"}, {"remove 3-3", "remove 1-1"}},
        {"one changed", {"a", "b", "c"}, {"a", "b*", "c"}, {"change 1"}},
        {"last moved first", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, {"move 3>0"}},
        {"first moved last", {"a", "b", "c", "d"}, {"b", "c", "d", "a"}, {"move 0>3"}},
        {"moved and changed", {"a", "b", "c"}, {"c*", "a", "b"}, {"move 2>0", "change 0"}},
        {"every row another", {"a", "b"}, {"c", "d"}, {"remove 0-1", "insert 0-1"}},
        {"all at once", {"a", "b", "c", "d", "e"}, {"n", "d", "a", "c*", "m"},
         {"remove 4-4", "remove 1-1", "move 2>0", "insert 0-0", "insert 4-4", "change 3"}},
        {"a repeated id is dropped", {"a", "a", "b"}, {"a", "b"}, {"remove 1-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationList list(rows(c.before));
        ListRecorder recorder(list);
        list.assign(rows(c.after));
        EXPECT_EQ(recorder.events, c.told);
        EXPECT_EQ(ListRecorder::ids(list), ListRecorder::ids(ConversationList(rows(c.after))));
        for (qsizetype i = 0; i < list.size(); ++i)
            EXPECT_EQ(list.at(i), rows(c.after)[i]) << i;
    }
}

TEST(ConversationList, RowsGoInByDate)
{
    ConversationList list;
    ListRecorder recorder(list);
    // Rows with the same date stand by id in descending order, and undated rows follow the dated
    // ones by the same rule. So a lands below b, c above both, and y below z.
    list.insertByDate(dated("b", 1));
    list.insertByDate(dated("a", 1));
    list.insertByDate(dated("c", 1));
    list.insertByDate(dated("z", std::nullopt));
    list.insertByDate(dated("n", 5));
    list.insertByDate(dated("y", std::nullopt));
    EXPECT_EQ(ListRecorder::ids(list), (QStringList{"n", "c", "b", "a", "z", "y"}));
    EXPECT_EQ(recorder.take(), (QStringList{"insert 0-0", "insert 1-1", "insert 0-0", "insert 3-3", "insert 0-0", "insert 5-5"}));

    struct Case {
        const char* name;
        Conversation row;
        QStringList told;
        QStringList after;
    };
    // A move names the row's final position, and the change after it uses that index: c without a
    // date leaves row 1, ends below z and y at row 5, and is changed there.
    const Case cases[] = {
        {"a new row", dated("m", 3), {"insert 1-1"}, {"n", "m", "c", "b", "a", "z", "y"}},
        {"the same fields", dated("c", 1), {}, {"n", "c", "b", "a", "z", "y"}},
        {"new fields in place", dated("c", 1, true), {"change 1"}, {"n", "c", "b", "a", "z", "y"}},
        {"a later date", dated("a", 9), {"move 3>0", "change 0"}, {"a", "n", "c", "b", "z", "y"}},
        {"an earlier date and new fields", dated("n", 0, true), {"move 0>3", "change 3"}, {"c", "b", "a", "n", "z", "y"}},
        {"no date any more", dated("c", std::nullopt), {"move 1>5", "change 5"}, {"n", "b", "a", "z", "y", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so the list and its recorder stay untouched for the
        // removal check at the end.
        ConversationList fresh(list.rows());
        ListRecorder told(fresh);
        fresh.placeByDate(c.row);
        EXPECT_EQ(told.events, c.told);
        EXPECT_EQ(ListRecorder::ids(fresh), c.after);
    }

    EXPECT_TRUE(list.remove("b"));
    EXPECT_FALSE(list.remove("b"));
    // take() emptied the log earlier, so only the successful removal shows here.
    EXPECT_EQ(recorder.take(), QStringList{"remove 2-2"});
}

// Whatever the rows before and after, an adapter that follows the signals ends with the list's rows.
TEST(ConversationList, AssignKeepsAnAdapterInStep)
{
    QRandomGenerator random(20261216);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const auto make = [&random] {
            QStringList specs;
            const int count = random.bounded(12);
            for (int i = 0; i < count; ++i) {
                const QString id = QString(QChar('a' + random.bounded(16)));
                if (!specs.contains(id) && !specs.contains(id + "*"))
                    specs << (random.bounded(4) == 0 ? id + "*" : id);
            }
            return specs;
        };
        ConversationList list(rows(make()));
        ListRecorder recorder(list);
        const QList<Conversation> target = rows(make());
        list.assign(target);
        EXPECT_EQ(list.rows(), target);
        // The starting list has at most 11 rows, so its removals fit in the 12; the rest allows
        // two steps for each target row, such as a move and a change.
        EXPECT_LE(recorder.events.size(), 2 * target.size() + 12);
    }
}
