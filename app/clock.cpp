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
    return DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
}

// Wall-clock fields, so a daylight-saving switch shows as a jump of an hour.
DateTime SystemClock::localNow() const
{
    return DateTime::fromQDateTime(QDateTime::currentDateTime());
}

} // namespace korvale
