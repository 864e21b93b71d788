// Date-time values and the date and time forms used by every display and
// by the packet log.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <chrono>

class QDateTime;
class QLocale;

namespace korvale {

// A clock reading or a duration: whole milliseconds since 1899-12-30 00:00
// on the clock it was read from (UTC or local wall time). Differences of two
// readings are durations. Integer milliseconds keep readings exact, so the
// "nearest millisecond" rule of the forms needs no rounding.
struct DateTime
{
    qint64 msecs = 0;

    static constexpr qint64 msecsPerDay = 24LL * 60 * 60 * 1000;

    static DateTime fromFields(int year, int month, int day,
                               int hour = 0, int minute = 0, int second = 0, int msec = 0);
    // The wall-clock fields of dt, in its own time zone, as a reading.
    static DateTime fromQDateTime(const QDateTime &dt);

    friend DateTime operator-(DateTime a, DateTime b) { return {a.msecs - b.msecs}; }
    friend DateTime operator+(DateTime a, DateTime b) { return {a.msecs + b.msecs}; }
    friend bool operator==(DateTime, DateTime) = default;
};

// UTC readings as microseconds since 1970-01-01T00:00:00Z, the time base of
// capture files, and back (milliseconds are kept, finer parts cut).
qint64 toUnixMicroseconds(DateTime utc);
DateTime fromUnixMicroseconds(qint64 microseconds);

// Formats value with the letters "yyyy", "dd", "mm" (month, or minutes when
// the last letter field before it was "hh"), "hh", "nn", "ss"; ":" becomes
// timeSeparator and every other character is copied. Hours, minutes and
// seconds show the absolute value modulo one day; seconds are cut, not
// rounded.
QString formatDateTime(QStringView format, DateTime value, QChar timeSeparator = QLatin1Char(':'));

// An elapsed time as "hh:nn:ss" with the separator: hours below 24 with two
// digits, and past a day as many as they are ("25:00:00", "100:00:00"). A
// negative time shows as zero; milliseconds are cut.
QString formatElapsed(std::chrono::milliseconds elapsed, QChar timeSeparator = QLatin1Char(':'));

// The time separator of a locale: the character between the hours and the
// minutes of its short time format, ':' where it has none.
QChar timeSeparatorOf(const QLocale &locale);

} // namespace korvale
