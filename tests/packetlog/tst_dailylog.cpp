// A log kept for months: one file per UTC day, named after the day's first
// second, every record in the file of its own day and in no other, across
// midnight, a clock set back and a restart; the days kept; a full disk
// reported once; the free space watched through an injected source.
#include "filesupport.h"
#include "freespacewatch.h"
#include "logretention.h"
#include "packetlog.h"
#include "scratchfilesystem.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// One read of one packet, its payload naming it, at utc.
void logAt(PacketLog &log, DateTime utc, const QByteArray &payload)
{
    const Packet packet(utc, 0, payload);
    log.take(std::span(&packet, 1));
}

QByteArray record(DateTime utc, const QByteArray &payload)
{
    return PacketLog::stampOf(utc, u':') + payload.toHex().toUpper() + "\r\n";
}

QStringList logsIn(const QString &folder)
{
    return QDir(folder).entryList({u"*.log"_s}, QDir::Files, QDir::Name);
}

} // namespace

class TestDailyLog : public QObject
{
    Q_OBJECT

private slots:
    // The day's file is named after its first second whenever the run
    // starts; a record on either side of midnight lands in its own day's
    // file, 23:59:59.999 in the old one.
    void recordsGoToTheirDay_data()
    {
        QTest::addColumn<DateTime>("before");
        QTest::addColumn<DateTime>("after");
        QTest::newRow("last and first millisecond")
                << DateTime::fromFields(2027, 1, 4, 23, 59, 59, 999) << DateTime::fromFields(2027, 1, 5);
        QTest::newRow("a quiet night") << DateTime::fromFields(2027, 1, 4, 20, 0, 0)
                                       << DateTime::fromFields(2027, 1, 5, 7, 30, 0);
        QTest::newRow("new year") << DateTime::fromFields(2026, 12, 31, 23, 59, 59, 999)
                                  << DateTime::fromFields(2027, 1, 1, 0, 0, 0, 1);
        QTest::newRow("days skipped") << DateTime::fromFields(2027, 1, 4, 12, 0, 0)
                                      << DateTime::fromFields(2027, 1, 9, 12, 0, 0);
    }
    void recordsGoToTheirDay()
    {
        QFETCH(DateTime, before);
        QFETCH(DateTime, after);
        QTemporaryDir dir;
        FakeClock clock;
        clock.utc = before;
        PacketLog log(clock);
        log.setRotation(PacketLog::Rotation::Daily);
        QStringList switched;
        log.setFileSwitchHandler([&](const QString &name) { switched << name; });
        QCOMPARE(log.open(dir.path()), PacketLog::OpenResult::Opened);
        QCOMPARE(log.fileName(), PacketLog::dailyFileName(dir.path(), before));
        QVERIFY(log.fileName().endsWith(formatDateTime(u"yyyy-mm-dd", before) + u"T00-00-00UTC.log"_s));

        logAt(log, before, "\x01");
        QVERIFY(switched.isEmpty());
        clock.utc = after;
        logAt(log, after, "\x02");
        logAt(log, after, "\x03");
        QCOMPARE(switched, QStringList{PacketLog::dailyFileName(dir.path(), after)});
        QCOMPARE(readAll(PacketLog::dailyFileName(dir.path(), before)), record(before, "\x01"));
        QCOMPARE(readAll(PacketLog::dailyFileName(dir.path(), after)), record(after, "\x02") + record(after, "\x03"));
        QCOMPARE(logsIn(dir.path()).size(), 2);
    }

    // A clock set back over midnight (NTP after a bad start) writes to the
    // earlier day's file again, after what it holds; set forward again,
    // the later day's file goes on. Nothing is lost or written twice.
    void clockSetBackWritesToItsDay()
    {
        QTemporaryDir dir;
        FakeClock clock;
        const DateTime day1 = DateTime::fromFields(2027, 3, 1, 23, 59, 58);
        const DateTime day2 = DateTime::fromFields(2027, 3, 2, 0, 0, 5);
        clock.utc = day1;
        PacketLog log(clock);
        log.setRotation(PacketLog::Rotation::Daily);
        QCOMPARE(log.open(dir.path()), PacketLog::OpenResult::Opened);
        logAt(log, day1, "\xA1");
        logAt(log, day2, "\xB1");
        logAt(log, day1 + DateTime{1000}, "\xA2"); // back
        logAt(log, day2 + DateTime{1000}, "\xB2"); // forward again
        QCOMPARE(readAll(PacketLog::dailyFileName(dir.path(), day1)),
                 record(day1, "\xA1") + record(day1 + DateTime{1000}, "\xA2"));
        QCOMPARE(readAll(PacketLog::dailyFileName(dir.path(), day2)),
                 record(day2, "\xB1") + record(day2 + DateTime{1000}, "\xB2"));
    }

    // A service restarted during the day goes on with the day's file.
    void restartAppendsToTheDay()
    {
        QTemporaryDir dir;
        FakeClock clock;
        clock.utc = DateTime::fromFields(2027, 1, 4, 8, 0, 0);
        {
            PacketLog log(clock);
            log.setRotation(PacketLog::Rotation::Daily);
            log.open(dir.path());
            logAt(log, clock.utc, "\x01");
        }
        const DateTime later = DateTime::fromFields(2027, 1, 4, 17, 0, 0);
        clock.utc = later;
        PacketLog log(clock);
        log.setRotation(PacketLog::Rotation::Daily);
        log.open(dir.path());
        logAt(log, later, "\x02");
        QCOMPARE(logsIn(dir.path()), QStringList{u"2027-01-04T00-00-00UTC.log"_s});
        QCOMPARE(readAll(log.fileName()), record(DateTime::fromFields(2027, 1, 4, 8, 0, 0), "\x01") + record(later, "\x02"));
    }

    // Without daily rotation a run keeps its one file past midnight, as
    // it always has.
    void perRunKeepsOneFile()
    {
        QTemporaryDir dir;
        FakeClock clock;
        clock.utc = DateTime::fromFields(2027, 1, 4, 23, 0, 0);
        PacketLog log(clock);
        log.open(dir.path());
        logAt(log, DateTime::fromFields(2027, 1, 5, 1, 0, 0), "\x01");
        QCOMPARE(logsIn(dir.path()), QStringList{u"2027-01-04T23-00-00UTC.log"_s});
    }

    // On a full disk a service says so once, not with every read; when a
    // read is written whole again, the next failure is told again. The
    // window's log keeps telling each read.
    void fullDiskIsReportedOnce_data()
    {
        QTest::addColumn<bool>("once");
        QTest::addColumn<int>("reportsWhileFull");
        QTest::newRow("service") << true << 1;
        QTest::newRow("window") << false << 3;
    }
    void fullDiskIsReportedOnce()
    {
        QFETCH(bool, once);
        QFETCH(int, reportsWhileFull);
        QTemporaryDir dir;
        ScratchFileSystem disk;
        if (const QString why = disk.mount(dir.path(), u"64k"_s); !why.isEmpty())
            QSKIP(qPrintable(why));
        FakeClock clock;
        clock.utc = DateTime::fromFields(2027, 1, 4, 8, 0, 0);
        PacketLog log(clock);
        log.setRotation(PacketLog::Rotation::Daily);
        if (once)
            log.setFailureReports(PacketLog::FailureReports::Once);
        int reports = 0;
        log.setWriteFailureHandler([&] { ++reports; });
        QCOMPARE(log.open(dir.path()), PacketLog::OpenResult::Opened);
        logAt(log, clock.utc, "\x01");
        QCOMPARE(reports, 0);
        QVERIFY(fillUp(dir.path()));
        const QByteArray big(2048, '\x55');
        for (int i = 0; i < 3; ++i)
            logAt(log, clock.utc, big);
        QCOMPARE(reports, reportsWhileFull);
        QVERIFY(QFile::remove(dir.filePath(u"filler"_s)));
        logAt(log, clock.utc, "\x02");
        QCOMPARE(reports, reportsWhileFull);
        QVERIFY(fillUp(dir.path()));
        logAt(log, clock.utc, big);
        QCOMPARE(reports, reportsWhileFull + 1);
        // What was written before stays, whole.
        QVERIFY(readAll(log.fileName()).startsWith(record(clock.utc, "\x01")));
        QVERIFY(readAll(log.fileName()).endsWith(record(clock.utc, "\x02")));
    }

    // The days kept, by the names' days: today and the days before it,
    // that many in all; other files stay.
    void oldDaysAreRemoved()
    {
        QTemporaryDir dir;
        const QStringList names{u"2027-01-01T00-00-00UTC.log"_s, u"2027-01-01T00-00-00UTC.pcap"_s,
                                u"2027-01-02T13-14-15UTC.VHF.pcap"_s, u"2027-01-03T00-00-00UTC.log"_s,
                                u"2027-01-04T00-00-00UTC.log"_s, u"notes.txt"_s, u"2027-01-01.log"_s,
                                u"2027-02-30T00-00-00UTC.log"_s};
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const qint64 today = *dayOfLogName(u"2027-01-04T00-00-00UTC.log"_s);
        QCOMPARE(today, PacketLog::dayOf(DateTime::fromFields(2027, 1, 4, 12, 0, 0)));
        const RetentionResult result = removeLogsBefore(dir.path(), today - 1); // two days kept
        QCOMPARE(result.failed, QStringList());
        QCOMPARE(result.removed.size(), 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"2027-01-01.log"_s, u"2027-01-03T00-00-00UTC.log"_s, u"2027-01-04T00-00-00UTC.log"_s,
                              u"2027-02-30T00-00-00UTC.log"_s, u"notes.txt"_s}));
    }

    // Under the limit: one warning, naming the folder; not again while it
    // stays low, again once it was over the limit in between.
    void freeSpaceWarnsOncePerFall()
    {
        std::optional<qint64> free = 2LL << 30;
        QStringList asked;
        FreeSpaceWatch watch(1LL << 30, [&](const QString &folder) {
            asked << folder;
            return free;
        });
        QVERIFY(watch.check(u"/var/lib/korvale/log"_s).isEmpty());
        free = 900LL << 20;
        const QString warning = watch.check(u"/var/lib/korvale/log"_s);
        QVERIFY2(warning.contains(u"900 MiB"_s) && warning.contains(u"/var/lib/korvale/log"_s)
                         && warning.contains(u"1.0 GiB"_s),
                 qPrintable(warning));
        free = 100LL << 20;
        QVERIFY(watch.check(u"/var/lib/korvale/log"_s).isEmpty());
        free = std::nullopt; // cannot be told: nothing said
        QVERIFY(watch.check(u"/var/lib/korvale/log"_s).isEmpty());
        free = 5LL << 30;
        QVERIFY(watch.check(u"/var/lib/korvale/log"_s).isEmpty());
        free = 10LL << 20;
        QVERIFY(!watch.check(u"/var/lib/korvale/log"_s).isEmpty());
        QCOMPARE(asked.size(), 6);
        watch.setLimit(0);
        QVERIFY(watch.check(u"/var/lib/korvale/log"_s).isEmpty());
        QCOMPARE(asked.size(), 6);
    }

    // The system's source reads a real file system.
    void systemFreeSpaceReadsTheDisk()
    {
        QTemporaryDir dir;
        const std::optional<qint64> free = systemFreeSpace(dir.path());
        QVERIFY(free && *free > 0);
    }
};

QTEST_GUILESS_MAIN(TestDailyLog)
#include "tst_dailylog.moc"
