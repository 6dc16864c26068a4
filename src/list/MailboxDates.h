#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace veltrona {

// "Now" for the list's date texts: the real clock, or a fixed instant in tests.
using MailboxClock = std::function<QDateTime()>;

// The list's date rules, in French and in one time zone (the user's, unless a test gives one).
namespace MailboxDates {

// The row's date: day of the month and abbreviated month ("16 déc."), with the year only when the
// date lies in an earlier year than `now` ("16 déc. 2025").
QString rowText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);
// The same with the full month name ("16 décembre"), for the row's accessibility value.
QString spokenText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone);

// The calendar day of a date in the zone; none for an undated row.
std::optional<QDate> day(const std::optional<QDateTime>& date, const QTimeZone& zone);

// The day rule: a row shows its date when its day differs from the previous row's. Before the
// first row lies "no day", so a first row shows its date when it has one; two undated rows in a
// row count as the same day.
inline bool startsDay(const std::optional<QDate>& previous, const std::optional<QDate>& current)
{
    return previous != current;
}

}  // namespace MailboxDates

}  // namespace veltrona
