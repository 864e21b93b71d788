// Dates of the proleptic Gregorian calendar as day counts from 1970-01-01,
// and back, without tables or the system's time functions: the log reader,
// the converter and anything else that turns stamps into days share these.
// (Howard Hinnant's days_from_civil and civil_from_days.)
#pragma once

#include <QtGlobal>

namespace korvale::calendar {

struct Date
{
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31

    friend constexpr bool operator==(const Date &, const Date &) = default;
};

constexpr bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days in month (1..12) of year.
constexpr int daysInMonth(int year, int month)
{
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the date; year 0 is 1 BC.
constexpr qint64 daysFromCivil(int year, int month, int day)
{
    const qint64 y = qint64(year) - (month <= 2);
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date days after 1970-01-01 (before it when negative).
constexpr Date civilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (month <= 2)), month, day};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2000, 3, 1) == 11017);
static_assert(civilFromDays(-1) == Date{1969, 12, 31});
static_assert(civilFromDays(daysFromCivil(2024, 2, 29)) == Date{2024, 2, 29});

} // namespace korvale::calendar
