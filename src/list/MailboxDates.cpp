/*
 * Turns instants into French date texts and calendar days; rowText() and spokenText() differ only
 * in the month pattern they give format().
 */
#include "list/MailboxDates.h"

#include <QLocale>

namespace veltrona::MailboxDates {

namespace {

const QLocale& french()
{
    static const QLocale locale(QLocale::French, QLocale::France);
    return locale;
}

QString format(const QDateTime& date, const QDateTime& now, const QTimeZone& zone, const QString& dayAndMonth)
{
    // The zone is applied before the day is taken: 23:30 UTC on 31 December is already 1 January
    // in Paris, which also changes the year compared below.
    const QDate local = date.toTimeZone(zone).date();
    const bool earlierYear = local.year() < now.toTimeZone(zone).date().year();
    return french().toString(local, earlierYear ? dayAndMonth + QStringLiteral(" yyyy") : dayAndMonth);
}

}  // namespace

QString rowText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    return format(date, now, zone, QStringLiteral("d MMM"));
}

QString spokenText(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    return format(date, now, zone, QStringLiteral("d MMMM"));
}

std::optional<QDate> day(const std::optional<QDateTime>& date, const QTimeZone& zone)
{
    // An invalid date counts as undated, like a missing one.
    if (!date || !date->isValid())
        return std::nullopt;
    return date->toTimeZone(zone).date();
}

}  // namespace veltrona::MailboxDates
