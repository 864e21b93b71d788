// The station list: what it counts per station and port, how it tells the
// views (in batches), how it stays within its bound, sorts and exports.
#include "stationmodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace korvale;
using namespace korvale::stations;

namespace {

const DateTime Start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);

DateTime at(int seconds)
{
    return {Start.msecs + seconds * 1000LL};
}

// A call written "N0CALL-7", with a trailing '*' on a digipeater that has
// repeated the frame.
ax25::DecodedAddress address(QByteArrayView text)
{
    const bool repeated = text.endsWith('*');
    if (repeated)
        text.chop(1);
    const qsizetype dash = text.indexOf('-');
    const int ssid = dash < 0 ? 0 : text.sliced(dash + 1).toInt();
    return ax25::makeAddress(dash < 0 ? text : text.first(dash), ssid, repeated);
}

// "SOURCE>DEST,DIGI*,DIGI"
ax25::DecodedFrame frame(QByteArrayView path, ax25::Flags flags = {})
{
    ax25::DecodedFrame f;
    const qsizetype gt = path.indexOf('>');
    const QByteArrayView source = path.first(gt);
    const QList<QByteArray> rest = path.sliced(gt + 1).toByteArray().split(',');
    f.addresses[f.addressCount++] = address(rest.first());
    f.addresses[f.addressCount++] = address(source);
    for (qsizetype i = 1; i < rest.size(); ++i)
        f.addresses[f.addressCount++] = address(rest[i]);
    f.type = ax25::FrameType::UI;
    f.pid = ax25::PidNoLayer3;
    f.flags = flags;
    return f;
}

struct Feed
{
    std::vector<ax25::DecodedFrame> frames;
    std::vector<HeardFrame> heard;

    Feed &add(QByteArrayView path, int seconds, int port = 0, qsizetype bytes = 20, ax25::Flags flags = {})
    {
        frames.reserve(1000);
        Q_ASSERT(frames.size() < 1000); // heard points into frames
        frames.push_back(frame(path, flags));
        heard.push_back({at(seconds), port, &frames.back(), bytes});
        return *this;
    }
    void into(StationModel &model) const { model.add(heard); }
};

QString cell(const StationModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

int rowOf(const StationModel &model, const QString &call, int port = 1)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (cell(model, row, StationModel::Station) == call
            && model.data(model.index(row, StationModel::Port)).toInt() == port)
            return row;
    }
    return -1;
}

QStringList stationColumn(const StationModel &model)
{
    QStringList calls;
    for (int row = 0; row < model.rowCount(); ++row)
        calls += cell(model, row, StationModel::Station);
    return calls;
}

} // namespace

class TestStationModel : public QObject
{
    Q_OBJECT

private slots:
    void countsPerStationAndPort();
    void heardVia_data();
    void heardVia();
    void countsMalformedFramesOnly();
    void framesWithoutSourceAreCountedApart();
    void publishesInBatches();
    void publishesByItselfAtMostFourTimesASecond();
    void dropsLeastRecentlyHeard();
    void floodStaysNearTheBound();
    void dropsScatteredRows_data();
    void dropsScatteredRows();
    void sorts_data();
    void sorts();
    void keepsSortOrderAsCountsChange();
    void sortKeepsTheSelectedStation();
    void heldRowsWaitForTheRelease();
    void writesCsv();
    void csvNeutralisesFormulas();
    void reportsWriteErrors();
    void clearForgetsEverything();
};

void TestStationModel::countsPerStationAndPort()
{
    StationModel model;
    QAbstractItemModelTester tester(&model);
    Feed feed;
    feed.add("N0CALL-7>APRS", 10, 0, 30)
        .add("N0CALL-7>APRS,WIDE1-1*", 20, 0, 40)
        .add("N0CALL-7>APRS", 30, 1, 50) // another port: another row
        .add("N0CALL>APRS", 40, 0, 60)   // another SSID: another row
        .add("W1ABC>N0CALL-7", 50, 0, 70); // as a destination N0CALL-7 counts nothing
    feed.into(model);
    QCOMPARE(model.rowCount(), 0);
    model.publish();
    QCOMPARE(model.rowCount(), 4);

    const int row = rowOf(model, "N0CALL-7", 1);
    QVERIFY(row >= 0);
    QCOMPARE(cell(model, row, StationModel::Packets), "2");
    QCOMPARE(cell(model, row, StationModel::Bytes), "70");
    QCOMPARE(model.data(model.index(row, StationModel::FirstHeard), Qt::ToolTipRole).toString(),
             "2026-12-15 06:00:10 UTC");
    QCOMPARE(model.data(model.index(row, StationModel::LastHeard), Qt::ToolTipRole).toString(),
             "2026-12-15 06:00:20 UTC");
    // UTC, as every other time in the window but the status bar's clock.
    QCOMPARE(cell(model, row, StationModel::LastHeard), "2026-12-15 06:00:20");
    QCOMPARE(cell(model, rowOf(model, "N0CALL-7", 2), StationModel::Packets), "1");
    QCOMPARE(cell(model, rowOf(model, "N0CALL", 1), StationModel::Bytes), "60");
    QCOMPARE(model.data(model.index(rowOf(model, "N0CALL", 1), 0), StationModel::CallRole).toString(), "N0CALL");
    QVERIFY(rowOf(model, "W1ABC", 1) >= 0);
}

void TestStationModel::heardVia_data()
{
    QTest::addColumn<QList<QByteArray>>("paths");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("lastPath");

    using L = QList<QByteArray>;
    QTest::newRow("direct") << L{"N0CALL>APRS"} << "direct" << "";
    QTest::newRow("not yet repeated") << L{"N0CALL>APRS,WIDE1-1,WIDE2-1"} << "direct" << "WIDE1-1,WIDE2-1";
    QTest::newRow("first repeated") << L{"N0CALL>APRS,WIDE1-1*,WIDE2-1"} << "WIDE1-1" << "WIDE1-1*,WIDE2-1";
    QTest::newRow("both repeated") << L{"N0CALL>APRS,RELAY*,WIDE2-2*"} << "WIDE2-2" << "RELAY,WIDE2-2*";
    QTest::newRow("last frame counts")
        << L{"N0CALL>APRS,RELAY*", "N0CALL>APRS,WIDE1-1"} << "direct" << "WIDE1-1";
    QTest::newRow("direct then digipeated")
        << L{"N0CALL>APRS", "N0CALL>APRS,K1ABC-3*,WIDE2-1"} << "K1ABC-3" << "K1ABC-3*,WIDE2-1";
    QTest::newRow("eight digipeaters")
        << L{"N0CALL>APRS,A1*,A2*,A3*,A4*,A5*,A6-15*,A7,A8"} << "A6-15" << "A1,A2,A3,A4,A5,A6-15*,A7,A8";
}

void TestStationModel::heardVia()
{
    QFETCH(QList<QByteArray>, paths);
    QFETCH(QString, via);
    QFETCH(QString, lastPath);

    StationModel model;
    Feed feed;
    for (const QByteArray &path : paths)
        feed.add(path, 1);
    feed.into(model);
    model.publish();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(cell(model, 0, StationModel::HeardVia), via);
    QCOMPARE(cell(model, 0, StationModel::LastPath), lastPath);
}

void TestStationModel::countsMalformedFramesOnly()
{
    StationModel model;
    Feed feed;
    feed.add("N0CALL>APRS", 1)
        .add("N0CALL>APRS", 2, 0, 20, ax25::Flag::BadCall)
        .add("N0CALL>APRS", 3, 0, 20, ax25::Flags(ax25::Flag::NoPid) | ax25::Flag::ReservedBits)
        .add("N0CALL>APRS", 4, 0, 20, ax25::Flag::ReservedBits); // harmless on its own
    feed.into(model);
    model.publish();
    QCOMPARE(cell(model, 0, StationModel::Packets), "4");
    QCOMPARE(cell(model, 0, StationModel::Malformed), "2");
}

void TestStationModel::framesWithoutSourceAreCountedApart()
{
    StationModel model;
    ax25::DecodedFrame cut;
    cut.addresses[0] = ax25::makeAddress("APRS");
    cut.addressCount = 1;
    cut.flags = ax25::Flag::AddressCutShort;
    const HeardFrame heard{at(1), 0, &cut, 9};
    model.add(heard);
    model.publish();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.framesWithoutSource(), 1);
}

// However many frames come in between two publishes, the views get one
// insertion for the new stations and one change over the old ones.
void TestStationModel::publishesInBatches()
{
    StationModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

    std::vector<ax25::DecodedFrame> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(frame(QByteArray("K1AA-") + QByteArray::number(i) + ">APRS"));
    std::vector<HeardFrame> batch;
    for (int i = 0; i < 100; ++i)
        batch.push_back({at(i), 0, &frames[size_t(i % 10)], 10});
    for (int read = 0; read < 10; ++read)
        model.add(batch);
    QCOMPARE(inserted.count() + changed.count(), 0);

    model.publish();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 9);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(cell(model, rowOf(model, "K1AA-3"), StationModel::Packets), "100");

    // Old stations only: one dataChanged, whatever the frame count.
    for (int read = 0; read < 10; ++read)
        model.add(batch);
    model.publish();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(cell(model, rowOf(model, "K1AA-3"), StationModel::Packets), "200");

    // Nothing new: nothing said.
    model.publish();
    QCOMPARE(inserted.count() + changed.count(), 2);
    QCOMPARE(layout.count(), 0); // not sorted
}

void TestStationModel::publishesByItselfAtMostFourTimesASecond()
{
    StationModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const ax25::DecodedFrame f = frame("N0CALL>APRS");
    const HeardFrame heard{at(0), 0, &f, 10};
    model.add(heard);
    QVERIFY(inserted.wait(1000));

    QElapsedTimer clock;
    clock.start();
    int frames = 0;
    while (clock.elapsed() < 1000) {
        model.add(heard);
        ++frames;
        QTest::qWait(2);
    }
    QVERIFY(frames > 100);
    QVERIFY2(changed.count() <= 5, qPrintable(QString::number(changed.count())));
    QVERIFY(changed.count() >= 1);
}

void TestStationModel::dropsLeastRecentlyHeard()
{
    StationModel model(3);
    QAbstractItemModelTester tester(&model);
    QSignalSpy dropped(&model, &StationModel::droppedStationsChanged);
    Feed feed;
    feed.add("AA1>X", 1).add("BB2>X", 2).add("CC3>X", 3).add("AA1>X", 4); // AA1 heard again
    feed.into(model);
    model.publish();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.droppedStations(), 0);

    Feed more;
    more.add("DD4>X", 5);
    more.into(model);
    model.publish();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.droppedStations(), 1);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(rowOf(model, "BB2"), -1); // the least recently heard
    QVERIFY(rowOf(model, "AA1") >= 0);
    QVERIFY(rowOf(model, "DD4") >= 0);
    QCOMPARE(cell(model, rowOf(model, "AA1"), StationModel::Packets), "2");

    // A dropped station heard again starts afresh.
    Feed again;
    again.add("BB2>X", 6);
    again.into(model);
    model.publish();
    QCOMPARE(cell(model, rowOf(model, "BB2"), StationModel::Packets), "1");
    QCOMPARE(rowOf(model, "CC3"), -1);
    QCOMPARE(model.droppedStations(), 2);
}

void TestStationModel::floodStaysNearTheBound()
{
    StationModel model(16);
    QAbstractItemModelTester tester(&model);
    std::vector<ax25::DecodedFrame> frames;
    std::vector<HeardFrame> batch;
    frames.reserve(200);
    for (int i = 0; i < 200; ++i) {
        frames.push_back(frame(QByteArray("F") + QByteArray::number(i) + ">X"));
        batch.push_back({at(i), 0, &frames.back(), 10});
    }
    int most = 0;
    for (const HeardFrame &heard : batch) {
        model.add(heard);
        most = std::max(most, model.stationCount());
    }
    QVERIFY2(most <= 16 + 2, qPrintable(QString::number(most)));
    model.publish();
    QCOMPARE(model.rowCount(), 16);
    QCOMPARE(model.droppedStations(), 200 - 16);
    for (int i = 184; i < 200; ++i)
        QVERIFY(rowOf(model, QString("F%1").arg(i)) >= 0);
}

void TestStationModel::dropsScatteredRows_data()
{
    QTest::addColumn<int>("maxStations");
    QTest::newRow("few runs: row removals") << 40;
    QTest::newRow("many runs: a reset") << 80;
}

// Every other shown row is old; new stations push exactly those out.
void TestStationModel::dropsScatteredRows()
{
    QFETCH(int, maxStations);

    StationModel model(maxStations);
    QAbstractItemModelTester tester(&model);
    std::vector<ax25::DecodedFrame> frames;
    frames.reserve(size_t(maxStations * 3 / 2));
    std::vector<HeardFrame> batch;
    for (int i = 0; i < maxStations; ++i) {
        frames.push_back(frame(QByteArray("S") + QByteArray::number(i) + ">X"));
        batch.push_back({at(i % 2 ? 1000 + i : i), 0, &frames.back(), 10});
    }
    model.add(batch);
    model.publish();
    batch.clear();
    for (int i = 0; i < maxStations / 2; ++i) {
        frames.push_back(frame(QByteArray("N") + QByteArray::number(i) + ">X"));
        batch.push_back({at(2000 + i), 0, &frames.back(), 10});
    }
    model.add(batch);
    model.publish();
    QCOMPARE(model.rowCount(), maxStations);
    QCOMPARE(model.droppedStations(), maxStations / 2);
    for (int i = 0; i < maxStations; ++i)
        QCOMPARE(rowOf(model, QString("S%1").arg(i)) >= 0, i % 2 == 1);
    for (int i = 0; i < maxStations / 2; ++i)
        QVERIFY(rowOf(model, QString("N%1").arg(i)) >= 0);
}

void TestStationModel::sorts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");

    const auto up = int(Qt::AscendingOrder);
    const auto down = int(Qt::DescendingOrder);
    // K1A: 3 frames port 2 at 30..32 s, 150 bytes, via RELAY, one malformed
    // K1A-2: 1 frame at 10 s, 10 bytes, direct
    // W9Z: 2 frames at 5 and 40 s, 400 bytes, path WIDE1-1 not repeated
    // AB1: 4 frames at 20 s, 40 bytes, via WIDE2-1
    QTest::newRow("station up") << int(StationModel::Station) << up << QStringList{"AB1", "K1A", "K1A-2", "W9Z"};
    QTest::newRow("station down") << int(StationModel::Station) << down << QStringList{"W9Z", "K1A-2", "K1A", "AB1"};
    QTest::newRow("port") << int(StationModel::Port) << down << QStringList{"K1A", "AB1", "K1A-2", "W9Z"};
    QTest::newRow("packets") << int(StationModel::Packets) << down << QStringList{"AB1", "K1A", "W9Z", "K1A-2"};
    QTest::newRow("bytes") << int(StationModel::Bytes) << up << QStringList{"K1A-2", "AB1", "K1A", "W9Z"};
    QTest::newRow("first heard") << int(StationModel::FirstHeard) << up << QStringList{"W9Z", "K1A-2", "AB1", "K1A"};
    QTest::newRow("last heard") << int(StationModel::LastHeard) << down << QStringList{"W9Z", "K1A", "AB1", "K1A-2"};
    QTest::newRow("heard via") << int(StationModel::HeardVia) << up << QStringList{"K1A-2", "W9Z", "K1A", "AB1"};
    QTest::newRow("last path") << int(StationModel::LastPath) << up << QStringList{"K1A-2", "K1A", "W9Z", "AB1"};
    QTest::newRow("malformed") << int(StationModel::Malformed) << down << QStringList{"K1A", "AB1", "K1A-2", "W9Z"};
}

void TestStationModel::sorts()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, expected);

    StationModel model;
    QAbstractItemModelTester tester(&model);
    Feed feed;
    feed.add("K1A>X,RELAY*", 30, 1, 50).add("K1A>X,RELAY*", 31, 1, 50)
        .add("K1A>X,RELAY*", 32, 1, 50, ax25::Flag::BadCall)
        .add("K1A-2>X", 10, 0, 10)
        .add("W9Z>X,WIDE1-1", 5, 0, 200).add("W9Z>X,WIDE1-1", 40, 0, 200);
    for (int i = 0; i < 4; ++i)
        feed.add("AB1>X,WIDE2-1*", 20, 0, 10);
    feed.into(model);
    model.sort(column, Qt::SortOrder(order));
    QCOMPARE(stationColumn(model), expected);
}

// A sorted list stays sorted as counts change and stations come in.
void TestStationModel::keepsSortOrderAsCountsChange()
{
    StationModel model;
    QAbstractItemModelTester tester(&model);
    Feed feed;
    feed.add("AA1>X", 1).add("AA1>X", 2).add("AA1>X", 3).add("BB2>X", 4).add("BB2>X", 5).add("CC3>X", 6);
    feed.into(model);
    model.sort(StationModel::Packets, Qt::DescendingOrder);
    QCOMPARE(stationColumn(model), (QStringList{"AA1", "BB2", "CC3"}));

    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    Feed more;
    for (int i = 0; i < 3; ++i)
        more.add("CC3>X", 10 + i);
    more.add("DD4>X", 20).add("DD4>X", 21);
    more.into(model);
    model.publish();
    QCOMPARE(stationColumn(model), (QStringList{"CC3", "AA1", "BB2", "DD4"}));
    QCOMPARE(layout.count(), 1);
}

void TestStationModel::sortKeepsTheSelectedStation()
{
    StationModel model;
    Feed feed;
    feed.add("AA1>X", 3).add("BB2>X", 2).add("CC3>X", 1);
    feed.into(model);
    model.sort(StationModel::Station);
    const QPersistentModelIndex selected = model.index(0, StationModel::Bytes);
    QCOMPARE(selected.data(StationModel::CallRole).toString(), "AA1");
    model.sort(StationModel::LastHeard, Qt::AscendingOrder);
    QCOMPARE(stationColumn(model), (QStringList{"CC3", "BB2", "AA1"}));
    QCOMPARE(selected.row(), 2);
    QCOMPARE(selected.column(), int(StationModel::Bytes));
    QCOMPARE(selected.data(StationModel::CallRole).toString(), "AA1");
}

// While held, nothing the views know moves, however often the list would
// publish; the release publishes what came meanwhile.
void TestStationModel::heldRowsWaitForTheRelease()
{
    StationModel model;
    QAbstractItemModelTester tester(&model);
    Feed feed;
    feed.add("AA1>X", 1).add("BB2>X", 2);
    feed.into(model);
    model.sort(StationModel::LastHeard, Qt::DescendingOrder);
    QCOMPARE(stationColumn(model), (QStringList{"BB2", "AA1"}));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setHeld(true);
    Feed more;
    more.add("AA1>X", 3).add("CC3>X", 4);
    more.into(model);
    model.publish();
    QTest::qWait(2 * int(StationModel::PublishInterval.count()));
    QCOMPARE(inserted.count() + layout.count() + changed.count(), 0);
    QCOMPARE(stationColumn(model), (QStringList{"BB2", "AA1"}));

    model.setHeld(false);
    QCOMPARE(stationColumn(model), (QStringList{"CC3", "AA1", "BB2"}));
    QCOMPARE(cell(model, 1, StationModel::Packets), "2");
    QCOMPARE(inserted.count(), 1);
    // Released with nothing waiting: nothing to say.
    model.setHeld(true);
    model.setHeld(false);
    QCOMPARE(inserted.count(), 1);
}

void TestStationModel::writesCsv()
{
    StationModel model;
    Feed feed;
    feed.add("N0CALL-7>APRS,WIDE1-1*,WIDE2-1", 61, 0, 40)
        .add("N0CALL-7>APRS,WIDE1-1*,WIDE2-1", 3661, 0, 2, ax25::Flag::NoPid)
        .add("K1ABC>APRS", 5, -1, 17);
    feed.into(model);
    model.sort(StationModel::Station); // publishes, then a known order

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QCOMPARE(model.writeCsv(buffer), QString());
    QCOMPARE(buffer.data(),
             QByteArray("Station,Port,Packets,Bytes,First heard (UTC),Last heard (UTC),Heard via,Last path,"
                        "Malformed frames,Symbol,Position,Distance,Bearing,Speed,Course,Altitude,Comment or status,"
                        "Weather,Kind,Sent by\r\n"
                        "K1ABC,,1,17,2026-12-15 06:00:05,2026-12-15 06:00:05,direct,,0,,,,,,,,,,station,\r\n"
                        "N0CALL-7,1,2,42,2026-12-15 06:01:01,2026-12-15 07:01:01,WIDE1-1,\"WIDE1-1*,WIDE2-1\",1"
                        ",,,,,,,,,,station,\r\n"));
}

// A blank call with an SSID reads "-7": a spreadsheet would take it for a
// formula. Every cell goes through the same neutralising as the converter's.
void TestStationModel::csvNeutralisesFormulas()
{
    StationModel model;
    Feed feed;
    feed.add("-7>APRS,-3*,WIDE2-1", 5, 0, 17);
    feed.into(model);
    model.sort(StationModel::Station);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QCOMPARE(model.writeCsv(buffer), QString());
    const QList<QByteArray> lines = buffer.data().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QByteArray("'-7,1,1,17,2026-12-15 06:00:05,2026-12-15 06:00:05,'-3,\"'-3*,WIDE2-1\",0,,,,,,,,,,station,\r"));
}

void TestStationModel::reportsWriteErrors()
{
    StationModel model;
    Feed feed;
    feed.add("N0CALL>APRS", 1);
    feed.into(model);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    QVERIFY(!model.writeCsv(readOnly).isEmpty());
}

void TestStationModel::clearForgetsEverything()
{
    StationModel model(1);
    QAbstractItemModelTester tester(&model);
    Feed feed;
    feed.add("AA1>X", 1).add("BB2>X", 2);
    feed.into(model);
    model.publish();
    QCOMPARE(model.droppedStations(), 1);
    QSignalSpy dropped(&model, &StationModel::droppedStationsChanged);
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.stationCount(), 0);
    QCOMPARE(model.droppedStations(), 0);
    QCOMPARE(dropped.count(), 1);
    Feed again;
    again.add("BB2>X", 3);
    again.into(model);
    model.publish();
    QCOMPARE(stationColumn(model), QStringList{"BB2"});
    QCOMPARE(cell(model, 0, StationModel::Packets), "1");
}

QTEST_GUILESS_MAIN(TestStationModel)
#include "tst_stationmodel.moc"
