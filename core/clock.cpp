#include "clock.h"

#include <QDateTime>
#include <QLocale>

namespace korvale {

// The separator is read once: the forms stay consistent for the whole run
// even if the operator changes the regional settings meanwhile.
SystemClock::SystemClock()
    : m_separator(timeSeparatorOf(QLocale::system()))
{
}

DateTime SystemClock::utcNow() const
{
    // Read for every packet: milliseconds since 1970 plus the days from
    // 1899-12-30 to 1970-01-01, without building a calendar date.
    constexpr qint64 daysTo1970 = 25569;
    return {QDateTime::currentMSecsSinceEpoch() + daysTo1970 * DateTime::msecsPerDay};
}

// Wall-clock fields, so a daylight-saving switch shows as a jump of an hour.
DateTime SystemClock::localNow() const
{
    return DateTime::fromQDateTime(QDateTime::currentDateTime());
}

std::chrono::milliseconds SystemClock::steadyNow() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace korvale
