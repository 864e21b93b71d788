// The station database with real SQLite files: batched writes, what a
// restart keeps, the pruning of old days, a writer killed mid-batch, and
// damaged and locked files.
#include "packet.h"
#include "stationdatabase.h"
#include "stationstore.h"
#include "storedstationmodel.h"
#include "richtextsupport.h"
#include "scratchfilesystem.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace korvale;
using namespace korvale::stations;

namespace {

constexpr qint64 MsecsPerDay = 24LL * 60 * 60 * 1000;

DateTime at(int day, int hour = 12, int minute = 0)
{
    return DateTime::fromFields(2026, 12, day, hour, minute);
}

qint64 unixMsecs(DateTime utc)
{
    return toUnixMicroseconds(utc) / 1000;
}

// "SRC>DST:info" heard at utc.
Packet heard(DateTime utc, const QByteArray &line, int port = 0, int engine = 0)
{
    QString error;
    const QByteArray frame = ax25::encodeMonitorLine(line, &error);
    if (frame.isEmpty())
        qFatal("bad monitor line %s: %s", line.constData(), qPrintable(error));
    Packet packet(utc, port, frame);
    packet.engine = engine;
    return packet;
}

// Every entry of the file, by name, read through a connection of the test's own.
std::map<QString, StoredStation> readBack(const QString &path)
{
    StationDatabase database(path, QStringLiteral("readBack"));
    const StationDatabase::Status status = database.open(std::chrono::milliseconds(1000));
    if (!status.ok())
        qFatal("cannot read %s back: %s", qPrintable(path), qPrintable(status.reason));
    std::vector<StoredStation> all;
    database.readAll(all);
    std::map<QString, StoredStation> byName;
    for (StoredStation &s : all)
        byName[s.name] = std::move(s);
    return byName;
}

// The rows of a query on the file, each a list of its values, through a
// connection of the test's own that is closed again at once.
QList<QVariantList> query(const QString &path, const QString &sql)
{
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("query"));
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.value(i).isNull() ? QVariant() : q.value(i));
            rows << row;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("query"));
    return rows;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Another program holding the file: a connection of the test's own in a
// write transaction until release() or its end.
class Holder
{
public:
    // exclusive: also keeps readers out, as a program in SQLite's exclusive
    // locking mode does, even before the file holds a table of ours.
    Holder(const QString &path, bool exclusive)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("holder: %s", qPrintable(db.lastError().text()));
        QSqlQuery hold(db);
        if (exclusive && !hold.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")))
            qFatal("holder: %s", qPrintable(hold.lastError().text()));
        if (!hold.exec(QStringLiteral("BEGIN EXCLUSIVE")))
            qFatal("holder: %s", qPrintable(hold.lastError().text()));
        if (exclusive && !hold.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS holder (x)")))
            qFatal("holder: %s", qPrintable(hold.lastError().text()));
    }
    ~Holder() { release(); }

    void release()
    {
        if (!QSqlDatabase::contains(QStringLiteral("holder")))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("holder"), false);
            QSqlQuery(QStringLiteral("ROLLBACK"), db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
};

// The child of sigkillMidBatch(): writes batches of BatchSize stations,
// each in its own transaction, and says so after each commit.
constexpr int BatchSize = 2000;
int writeBatches(const QString &path)
{
    StationDatabase database(path, QStringLiteral("writer"));
    if (!database.open(std::chrono::milliseconds(1000)).ok())
        return 2;
    for (int batch = 1;; ++batch) {
        std::vector<StoredStation> changes(BatchSize);
        for (int i = 0; i < BatchSize; ++i) {
            changes[i].name = QStringLiteral("B%1-%2").arg(batch).arg(i);
            changes[i].firstHeard = changes[i].lastHeard = qint64(batch) * 1000;
            changes[i].comment = QStringLiteral("a comment long enough to take a few pages per batch");
            changes[i].days = {{20'000, 1}};
        }
        if (!database.write(changes).ok())
            return 3;
        std::printf("committed %d\n", batch);
        std::fflush(stdout);
    }
}

} // namespace

class TestStationStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    test::FakeClock m_clock;

    QString file(const QString &name = QStringLiteral("stations.sqlite")) const { return m_dir.filePath(name); }

    StationStore::Options options(const QString &path)
    {
        StationStore::Options o;
        o.path = path;
        o.flushInterval = std::chrono::hours(1); // the tests flush
        o.busyTimeout = std::chrono::milliseconds(100);
        o.retryInterval = std::chrono::milliseconds(20);
        return o;
    }

private slots:
    void init()
    {
        m_clock.utc = at(16);
        QVERIFY(m_dir.isValid());
    }

    // Packets collect in memory: nothing reaches the file, and no
    // transaction is made, until the flush, which writes them all in one.
    void writesInBatches()
    {
        const QString path = file(QStringLiteral("batches.sqlite"));
        StationStore store(m_clock, options(path));
        store.setEngineNames({QStringLiteral("VHF")});
        store.open();
        std::vector<Packet> packets;
        for (int i = 0; i < 500; ++i)
            packets.push_back(heard(at(16, 10, i % 60), QByteArray("N") + QByteArray::number(i % 50) + "C>APRS:x"));
        for (int i = 0; i < 500; i += 50)
            store.take(std::span(packets).subspan(i, 50));
        store.waitForWriter();
        QCOMPARE(store.commits(), 0);
        QVERIFY(readBack(path).empty());
        QCOMPARE(store.pendingEntries(), 50);

        store.flush();
        store.waitForWriter();
        QCOMPARE(store.commits(), 1);
        const auto stored = readBack(path);
        QCOMPARE(stored.size(), size_t(50));
        QCOMPARE(stored.at(QStringLiteral("N7C")).packets, 10u);
        QCOMPARE(stored.at(QStringLiteral("N7C")).engine, QStringLiteral("VHF"));
        QCOMPARE(stored.at(QStringLiteral("N7C")).port, 1); // from 1, as the monitor shows it

        // The same stations again after the flush: a new batch of their own,
        // added to what the file holds.
        for (int i = 0; i < 500; i += 50)
            store.take(std::span(packets).subspan(i, 50));
        QCOMPARE(store.pendingEntries(), 50);
        store.flush();
        store.waitForWriter();
        QCOMPARE(store.commits(), 2);
        QCOMPARE(readBack(path).at(QStringLiteral("N7C")).packets, 20u);
    }

    // A batch that grows to the limit is written at once, in one transaction.
    void writesALargeBatchAtOnce()
    {
        StationStore::Options o = options(file(QStringLiteral("limit.sqlite")));
        o.batchLimit = 100;
        StationStore store(m_clock, o);
        store.open();
        std::vector<Packet> packets;
        for (int i = 0; i < 250; ++i)
            packets.push_back(heard(at(16), "S" + QByteArray::number(i) + ">APRS:x"));
        store.take(std::span(packets).first(99));
        store.waitForWriter();
        QCOMPARE(store.commits(), 0);
        store.take(std::span(packets).subspan(99, 151)); // crosses the limit: one flush
        store.waitForWriter();
        QCOMPARE(store.commits(), 1);
        QCOMPARE(store.pendingEntries(), 0);
        QCOMPARE(readBack(o.path).size(), size_t(250));
    }

    // Twenty thousand stations flush as one transaction; the figures show
    // what the window's thread pays (collecting and handing over) against
    // the writer's thread.
    void manyStationsAreOneTransaction()
    {
        StationStore::Options o = options(file(QStringLiteral("many.sqlite")));
        o.batchLimit = 100'000;
        StationStore store(m_clock, o);
        store.open();
        store.waitForWriter();
        std::vector<Packet> packets;
        for (int i = 0; i < 20'000; ++i) {
            packets.push_back(heard(at(16), "M" + QByteArray::number(i)
                                                    + ">APRS:!4903.50N/07201.75W>088/036/A=001234 moving"));
        }
        QElapsedTimer timer;
        timer.start();
        store.take(packets);
        const qint64 takeMs = timer.restart();
        store.flush();
        const qint64 flushMs = timer.restart();
        store.waitForWriter();
        const qint64 writeMs = timer.elapsed();
        qInfo("20,000 stations: take %lld ms, flush on the caller's thread %lld ms, written by the writer in %lld ms",
              takeMs, flushMs, writeMs);
        QCOMPARE(store.commits(), 1);
        QCOMPARE(readBack(o.path).size(), size_t(20'000));
    }

    // A restart keeps first and last heard, the last values (a later packet
    // without them leaves them), objects with their sender, and adds the
    // day counts.
    void restartKeepsLastHeard()
    {
        const QString path = file(QStringLiteral("restart.sqlite"));
        {
            StationStore store(m_clock, options(path));
            store.open();
            const std::vector<Packet> first{
                    heard(at(14, 9), "N0CALL-7>APRS,WIDE1-1*:!4903.50N/07201.75W>088/036/A=001234 hello"),
                    heard(at(14, 10), "N1CALL>APRS:;LEADER   *092345z4903.50N/07201.75W>088/036 Parade"),
                    heard(at(14, 11), "WX1>APRS:_12151030c220s004g005t037r000p000P000h50b10125wRSW")};
            store.take(first);
        } // closed: the rest is written
        {
            StationStore store(m_clock, options(path));
            store.open();
            const std::vector<Packet> second{
                    heard(at(16, 8), "N0CALL-7>APRS:>on the air", 1),
                    heard(at(16, 9), "N1CALL>APRS:;LEADER   _092345z4903.50N/07201.75W>")};
            store.take(second);
            store.close();
            QCOMPARE(store.commits(), 1);
        }
        const auto stored = readBack(path);
        const StoredStation &car = stored.at(QStringLiteral("N0CALL-7"));
        QCOMPARE(car.firstHeard, unixMsecs(at(14, 9)));
        QCOMPARE(car.lastHeard, unixMsecs(at(16, 8)));
        QCOMPARE(car.packets, 2u);
        QCOMPARE(car.port, 2); // heard on the second port
        QCOMPARE(car.symbol, QStringLiteral("/>"));
        QVERIFY(car.latitude && qAbs(*car.latitude - 49.058333) < 1e-5);
        QCOMPARE(car.speedKmh.value_or(0), 36 * 1.852); // 36 knots
        QCOMPARE(car.comment, QStringLiteral("on the air"));
        QCOMPARE(car.via, QString(u""_qs)); // the second packet came direct
        const StoredStation &leader = stored.at(QStringLiteral("LEADER"));
        QCOMPARE(leader.kind, StoredKind::Object);
        QCOMPARE(leader.sender, QStringLiteral("N1CALL"));
        QCOMPARE(leader.killed, std::optional<bool>(true));
        QCOMPARE(leader.comment, QStringLiteral(" Parade"));
        QCOMPARE(stored.at(QStringLiteral("N1CALL")).packets, 2u);
        const StoredStation &weather = stored.at(QStringLiteral("WX1"));
        QVERIFY(weather.temperatureC && qAbs(*weather.temperatureC - 2.8) < 0.05);
        QCOMPARE(weather.windDirectionDeg.value_or(0), 220.0);
    }

    // The "all time" list: the file's entries, then this run's as they flush.
    void allTimeMergesTheFileWithThisRun()
    {
        const QString path = file(QStringLiteral("alltime.sqlite"));
        {
            StationStore store(m_clock, options(path));
            store.open();
            store.take(std::vector{heard(at(10), "OLD1>APRS:x"), heard(at(10), "BOTH>APRS:x")});
        }
        StationStore store(m_clock, options(path));
        StoredStationModel model;
        model.follow(store);
        store.open();
        model.load();
        store.take(std::vector{heard(at(16), "NEW1>APRS:x"), heard(at(16), "BOTH>APRS:x")});
        store.flush(); // flushed while the model waits for the file: added after it
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.rowCount(), 3);
        model.sort(StoredStationModel::Station);
        QCOMPARE(model.index(0, StoredStationModel::Station).data().toString(), QStringLiteral("BOTH"));
        QCOMPARE(model.station(0).packets, 2u);
        QCOMPARE(model.station(0).firstHeard, unixMsecs(at(10)));
        QCOMPARE(model.station(0).lastHeard, unixMsecs(at(16)));
        QCOMPARE(model.index(2, StoredStationModel::Station).data().toString(), QStringLiteral("OLD1"));
    }

    // The "all time" tooltips show the texts as heard, never as markup.
    void allTimeToolTipsAreText()
    {
        StoredStation station;
        station.name = QStringLiteral("N0CALL");
        station.comment = QStringLiteral("<b>bold</b> <img src=picture.png> &amp;");
        station.symbol = QStringLiteral("<i");
        StoredStationModel model;
        model.replaceAll({station});
        const auto toolTip = [&model](int column) {
            return test::shownText(model.index(0, column).data(Qt::ToolTipRole).toString());
        };
        QCOMPARE(toolTip(StoredStationModel::Comment), station.comment);
        QCOMPARE(toolTip(StoredStationModel::Symbol), station.symbol);
    }

    // Day counts older than DaysKept days go, and so do the entries last
    // heard before them; the days kept stay whole.
    void prunesOldDays()
    {
        const QString path = file(QStringLiteral("prune.sqlite"));
        m_clock.utc = at(1);
        {
            StationStore store(m_clock, options(path));
            store.open();
            store.take(std::vector{heard(at(1), "GONE>APRS:x"), heard(at(1), "KEPT>APRS:x"),
                                   heard(at(1), "KEPT>APRS:x"), heard(at(15), "KEPT>APRS:x")});
        }
        m_clock.utc = at(16);
        {
            StationStore::Options o = options(path);
            o.daysKept = 3; // the 14th, 15th and 16th
            StationStore store(m_clock, o);
            store.open();
            store.take(std::vector{heard(at(14, 0, 0), "KEPT>APRS:x")});
        }
        const auto stored = readBack(path);
        QVERIFY(!stored.count(QStringLiteral("GONE")));
        QCOMPARE(stored.at(QStringLiteral("KEPT")).packets, 2u); // the 14th and the 15th
        QCOMPARE(stored.at(QStringLiteral("KEPT")).firstHeard, unixMsecs(at(1))); // the entry stays whole
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("days"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(QStringLiteral("SELECT min(day), count(*) FROM days"), db);
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toLongLong(), unixMsecs(at(14, 0)) / MsecsPerDay);
        QCOMPARE(query.value(1).toInt(), 2);
        query.finish();
        db.close();
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("days"));
    }

    // A writer killed at any moment leaves a whole file holding every batch
    // it had committed; a batch it was writing is there whole or not at all.
    void sigkillMidBatch_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("right after a commit") << 0;
        QTest::newRow("a little later") << 7;
        QTest::newRow("later still") << 23;
    }

    void sigkillMidBatch()
    {
        QFETCH(int, delayMs);
        const QString path = file(QStringLiteral("killed-%1.sqlite").arg(delayMs));
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--write-batches"), path});
        child.start();
        QVERIFY(child.waitForStarted());
        QByteArray said;
        const auto lastCommitted = [&said] {
            const QList<QByteArray> lines = said.split('\n');
            int last = 0;
            for (const QByteArray &line : lines) {
                if (line.startsWith("committed "))
                    last = line.mid(10).toInt();
            }
            return last;
        };
        while (lastCommitted() < 3 && child.state() == QProcess::Running) {
            child.waitForReadyRead(5000);
            said += child.readAllStandardOutput();
        }
        QVERIFY2(lastCommitted() >= 3, child.readAllStandardError().constData());
        QTest::qSleep(delayMs + int(QRandomGenerator::global()->bounded(5)));
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        said += child.readAllStandardOutput();
        const int committed = lastCommitted();

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("killed"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        {
            QSqlQuery check(QStringLiteral("PRAGMA integrity_check"), db);
            QVERIFY(check.next());
            QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
            QSqlQuery batches(QStringLiteral("SELECT first_heard / 1000, count(*) FROM stations GROUP BY 1"), db);
            int batchesFound = 0;
            while (batches.next()) {
                ++batchesFound;
                QCOMPARE(batches.value(1).toInt(), BatchSize); // never half a batch
            }
            QVERIFY2(batchesFound >= committed,
                     qPrintable(QStringLiteral("%1 of %2 committed batches").arg(batchesFound).arg(committed)));
            QVERIFY(batchesFound <= committed + 1);
        }
        db.close();
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("killed"));
        // The store takes the file up again.
        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.waitForWriter();
        QCOMPARE(problems.count(), 0);
    }

    // A damaged file is reported once with its name and the reason, kept
    // aside under another name, and a new one started.
    void damagedFileGoesAside_data()
    {
        QTest::addColumn<bool>("pagesOnly");
        QTest::newRow("not a database") << false;
        QTest::newRow("damaged pages") << true;
    }

    void damagedFileGoesAside()
    {
        QFETCH(bool, pagesOnly);
        const QString path = file(QStringLiteral("damaged-%1.sqlite").arg(pagesOnly));
        if (pagesOnly) {
            StationStore store(m_clock, options(path));
            store.open();
            std::vector<Packet> packets;
            for (int i = 0; i < 400; ++i)
                packets.push_back(heard(at(16), "D" + QByteArray::number(i) + ">APRS:>status text of some length"));
            store.take(packets);
        }
        QFile damaged(path);
        QVERIFY(damaged.open(pagesOnly ? QIODevice::ReadWrite : QIODevice::WriteOnly));
        if (pagesOnly)
            QVERIFY(damaged.size() > 3 * 4096);
        damaged.seek(pagesOnly ? 4096 : 0); // the second page: the header stays
        const QByteArray junk = QByteArray("this is not what the page held ").repeated(4096 / 31 * 2);
        damaged.write(junk);
        damaged.close();
        const QByteArray damagedBytes = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.waitForWriter();
        QCOMPARE(problems.count(), 1);
        const QString text = problems.at(0).at(0).toString();
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("damaged")) && text.contains(u"renamed"),
                 qPrintable(text));
        QVERIFY(store.inUse());
        const QStringList aside = QDir(m_dir.path()).entryList({QFileInfo(path).fileName() + QStringLiteral(".corrupt-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY(text.contains(aside.front()));
        QFile kept(m_dir.filePath(aside.front()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damagedBytes); // the operator's file, untouched
        store.take(std::vector{heard(at(16), "AFTER>APRS:x")});
        store.close();
        QCOMPARE(problems.count(), 1);
        QCOMPARE(readBack(path).size(), size_t(1));
    }

    // A file another program holds longer than the wait for its lock is
    // reported once; what is heard meanwhile stays in memory and is written,
    // none of it lost, as soon as the file is free again.
    void lockedFileIsWrittenOnceFree_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("locked before it was ours") << false;
        QTest::newRow("locked while ours") << true;
    }

    void lockedFileIsWrittenOnceFree()
    {
        QFETCH(bool, existing);
        const QString path = file(QStringLiteral("locked-%1.sqlite").arg(existing));
        if (existing) {
            StationStore store(m_clock, options(path));
            store.open();
            store.take(std::vector{heard(at(15), "N0CALL>APRS:x")});
        }
        Holder holder(path, !existing);
        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.take(std::vector{heard(at(16), "N0CALL>APRS:x")});
        store.flush();
        store.take(std::vector{heard(at(16), "N1CALL>APRS:x")});
        store.flush();
        store.waitForWriter();
        QCOMPARE(problems.count(), 1);
        const QString text = problems.at(0).at(0).toString();
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("locked")), qPrintable(text));
        QCOMPARE(store.problemText(), text);
        QVERIFY(store.inUse());
        // Tried again and again while locked, and never reported again.
        QTest::qWait(300);
        store.waitForWriter();
        QCOMPARE(problems.count(), 1);
        QCOMPARE(store.commits(), 0);

        holder.release();
        QTRY_COMPARE(store.commits(), 1);
        QVERIFY(store.problemText().isEmpty());
        store.take(std::vector{heard(at(16, 13), "N2CALL>APRS:x")});
        store.close();
        QCOMPARE(problems.count(), 1);
        QCOMPARE(store.commits(), 2);
        const auto stored = readBack(path);
        QCOMPARE(stored.at(QStringLiteral("N0CALL")).packets, existing ? 2u : 1u);
        QCOMPARE(stored.at(QStringLiteral("N1CALL")).packets, 1u);
        QCOMPARE(stored.at(QStringLiteral("N2CALL")).packets, 1u);
    }

    // "All time" asked while the file is locked shows what this run has;
    // once the file is free, it is read again, whole.
    void allTimeReadsTheFileOnceFree()
    {
        const QString path = file(QStringLiteral("alltime-locked.sqlite"));
        {
            StationStore store(m_clock, options(path));
            store.open();
            store.take(std::vector{heard(at(10), "OLD1>APRS:x"), heard(at(10), "OLD2>APRS:x")});
        }
        Holder holder(path, true);
        StationStore store(m_clock, options(path));
        StoredStationModel model;
        model.follow(store);
        store.open();
        store.take(std::vector{heard(at(16), "NEW1>APRS:x")});
        store.flush();
        model.load();
        QTRY_VERIFY(!model.isLoading());
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!store.problemText().isEmpty());

        holder.release();
        QTRY_COMPARE(model.rowCount(), 3);
        QVERIFY(store.problemText().isEmpty());
        model.sort(StoredStationModel::Station);
        QCOMPARE(model.index(0, StoredStationModel::Station).data().toString(), QStringLiteral("NEW1"));
        store.close();
    }

    // A lock shorter than the wait for it (a backup of a few seconds) is
    // waited for: nothing to report.
    void shortLockIsWaitedFor()
    {
        const QString path = file(QStringLiteral("shortlock.sqlite"));
        StationStore::Options o = options(path);
        o.busyTimeout = std::chrono::seconds(10);
        StationStore store(m_clock, o);
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.waitForWriter();
        Holder holder(path, false);
        store.take(std::vector{heard(at(16), "N0CALL>APRS:x")});
        store.flush();
        QTest::qSleep(1500); // the writer waits meanwhile
        holder.release();
        store.waitForWriter();
        QCOMPARE(store.commits(), 1);
        QCOMPARE(problems.count(), 0);
        QCOMPARE(readBack(path).size(), size_t(1));
    }

    // The file deleted or moved away while the run writes to it: a new one
    // is started where it was, and said so once; no batch goes to a file no
    // one can find.
    void fileThatWentAwayIsStartedAgain_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("deleted") << false;
        QTest::newRow("moved") << true;
    }

    void fileThatWentAwayIsStartedAgain()
    {
        QFETCH(bool, moved);
        KORVALE_SKIP_ON_WINDOWS("way to delete or move a file another program holds open");
        const QString path = file(QStringLiteral("gone-%1.sqlite").arg(moved));
        const QString elsewhere = file(QStringLiteral("elsewhere-%1.sqlite").arg(moved));
        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.take(std::vector{heard(at(16), "FIRST>APRS:x")});
        store.flush();
        store.waitForWriter();
        QCOMPARE(store.commits(), 1);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (moved)
                QFile::rename(path + suffix, elsewhere + suffix);
            else
                QFile::remove(path + suffix);
        }
        QVERIFY(!QFile::exists(path));

        for (const QByteArray call : {"SECOND", "THIRD"}) {
            store.take(std::vector{heard(at(16), call + ">APRS:x")});
            store.flush();
            store.waitForWriter();
        }
        QCOMPARE(problems.count(), 1);
        const QString text = problems.at(0).at(0).toString();
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("new one")), qPrintable(text));
        QVERIFY(store.inUse());
        store.close();
        const auto stored = readBack(path);
        QCOMPARE(stored.size(), size_t(2));
        QVERIFY(stored.count(QStringLiteral("SECOND")) && stored.count(QStringLiteral("THIRD")));
        if (moved)
            QCOMPARE(readBack(elsewhere).size(), size_t(1));
    }

    // A file that cannot be used for any reason but a lock is reported
    // once, naming it, and the run goes on without it.
    void unusableFileIsReportedOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a folder in its place") << u"folder"_qs;
        QTest::newRow("read-only file system") << u"read-only"_qs;
        QTest::newRow("full disk") << u"full"_qs;
    }

    void unusableFileIsReportedOnce()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stations.sqlite"));
        test::ScratchFileSystem fileSystem;
        if (fault != u"folder") {
            if (const QString failure = fileSystem.mount(dir.path(), QStringLiteral("1m")); !failure.isEmpty())
                QSKIP(qPrintable(failure));
        }
        if (fault == u"folder")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("stations.sqlite")));
        {
            // A file in use before the fault, for the two that strike a
            // file already there.
            StationStore store(m_clock, options(path));
            store.open();
            store.take(std::vector{heard(at(16), "BEFORE>APRS:x")});
        }
        if (fault == u"read-only")
            QVERIFY(fileSystem.remountReadOnly().isEmpty());
        if (fault == u"full")
            QVERIFY(test::fillUp(dir.path()));

        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        std::vector<Packet> packets;
        for (int i = 0; i < 3000; ++i)
            packets.push_back(heard(at(16), "F" + QByteArray::number(i) + ">APRS:>a status that takes room"));
        for (int batch = 0; batch < 3; ++batch) {
            store.take(std::span(packets).subspan(batch * 1000, 1000));
            store.flush();
            store.waitForWriter();
        }
        store.close();
        QCOMPARE(problems.count(), 1);
        const QString text = problems.at(0).at(0).toString();
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("not kept")), qPrintable(text));
        QVERIFY(!store.inUse());
    }

    // A file of a later layout is refused before anything in it changes:
    // not even its journal.
    void laterLayoutIsLeftAlone()
    {
        const QString path = file(QStringLiteral("later.sqlite"));
        query(path, QStringLiteral("CREATE TABLE stations (id INTEGER PRIMARY KEY, future TEXT)"));
        query(path, QStringLiteral("PRAGMA user_version=99"));
        const QByteArray before = bytesOf(path);
        QVERIFY(!before.isEmpty());

        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.take(std::vector{heard(at(16), "N0CALL>APRS:x")});
        store.close();
        QCOMPARE(problems.count(), 1);
        const QString text = problems.at(0).at(0).toString();
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("later version")), qPrintable(text));
        QVERIFY(!store.inUse());
        QCOMPARE(bytesOf(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        QCOMPARE(query(path, QStringLiteral("PRAGMA journal_mode")), (QList<QVariantList>{{u"delete"_qs}}));
    }

    // Ports count from 1 in the file, as the monitor, the list and JSON
    // show them; -1 or an unknown port is empty.
    void portsCountFromOne()
    {
        const QString path = file(QStringLiteral("ports.sqlite"));
        StationStore store(m_clock, options(path));
        store.open();
        store.take(std::vector{heard(at(16), "P0>APRS:x", 0), heard(at(16), "P3>APRS:x", 3)});
        store.close();
        QCOMPARE(query(path, QStringLiteral("SELECT name, port FROM stations ORDER BY name")),
                 (QList<QVariantList>{{u"P0"_qs, 1}, {u"P3"_qs, 4}}));
        QCOMPARE(readBack(path).at(QStringLiteral("P3")).port, 4);
    }

    // A file of the first layout, which counted ports from 0, is brought to
    // the new one as it is opened: ports move up by one, nothing else changes.
    void firstLayoutIsMigrated()
    {
        const QString path = file(QStringLiteral("layout1.sqlite"));
        for (const char *sql : {
                 "CREATE TABLE stations (id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, name TEXT NOT NULL,"
                 " sender TEXT NOT NULL, first_heard INTEGER NOT NULL, last_heard INTEGER NOT NULL,"
                 " engine TEXT, port INTEGER, via TEXT, symbol TEXT, latitude REAL, longitude REAL,"
                 " speed_kmh REAL, course_deg REAL, altitude_m REAL, comment TEXT, temperature_c REAL,"
                 " wind_direction_deg REAL, wind_speed_ms REAL, wind_gust_ms REAL, killed INTEGER,"
                 " UNIQUE (kind, name))",
                 "CREATE TABLE days (station INTEGER NOT NULL, day INTEGER NOT NULL, count INTEGER NOT NULL,"
                 " PRIMARY KEY (station, day)) WITHOUT ROWID",
                 "INSERT INTO stations (id, kind, name, sender, first_heard, last_heard, engine, port, via, comment)"
                 " VALUES (1, 0, 'ZERO', '', 1728000000000, 1728000001000, NULL, 0, '', 'on port 0'),"
                 " (2, 0, 'TWO', '', 1728000000000, 1728000002000, 'HF', 2, 'DIGI', NULL),"
                 " (3, 1, 'OBJ', 'TWO', 1728000000000, 1728086400000, NULL, NULL, NULL, NULL)",
                 "INSERT INTO days VALUES (1, 20000, 5), (2, 20000, 7), (3, 20001, 1)",
                 "PRAGMA user_version=1"}) {
            query(path, QString::fromLatin1(sql));
        }
        m_clock.utc = DateTime::fromFields(2024, 10, 5, 12, 0); // the days above (from 2024-10-04) are kept

        StationStore store(m_clock, options(path));
        QSignalSpy problems(&store, &StationStore::problem);
        store.open();
        store.close();
        QCOMPARE(problems.count(), 0);
        QCOMPARE(query(path, QStringLiteral("SELECT id, name, engine, port, via, comment FROM stations ORDER BY id")),
                 (QList<QVariantList>{{1, u"ZERO"_qs, QVariant(), 1, u""_qs, u"on port 0"_qs},
                                      {2, u"TWO"_qs, u"HF"_qs, 3, u"DIGI"_qs, QVariant()},
                                      {3, u"OBJ"_qs, QVariant(), QVariant(), QVariant(), QVariant()}}));
        QCOMPARE(query(path, QStringLiteral("SELECT station, day, count FROM days ORDER BY station")),
                 (QList<QVariantList>{{1, 20000, 5}, {2, 20000, 7}, {3, 20001, 1}}));
        QCOMPARE(query(path, QStringLiteral("PRAGMA user_version")).value(0).value(0).toInt(), 2);

        // Opened again: already of the new layout, the ports stay.
        StationStore again(m_clock, options(path));
        again.open();
        again.close();
        QCOMPARE(query(path, QStringLiteral("SELECT port FROM stations WHERE id = 2")),
                 (QList<QVariantList>{{3}}));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--write-batches") == 0) {
        QCoreApplication app(argc, argv);
        return writeBatches(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestStationStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationstore.moc"
