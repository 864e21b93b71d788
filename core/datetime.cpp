#include "datetime.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <limits>

namespace korvale {

namespace {

// Day zero of every reading.
constexpr qint64 epochJulianDay = 2415019; // QDate(1899, 12, 30).toJulianDay()

constexpr qint64 msecsPerSecond = 1000;
constexpr qint64 msecsPerMinute = 60 * msecsPerSecond;
constexpr qint64 msecsPerHour = 60 * msecsPerMinute;

enum class Field { None, Year, Day, Month, Hour, Minute, Second };

struct Token
{
    QLatin1StringView letters;
    Field field;
};

constexpr Token tokens[] = {
    {QLatin1StringView("yyyy"), Field::Year},
    {QLatin1StringView("dd"), Field::Day},
    {QLatin1StringView("mm"), Field::Month},
    {QLatin1StringView("hh"), Field::Hour},
    {QLatin1StringView("nn"), Field::Minute},
    {QLatin1StringView("ss"), Field::Second},
};

QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The calendar date a reading falls on. Negative readings count back from
// day zero, so the date of -1 ms is 1899-12-29.
QDate dateOf(DateTime value)
{
    qint64 days = value.msecs / DateTime::msecsPerDay;
    if (value.msecs % DateTime::msecsPerDay < 0)
        --days;
    return QDate::fromJulianDay(epochJulianDay + days);
}

// The time of day the hour, minute and second letters show. Taking the
// remainder before the absolute value keeps the smallest qint64 from
// overflowing.
qint64 timeOfDayOf(DateTime value)
{
    return qAbs(value.msecs % DateTime::msecsPerDay);
}

} // namespace

DateTime DateTime::fromFields(int year, int month, int day, int hour, int minute, int second,
                              int msec)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    const qint64 days = date.toJulianDay() - epochJulianDay;
    return {days * msecsPerDay + hour * msecsPerHour + minute * msecsPerMinute
            + second * msecsPerSecond + msec};
}

DateTime DateTime::fromQDateTime(const QDateTime &dt)
{
    const QDate date = dt.date();
    const QTime time = dt.time();
    return fromFields(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                      time.second(), time.msec());
}

QString formatDateTime(QStringView format, DateTime value, QChar timeSeparator)
{
    const QDate date = dateOf(value);
    const qint64 time = timeOfDayOf(value);

    QString result;
    result.reserve(format.size() + 8);
    // "mm" reads as minutes right after an hour field, whatever separates them.
    Field lastField = Field::None;
    qsizetype i = 0;
    while (i < format.size()) {
        const QStringView rest = format.mid(i);
        const Token *token = nullptr;
        for (const Token &candidate : tokens) {
            if (rest.startsWith(candidate.letters)) {
                token = &candidate;
                break;
            }
        }
        if (!token) {
            const QChar c = format[i];
            result += c == QLatin1Char(':') ? timeSeparator : c;
            ++i;
            continue;
        }

        Field field = token->field;
        if (field == Field::Month && lastField == Field::Hour)
            field = Field::Minute;

        switch (field) {
        case Field::Year:
            result += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            break;
        case Field::Day:
            result += twoDigits(date.day());
            break;
        case Field::Month:
            result += twoDigits(date.month());
            break;
        case Field::Hour:
            result += twoDigits(time / msecsPerHour);
            break;
        case Field::Minute:
            result += twoDigits(time % msecsPerHour / msecsPerMinute);
            break;
        case Field::Second:
            result += twoDigits(time % msecsPerMinute / msecsPerSecond);
            break;
        case Field::None:
            break;
        }
        lastField = field;
        i += token->letters.size();
    }
    return result;
}

namespace {
constexpr qint64 daysTo1970 = 25569; // from 1899-12-30
}

qint64 toUnixMicroseconds(DateTime utc)
{
    // Readings beyond about 292,000 years from 1970 stop at the ends of the
    // range instead of wrapping round.
    qint64 msecs = 0;
    qint64 micros = 0;
    if (__builtin_sub_overflow(utc.msecs, daysTo1970 * DateTime::msecsPerDay, &msecs)
        || __builtin_mul_overflow(msecs, qint64(1000), &micros))
        return utc.msecs < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return micros;
}

DateTime fromUnixMicroseconds(qint64 microseconds)
{
    // Floor division, so times before 1970 stay in their millisecond; no
    // negation, which the smallest count would overflow.
    qint64 msecs = microseconds / 1000;
    if (microseconds % 1000 < 0)
        --msecs;
    return {msecs + daysTo1970 * DateTime::msecsPerDay};
}

QString formatElapsed(std::chrono::milliseconds elapsed, QChar timeSeparator)
{
    using namespace std::chrono;
    const qint64 seconds = std::max<qint64>(0, duration_cast<std::chrono::seconds>(elapsed).count());
    const qint64 hours = seconds / 3600;
    return QStringLiteral("%1%2%3%4%5")
            .arg(hours, 2, 10, QLatin1Char('0'))
            .arg(timeSeparator)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(timeSeparator)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QChar timeSeparatorOf(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);

    // Walk the format, skipping quoted text such as 'Kl'., and gather what
    // stands between the hour field and the minute field.
    enum { BeforeHour, InHour, BetweenFields } state = BeforeHour;
    QString between;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        const bool hourLetter = c == QLatin1Char('h') || c == QLatin1Char('H');
        switch (state) {
        case BeforeHour:
            if (hourLetter)
                state = InHour;
            break;
        case InHour:
            if (hourLetter)
                break;
            state = BetweenFields;
            [[fallthrough]];
        case BetweenFields:
            if (c == QLatin1Char('m')) {
                // Only a lone mark counts; words such as "h" in
                // "HH 'h' mm" or blanks alone are no separator.
                const QString mark = between.trimmed();
                if (mark.size() == 1 && !mark[0].isLetterOrNumber())
                    return mark[0];
                return QLatin1Char(':');
            }
            between += c;
            break;
        }
    }
    return QLatin1Char(':');
}

} // namespace korvale
