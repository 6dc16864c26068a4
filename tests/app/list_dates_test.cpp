// Date texts and the day rule of the mailbox list, in Paris time with a fixed "now".
#include "list/ConversationListModel.h"
#include "list/MailboxDates.h"
#include "store/ConversationList.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <memory>

#include <gtest/gtest.h>

using namespace veltrona;

namespace {

// Serves both to build the dates and as the reader's zone, so the results don't depend on the zone
// of the machine.
const QTimeZone paris("Europe/Paris");

QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), paris);
}

// No date makes an undated row. The texts other than the id don't matter to the day rule.
Conversation row(QString id, std::optional<QDateTime> date, bool unread = false)
{
    Conversation c;
    c.id = std::move(id);
    // Reads c.id because id has been moved from by now.
    c.subject = "Objet " + c.id;
    c.correspondent = "Alice";
    c.date = std::move(date);
    c.unread = unread;
    return c;
}

}  // namespace

// The row text and the spoken text follow one rule: the year is added only when the date's year is
// before that of now, both read in the given zone. With now in 2026, a date in 2025 gets its year
// and one in 2027 does not.
TEST(MailboxDates, DayAndMonthWithTheYearOnlyForEarlierYears)
{
    const QDateTime now = at(2026, 12, 16, 9, 30);
    struct Case {
        QDateTime date;
        const char* row;
        const char* spoken;
    } cases[] = {
        {at(2026, 12, 16, 8), "16 déc.", "16 décembre"},         // today
        {at(2026, 1, 3, 23, 30), "3 janv.", "3 janvier"},         // earlier this year
        {at(2025, 12, 31, 23, 59), "31 déc. 2025", "31 décembre 2025"},
        {at(2027, 2, 1, 10), "1 févr.", "1 février"},             // a later year: no year
        {at(2019, 8, 15, 12), "15 août 2019", "15 août 2019"},
        // 23:30 UTC on 31 December is already New Year's Day in Paris.
        {QDateTime(QDate(2025, 12, 31), QTime(23, 30), QTimeZone::utc()), "1 janv.", "1 janvier"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MailboxDates::rowText(c.date, now, paris), QString::fromUtf8(c.row)) << c.row;
        EXPECT_EQ(MailboxDates::spokenText(c.date, now, paris), QString::fromUtf8(c.spoken)) << c.spoken;
    }
}

TEST(MailboxDates, TheYearRuleFollowsTheZoneOfNow)
{
    // At 00:30 on 1 January in Paris it is still the old year in UTC: a date of 31 December is
    // from last year for the Paris reader.
    const QDateTime now = at(2027, 1, 1, 0, 30);
    // In UTC, now would be 23:30 on 31 December 2026, in the same year as the date, and the text
    // would have no year.
    EXPECT_EQ(MailboxDates::rowText(at(2026, 12, 31, 20), now, paris), QString::fromUtf8("31 déc. 2026"));
}

// A row shows its date when its day differs from that of the row above. The first dated row shows
// one; an undated row counts as a change only straight after a dated one, so undated rows at the
// top show nothing.
TEST(ConversationListModel, DayRuleShowsOneDatePerDayAndUndatedRowsOnce)
{
    struct Case {
        const char* name;
        QList<std::optional<QDateTime>> dates;
        QList<bool> shows;
    } cases[] = {
        {"same day", {at(2026, 12, 16, 10), at(2026, 12, 16, 9)}, {true, false}},
        {"two days", {at(2026, 12, 16, 10), at(2026, 12, 15, 9)}, {true, true}},
        // Midnight splits days in Paris, not in UTC: 00:30 Paris is 23:30 UTC the day before.
        {"paris midnight", {at(2026, 12, 16, 0, 30), at(2026, 12, 15, 23, 50)}, {true, true}},
        {"same paris day across utc", {at(2026, 6, 16, 1, 0), at(2026, 6, 16, 0, 10)}, {true, false}},
        {"undated after dated", {at(2026, 12, 16, 10), std::nullopt, std::nullopt}, {true, true, false}},
        {"first undated", {std::nullopt, std::nullopt}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Conversation> rows;
        // The ids count down from t9, which gives each row of a case its own.
        for (int i = 0; i < c.dates.size(); ++i)
            rows.push_back(row(QString("t%1").arg(9 - i), c.dates[i]));
        // Declared before the model, which only points to it, so the list outlives the model in
        // each round.
        ConversationList list(rows);
        ConversationListModel model;
        model.setTimeZone(paris);
        model.setList(&list);
        // Stops here on a wrong count, before rows that don't exist are asked for.
        ASSERT_EQ(model.rowCount(), c.dates.size());
        for (int i = 0; i < c.shows.size(); ++i)
            EXPECT_EQ(model.startsDay(i), c.shows[i]) << "row " << i;
    }
}

TEST(ConversationListModel, DateTextsComeFromTheInjectedClock)
{
    ConversationList list({row("t2", at(2026, 3, 2, 10)), row("t1", at(2025, 11, 5, 10))});
    ConversationListModel model;
    model.setTimeZone(paris);
    model.setClock([] { return at(2026, 12, 16, 9); });
    // With no rows, index(0) is invalid and its data is an empty QVariant.
    EXPECT_EQ(model.index(0).data(MailboxRowsModel::DateTextRole), QVariant());  // no list yet
    model.setList(&list);
    EXPECT_EQ(model.index(0).data(MailboxRowsModel::DateTextRole).toString(), QString::fromUtf8("2 mars"));
    EXPECT_EQ(model.index(1).data(MailboxRowsModel::DateTextRole).toString(), QString::fromUtf8("5 nov. 2025"));
    // Only the clock changes, not the list: the 2026 date now belongs to an earlier year and gains
    // it, so the text cannot have been fixed when the list was set.
    model.setClock([] { return at(2027, 1, 2, 9); });
    EXPECT_EQ(model.index(0).data(MailboxRowsModel::DateTextRole).toString(), QString::fromUtf8("2 mars 2026"));
}

// The status is built from the row data passed in, so no list is set.
TEST(ConversationListModel, AccessibilityValueIsTheStatusAndTheFullDate)
{
    ConversationListModel model;
    model.setTimeZone(paris);
    model.setClock([] { return at(2026, 12, 16, 9); });
    struct Case {
        // Three states: true is unread, false is read, and no value is a draft. Without a date,
        // the status word stands alone, with no comma.
        std::optional<bool> unread;
        std::optional<QDateTime> date;
        const char* expected;
    } cases[] = {
        {true, at(2026, 12, 16, 8), "Non lu, 16 décembre"},
        {false, at(2025, 4, 1, 8), "Lu, 1 avril 2025"},
        {std::nullopt, at(2026, 2, 3, 8), "Brouillon, 3 février"},
        {false, std::nullopt, "Lu"},
    };
    for (const Case& c : cases) {
        MailboxRowData data;
        data.unread = c.unread;
        data.date = c.date;
        EXPECT_EQ(model.accessibilityStatus(data), QString::fromUtf8(c.expected));
    }
}

TEST(ConversationListModel, AListThatGoesLeavesTheModelEmptyAndAFollowedOneKeepsItsRows)
{
    ConversationListModel model;
    // On the heap so that the test can destroy it while the model still follows it.
    auto gone = std::make_unique<ConversationList>(QList<Conversation>{row("a", at(2026, 12, 16, 8)), row("b", std::nullopt)});
    ConversationList kept({row("c", at(2026, 12, 15, 8))});
    model.setList(gone.get());
    ASSERT_EQ(model.rowCount(), 2);
    // Views learn that the rows went.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    gone.reset();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.list(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);

    // A list left behind before it goes no longer reaches the model.
    auto replaced = std::make_unique<ConversationList>(QList<Conversation>{row("d", std::nullopt)});
    model.setList(replaced.get());
    model.setList(&kept);
    // Drops what the two setList calls recorded; only the end of the replaced list is to be
    // counted.
    resets.clear();
    replaced.reset();
    EXPECT_EQ(resets.count(), 0);
    // The model must have let go of the replaced list when it took this one; otherwise the
    // destruction above would have emptied it.
    EXPECT_EQ(model.list(), &kept);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowData(0).id, QStringLiteral("c"));
}
