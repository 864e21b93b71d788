// The station list "all time": the stations of the station database in
// pages of a bounded size, the most recently heard first, each page sorted
// on any column, this run's batches merged in, and the dock's note and page
// buttons that go with them.
#include "stationdatabase.h"
#include "stationmodel.h"
#include "stationsdock.h"
#include "stationstore.h"
#include "storedstationmodel.h"
#include "scratchfilesystem.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace korvale;
using namespace korvale::stations;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Day = 24LL * 60 * 60 * 1000;
const qint64 Today = toUnixMicroseconds(DateTime::fromFields(2026, 12, 16, 12, 0)) / 1000;

StoredStation station(const QString &name, qint64 lastHeard)
{
    StoredStation s;
    s.name = name;
    s.firstHeard = lastHeard - 1000;
    s.lastHeard = lastHeard;
    s.days = {{unixDay(lastHeard), 1}};
    return s;
}

// A file holding the stations, written as the store writes them.
void writeFile(const QString &path, const std::vector<StoredStation> &stations)
{
    StationDatabase database(path, u"writeFile"_s);
    QVERIFY(database.open(std::chrono::seconds(1)).ok());
    QVERIFY(database.write(stations).ok());
}

// S000 heard last, S001 a minute before, ...
std::vector<StoredStation> numbered(int count)
{
    std::vector<StoredStation> stations;
    for (int i = 0; i < count; ++i)
        stations.push_back(station(u"S%1"_s.arg(i, 3, 10, QChar(u'0')), Today - i * 60'000LL));
    return stations;
}

QStringList namesOf(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, StoredStationModel::Station).data().toString();
    return names;
}

QStringList range(int from, int to)
{
    QStringList names;
    for (int i = from; i < to; ++i)
        names << u"S%1"_s.arg(i, 3, 10, QChar(u'0'));
    return names;
}

} // namespace

class TestAllTime : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    test::FakeClock m_clock;
    int m_files = 0;

    QString newPath() { return m_dir.filePath(u"stations-%1.sqlite"_s.arg(++m_files)); }

    StationStore::Options options(const QString &path) const
    {
        StationStore::Options o;
        o.path = path;
        o.flushInterval = std::chrono::hours(1);
        o.busyTimeout = std::chrono::milliseconds(100);
        return o;
    }

private slots:
    void init() { m_clock.utc = DateTime::fromFields(2026, 12, 16, 12, 0); }

    // Shown at start with no traffic: once the file is read, the note says
    // what it holds, not that it is still being read.
    void noteOnceTheFileIsRead()
    {
        const QString path = newPath();
        writeFile(path, numbered(2));
        StationStore store(m_clock, options(path));
        StoredStationModel allTime;
        allTime.follow(store);
        StationModel thisRun;
        StationsDock dock(&thisRun);
        dock.setAllTime(&allTime, &store);
        store.open();
        dock.showAllTime(true);
        auto *note = dock.findChild<QLabel *>(u"stationsNote"_s);
        QCOMPARE(note->text(), u"Reading the station database..."_s);
        QTRY_COMPARE(dock.view()->model()->rowCount(), 2);
        QCOMPARE(note->text(), u"2 stations, all time"_s);
    }

    // Beyond one page the list reads the file a page at a time, the most
    // recently heard first, and the buttons go from one to the next.
    void pagesBeyondThePage()
    {
        const QString path = newPath();
        writeFile(path, numbered(250));
        StationStore store(m_clock, options(path));
        StoredStationModel allTime;
        QAbstractItemModelTester tester(&allTime);
        allTime.setPageSize(100);
        allTime.follow(store);
        StationModel thisRun;
        StationsDock dock(&thisRun);
        dock.setAllTime(&allTime, &store);
        store.open();
        dock.showAllTime(true);
        auto *note = dock.findChild<QLabel *>(u"stationsNote"_s);
        auto *newer = dock.findChild<QToolButton *>(u"stationsNewer"_s);
        auto *older = dock.findChild<QToolButton *>(u"stationsOlder"_s);
        QVERIFY(newer && older);
        QTRY_VERIFY(!allTime.isLoading());
        QCOMPARE(namesOf(*dock.view()->model()), range(0, 100));
        QCOMPARE(allTime.firstShown(), 0);
        QCOMPARE(allTime.total(), 250);
        QCOMPARE(note->text(), u"1 to 100 of 250 stations, all time, the most recently heard first"_s);
        QVERIFY(!newer->isEnabled());
        QVERIFY(older->isEnabled());

        older->click();
        QTRY_VERIFY(!allTime.isLoading());
        QCOMPARE(namesOf(allTime), range(100, 200));
        QCOMPARE(note->text(), u"101 to 200 of 250 stations, all time, the most recently heard first"_s);
        older->click();
        QTRY_VERIFY(!allTime.isLoading());
        QCOMPARE(namesOf(allTime), range(200, 250));
        QVERIFY(!older->isEnabled());
        QVERIFY(newer->isEnabled());
        newer->click();
        QTRY_VERIFY(!allTime.isLoading());
        QCOMPARE(namesOf(allTime), range(100, 200));

        // A sort orders the page shown.
        dock.view()->sortByColumn(StoredStationModel::LastHeard, Qt::AscendingOrder);
        QCOMPARE(namesOf(allTime).first(), u"S199"_s);
        QCOMPARE(namesOf(allTime).last(), u"S100"_s);
        store.close();
    }

    // This run's batches: on the first page new stations are added and
    // known ones merged, in the order sorted; on a later page only its own
    // rows change.
    void batchesMergeIntoThePageShown()
    {
        const QString path = newPath();
        writeFile(path, numbered(30));
        StationStore store(m_clock, options(path));
        StoredStationModel allTime;
        QAbstractItemModelTester tester(&allTime);
        allTime.setPageSize(20);
        allTime.follow(store);
        store.open();
        allTime.load();
        QTRY_VERIFY(!allTime.isLoading());
        allTime.sort(StoredStationModel::Station, Qt::AscendingOrder);
        QCOMPARE(namesOf(allTime), range(0, 20));

        StoredStation again = station(u"S005"_s, Today + 1000);
        again.days = {{unixDay(Today), 3}};
        again.packets = 3;
        allTime.merge({station(u"A-NEW"_s, Today + 1000), again, station(u"S025"_s, Today + 1000)});
        QCOMPARE(allTime.rowCount(), 22); // S025 was beyond the first page: it is this run's now
        QCOMPARE(namesOf(allTime).first(), u"A-NEW"_s);
        QCOMPARE(namesOf(allTime).last(), u"S025"_s);
        QCOMPARE(allTime.total(), 30); // as the file was read
        QCOMPARE(allTime.station(6).name, u"S005"_s);
        QCOMPARE(allTime.station(6).packets, 4u);
        QCOMPARE(allTime.station(6).lastHeard, Today + 1000);

        allTime.showPage(20);
        QTRY_VERIFY(!allTime.isLoading());
        QCOMPARE(namesOf(allTime), range(20, 30));
        allTime.merge({station(u"B-NEW"_s, Today + 2000), station(u"S021"_s, Today + 2000)});
        QCOMPARE(allTime.rowCount(), 10);
        QCOMPARE(allTime.station(1).lastHeard, Today + 2000);
        store.close();
    }

    // A batch merged into a sorted page puts its rows where a sort of the
    // whole page puts them.
    void mergeSortsAsASortWould_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        for (const int column : {int(StoredStationModel::Station), int(StoredStationModel::Port),
                                 int(StoredStationModel::Position), int(StoredStationModel::Speed),
                                 int(StoredStationModel::Weather), int(StoredStationModel::Comment),
                                 int(StoredStationModel::Symbol)}) {
            for (const int order : {int(Qt::AscendingOrder), int(Qt::DescendingOrder)}) {
                const QString name = StoredStationModel().headerData(column, Qt::Horizontal).toString();
                QTest::addRow("%s %s", qPrintable(name), order == Qt::AscendingOrder ? "up" : "down") << column << order;
            }
        }
    }

    void mergeSortsAsASortWould()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        // Values that repeat, and some missing, so that ties are many.
        const auto made = [](int i, qint64 lastHeard) {
            StoredStation s = station(u"N%1"_s.arg((i * 37) % 101), lastHeard);
            if (i % 5)
                s.speedKmh = (i % 7) * 10;
            if (i % 4) {
                s.latitude = 40 + i % 3;
                s.longitude = -70 - i % 6;
            }
            s.port = i % 4;
            s.engine = i % 2 ? u"VHF"_s : u"hf"_s;
            s.comment = i % 3 ? u"Comment %1"_s.arg(i % 6) : QString();
            s.symbol = i % 3 ? u"/>"_s : u"/-"_s;
            if (i % 6 == 1)
                s.temperatureC = i % 4;
            return s;
        };
        std::vector<StoredStation> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back(made(i, Today - i * 1000));
        StoredStationModel model;
        QAbstractItemModelTester tester(&model);
        model.replaceAll(std::move(rows));
        model.sort(column, Qt::SortOrder(order));
        std::vector<StoredStation> batch;
        for (int i = 55; i < 75; ++i)
            batch.push_back(made(i * 3, Today)); // some known, some new, values changed
        model.merge(batch);
        const QStringList merged = namesOf(model);
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(merged, namesOf(model));
    }

    // Export on a full disk: the error is told, and a file of the name that
    // was there keeps what it held.
    void exportOnAFullDisk()
    {
        QTemporaryDir dir;
        test::ScratchFileSystem fileSystem;
        if (const QString failure = fileSystem.mount(dir.path(), u"256k"_s); !failure.isEmpty())
            QSKIP(qPrintable(failure));
        const QString csv = dir.filePath(u"stations.csv"_s);
        QFile old(csv);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier export\r\n");
        old.close();
        QVERIFY(test::fillUp(dir.path()));
        StationModel thisRun;
        StationsDock dock(&thisRun);
        const QString error = dock.exportTo(csv);
        QVERIFY2(!error.isEmpty(), "a failed export was taken for a whole one");
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an earlier export\r\n"));
    }

    // Every column sorts both ways; rows without the value come last either way.
    void sortsEveryColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        const QStringList byName{u"alpha"_s, u"Bravo"_s, u"charlie"_s, u"delta"_s};
        QTest::newRow("station up") << int(StoredStationModel::Station) << int(Qt::AscendingOrder) << byName;
        QTest::newRow("station down") << int(StoredStationModel::Station) << int(Qt::DescendingOrder)
                                      << QStringList{u"delta"_s, u"charlie"_s, u"Bravo"_s, u"alpha"_s};
        QTest::newRow("speed up") << int(StoredStationModel::Speed) << int(Qt::AscendingOrder)
                                  << QStringList{u"charlie"_s, u"alpha"_s, u"Bravo"_s, u"delta"_s};
        QTest::newRow("speed down") << int(StoredStationModel::Speed) << int(Qt::DescendingOrder)
                                    << QStringList{u"alpha"_s, u"charlie"_s, u"Bravo"_s, u"delta"_s};
        QTest::newRow("comment up") << int(StoredStationModel::Comment) << int(Qt::AscendingOrder)
                                    << QStringList{u"delta"_s, u"charlie"_s, u"Bravo"_s, u"alpha"_s};
        QTest::newRow("port up") << int(StoredStationModel::Port) << int(Qt::AscendingOrder)
                                 << QStringList{u"alpha"_s, u"charlie"_s, u"Bravo"_s, u"delta"_s};
        QTest::newRow("packets down") << int(StoredStationModel::Packets) << int(Qt::DescendingOrder)
                                      << QStringList{u"delta"_s, u"charlie"_s, u"Bravo"_s, u"alpha"_s};
    }

    void sortsEveryColumn()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, names);
        std::vector<StoredStation> rows;
        const auto add = [&](const QString &name, std::optional<double> speed, const QString &comment, int port,
                             quint64 packets) {
            StoredStation s = station(name, Today);
            s.speedKmh = speed;
            s.comment = comment;
            s.port = port;
            s.packets = packets;
            rows.push_back(s);
        };
        add(u"charlie"_s, 10, u"Net"_s, 2, 3);
        add(u"alpha"_s, 50, QString(), 1, 1);
        add(u"delta"_s, std::nullopt, u"beacon"_s, 0, 4);
        add(u"Bravo"_s, std::nullopt, u"ZZZ"_s, 3, 2); // two rows without a speed: by name
        StoredStationModel model;
        QAbstractItemModelTester tester(&model);
        model.replaceAll(std::move(rows));
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(namesOf(model), names);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestAllTime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_alltime.moc"
