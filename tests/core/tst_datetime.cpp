// The date and time forms, the reading conversions and the locale separator.
#include "clock.h"
#include "datetime.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

#include <limits>

using korvale::DateTime;

namespace {

constexpr qint64 second = 1000;
constexpr qint64 minute = 60 * second;
constexpr qint64 hour = 60 * minute;

DateTime duration(qint64 msecs)
{
    return {msecs};
}

} // namespace

class TestDateTime : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void dateAndTimeChangeTogether();
    void elapsed_data();
    void elapsed();
    void fromFieldsMatchesQDateTime_data();
    void fromFieldsMatchesQDateTime();
    void invalidDateIsDayZero();
    void unixMicroseconds_data();
    void unixMicroseconds();
    void timeSeparatorOf_data();
    void timeSeparatorOf();
    void systemClockReadsSystemTime();
};

void TestDateTime::format_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<DateTime>("value");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");

    const QChar colon(QLatin1Char(':'));
    const QChar dot(QLatin1Char('.'));
    const DateTime reading = DateTime::fromFields(2024, 1, 30, 18, 5, 9, 999);

    QTest::newRow("date") << "dd.mm.yyyy" << reading << colon << "30.01.2024";
    QTest::newRow("time with mm") << "hh:mm:ss" << reading << colon << "18:05:09";
    QTest::newRow("time with nn") << "hh:nn:ss" << reading << colon << "18:05:09";
    QTest::newRow("file date") << "yyyy-mm-dd" << reading << colon << "2024-01-30";
    QTest::newRow("mm after hh-") << "hh-mm-ss" << reading << colon << "18-05-09";
    QTest::newRow("mm after hh and blank") << "hh mm" << reading << colon << "18 05";
    QTest::newRow("mm after hh then another field") << "hh dd mm" << reading << colon
                                                    << "18 30 01";
    QTest::newRow("mm before any hh") << "mm hh:mm" << reading << colon << "01 18:05";
    QTest::newRow("dot separator in time") << "hh:mm:ss" << reading << dot << "18.05.09";
    QTest::newRow("dot separator leaves date") << "dd.mm.yyyy" << reading << dot << "30.01.2024";
    QTest::newRow("other characters copied") << "[hh:nn] x/y" << reading << colon << "[18:05] x/y";

    QTest::newRow("25 hours shows what exceeds the day")
        << "hh:nn:ss" << duration(25 * hour) << colon << "01:00:00";
    QTest::newRow("exactly one day") << "hh:nn:ss" << duration(24 * hour) << colon << "00:00:00";
    QTest::newRow("clock set back after a packet")
        << "hh:nn:ss" << duration(-(9 * minute + 59 * second)) << colon << "00:09:59";
    QTest::newRow("negative beyond a day")
        << "hh:nn:ss" << duration(-(25 * hour + 2 * second)) << colon << "01:00:02";
    QTest::newRow("smallest value does not overflow")
        << "hh:nn:ss" << duration(std::numeric_limits<qint64>::min()) << colon << "07:12:55";
    QTest::newRow("seconds are cut, not rounded")
        << "hh:nn:ss" << duration(59 * second + 999) << colon << "00:00:59";

    QTest::newRow("day zero") << "yyyy-mm-dd hh:nn:ss" << DateTime{} << colon
                              << "1899-12-30 00:00:00";
    QTest::newRow("year padded to four digits")
        << "yyyy" << DateTime::fromFields(987, 6, 5) << colon << "0987";
}

void TestDateTime::format()
{
    QFETCH(QString, format);
    QFETCH(DateTime, value);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);

    QCOMPARE(korvale::formatDateTime(format, value, separator), expected);
}

// A timestamp formed from one reading never pairs the old date with the new
// day's time or the other way round.
void TestDateTime::dateAndTimeChangeTogether()
{
    const DateTime lastOfDay = DateTime::fromFields(2024, 1, 29, 23, 59, 59, 999);
    const DateTime firstOfDay = DateTime::fromFields(2024, 1, 30);
    QCOMPARE(firstOfDay.msecs - lastOfDay.msecs, 1);

    const QString form = QStringLiteral("dd.mm.yyyy hh:mm:ss");
    QCOMPARE(korvale::formatDateTime(form, lastOfDay), QStringLiteral("29.01.2024 23:59:59"));
    QCOMPARE(korvale::formatDateTime(form, firstOfDay), QStringLiteral("30.01.2024 00:00:00"));
}

void TestDateTime::elapsed_data()
{
    using namespace std::chrono;
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << QChar(u':') << QStringLiteral("00:00:00");
    QTest::newRow("milliseconds cut") << qint64(59'999) << QChar(u':') << QStringLiteral("00:00:59");
    QTest::newRow("just below a day") << qint64(duration_cast<milliseconds>(24h).count() - 1) << QChar(u':') << QStringLiteral("23:59:59");
    QTest::newRow("25 hours") << qint64(duration_cast<milliseconds>(25h).count()) << QChar(u':') << QStringLiteral("25:00:00");
    QTest::newRow("100 hours") << qint64(duration_cast<milliseconds>(100h + 2min + 3s).count()) << QChar(u'.') << QStringLiteral("100.02.03");
    QTest::newRow("negative is zero") << qint64(-5000) << QChar(u':') << QStringLiteral("00:00:00");
}

void TestDateTime::elapsed()
{
    QFETCH(qint64, msecs);
    QFETCH(QChar, separator);
    QFETCH(QString, expected);
    QCOMPARE(korvale::formatElapsed(std::chrono::milliseconds(msecs), separator), expected);
}

void TestDateTime::fromFieldsMatchesQDateTime_data()
{
    QTest::addColumn<QDateTime>("dt");

    QTest::newRow("with milliseconds")
        << QDateTime(QDate(2024, 1, 30), QTime(18, 5, 9, 999), Qt::UTC);
    QTest::newRow("midnight") << QDateTime(QDate(2024, 1, 30), QTime(0, 0), Qt::UTC);
    QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 1), Qt::UTC);
    QTest::newRow("before day zero")
        << QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999), Qt::UTC);
    QTest::newRow("local wall clock")
        << QDateTime(QDate(2023, 7, 1), QTime(1, 2, 3, 4), Qt::LocalTime);
}

void TestDateTime::fromFieldsMatchesQDateTime()
{
    QFETCH(QDateTime, dt);

    const DateTime reading = DateTime::fromQDateTime(dt);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QCOMPARE(reading, DateTime::fromFields(d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                           t.second(), t.msec()));

    // Back to fields: the wall-clock time read from dt, to the millisecond.
    const QDateTime dayZero(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime back = dayZero.addMSecs(reading.msecs);
    QCOMPARE(back.date(), d);
    QCOMPARE(back.time(), t);
}

void TestDateTime::invalidDateIsDayZero()
{
    QCOMPARE(DateTime::fromFields(2023, 2, 29), DateTime{});
    QCOMPARE(DateTime::fromQDateTime(QDateTime()), DateTime{});
}

void TestDateTime::unixMicroseconds_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<qint64>("msecs"); // the reading
    QTest::addColumn<qint64>("back");  // toUnixMicroseconds() of the reading

    constexpr qint64 to1970 = 25569 * DateTime::msecsPerDay;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("1970") << qint64(0) << to1970 << qint64(0);
    QTest::newRow("a millisecond and a bit") << qint64(1'001) << to1970 + 1 << qint64(1'000);
    // Floor division: a time before 1970 stays in its own millisecond.
    QTest::newRow("just before 1970") << qint64(-1) << to1970 - 1 << qint64(-1'000);
    // Back to microseconds the smallest reading is past the range: it stops
    // at its end.
    QTest::newRow("smallest") << min << min / 1000 - 1 + to1970 << min;
    QTest::newRow("largest") << max << max / 1000 + to1970 << max / 1000 * 1000;
}

// Every microsecond count gives a reading, and every reading a count: the
// extremes neither overflow nor change sign.
void TestDateTime::unixMicroseconds()
{
    QFETCH(qint64, micros);
    QFETCH(qint64, msecs);
    QFETCH(qint64, back);
    const DateTime reading = korvale::fromUnixMicroseconds(micros);
    QCOMPARE(reading.msecs, msecs);
    QCOMPARE(korvale::toUnixMicroseconds(reading), back);
    QCOMPARE(korvale::toUnixMicroseconds(DateTime{std::numeric_limits<qint64>::max()}),
             std::numeric_limits<qint64>::max());
    QCOMPARE(korvale::toUnixMicroseconds(DateTime{std::numeric_limits<qint64>::min()}),
             std::numeric_limits<qint64>::min());
}

void TestDateTime::timeSeparatorOf_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QChar>("expected");

    QTest::newRow("C") << QLocale::c() << QChar(QLatin1Char(':'));
    QTest::newRow("en_US, hour not padded") << QLocale(QStringLiteral("en_US"))
                                            << QChar(QLatin1Char(':'));
    QTest::newRow("fi_FI") << QLocale(QStringLiteral("fi_FI")) << QChar(QLatin1Char('.'));
    QTest::newRow("da_DK") << QLocale(QStringLiteral("da_DK")) << QChar(QLatin1Char('.'));
    QTest::newRow("ko_KR, hour after day period") << QLocale(QStringLiteral("ko_KR"))
                                                  << QChar(QLatin1Char(':'));
    QTest::newRow("nds_DE, quoted text before the hour") << QLocale(QStringLiteral("nds_DE"))
                                                         << QChar(QLatin1Char('.'));
    QTest::newRow("fr_CA, a word between the fields falls back")
        << QLocale(QStringLiteral("fr_CA")) << QChar(QLatin1Char(':'));
}

void TestDateTime::timeSeparatorOf()
{
    QFETCH(QLocale, locale);
    QFETCH(QChar, expected);

    QCOMPARE(korvale::timeSeparatorOf(locale), expected);
}

void TestDateTime::systemClockReadsSystemTime()
{
    const korvale::SystemClock clock;
    QCOMPARE(clock.timeSeparator(), korvale::timeSeparatorOf(QLocale::system()));

    const DateTime utc = clock.utcNow();
    const DateTime local = clock.localNow();
    const QDateTime now = QDateTime::currentDateTime();

    // Generous bounds: only a wrong clock or a wrong offset is off by minutes.
    const qint64 tolerance = 5 * minute;
    QVERIFY(qAbs((utc - DateTime::fromQDateTime(now.toUTC())).msecs) < tolerance);
    const qint64 offset = now.offsetFromUtc() * second;
    QVERIFY(qAbs((local - utc).msecs - offset) < tolerance);
}

QTEST_GUILESS_MAIN(TestDateTime)
#include "tst_datetime.moc"
