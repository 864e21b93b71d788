// The station and traffic docks with data in them. With KORVALE_PICTURES
// set to a folder, pictures() also leaves a PNG of each dock there, named
// after the scale it was drawn at (run it with QT_SCALE_FACTOR=2 too),
// and the list's CSV export.
#include "stationmodel.h"
#include "stationsdock.h"
#include "trafficdock.h"
#include "viewsinks.h"

#include <QAction>
#include <QBuffer>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QChart>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace korvale;

namespace {

const DateTime Start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);

DateTime at(qint64 seconds, DateTime base = Start)
{
    return {base.msecs + seconds * 1000};
}

ax25::DecodedFrame frameFrom(QByteArrayView source, int ssid, std::initializer_list<std::pair<const char *, bool>> digis,
                             ax25::Flags flags = {})
{
    ax25::DecodedFrame f;
    f.addresses[f.addressCount++] = ax25::makeAddress("APRS");
    f.addresses[f.addressCount++] = ax25::makeAddress(source, ssid);
    for (const auto &[call, repeated] : digis) {
        const QByteArrayView text(call);
        const qsizetype dash = text.indexOf('-');
        f.addresses[f.addressCount++] = ax25::makeAddress(dash < 0 ? text : text.first(dash),
                                                          dash < 0 ? 0 : text.sliced(dash + 1).toInt(), repeated);
    }
    f.flags = flags;
    return f;
}

// A morning's mix: stations near and far, on two ports.
void feedSample(stations::StationModel &model, DateTime base)
{
    static const char *const Calls[] = {"N0CALL", "W1AW", "K2ABC", "DL1XYZ", "G4KLX", "VK2DEF", "JA1YAA",
                                        "F5ZZZ", "PA3GHI", "OH2JKL", "SM5MNO", "EA4PQR", "KD9STU", "WB6VWX"};
    std::vector<ax25::DecodedFrame> frames;
    frames.reserve(64);
    std::vector<stations::HeardFrame> heard;
    int n = 0;
    for (const char *call : Calls) {
        for (int ssid : {0, 7, 9}) {
            if ((n + ssid) % 3 == 1)
                continue;
            switch (n % 4) {
            case 0: frames.push_back(frameFrom(call, ssid, {})); break;
            case 1: frames.push_back(frameFrom(call, ssid, {{"WIDE1-1", true}, {"WIDE2-1", false}})); break;
            case 2: frames.push_back(frameFrom(call, ssid, {{"KB1REL-3", true}, {"WIDE2", true}})); break;
            default: frames.push_back(frameFrom(call, ssid, {{"RELAY", false}}, ax25::Flag::BadCall)); break;
            }
            for (int k = 0; k <= n % 9; ++k)
                heard.push_back({at(-3000 + 97 * n + 13 * k, base), n % 5 == 0 ? 1 : 0, &frames.back(), 20 + 7 * n + k});
            ++n;
        }
    }
    model.add(heard);
    model.publish();
}

void feedTraffic(traffic::TrafficDock &dock, DateTime end)
{
    for (int minute = 59; minute >= 0; --minute) {
        const int port0 = 8 + int(6 * std::sin(minute / 7.0)) + (minute % 11 == 0 ? 9 : 0);
        const int port1 = minute % 20 < 4 ? 0 : 3 + minute % 3;
        for (int k = 0; k < port0; ++k)
            dock.add(at(-60 * minute + k, end), 0);
        for (int k = 0; k < port1; ++k)
            dock.add(at(-60 * minute + k, end), 1);
    }
}

QList<QPointF> pointsOf(const traffic::TrafficDock &dock, const QString &name)
{
    const auto series = dock.chartView()->chart()->series();
    for (QAbstractSeries *s : series) {
        if (s->name() == name)
            return static_cast<QLineSeries *>(s)->points();
    }
    return {QPointF(-1, -1)}; // no such series: matches no expected count
}

} // namespace

class TestFindDocks : public QObject
{
    Q_OBJECT

private slots:
    void stationsDockNamesItself();
    void doubleClickActivatesTheStation();
    void exportWritesTheFile();
    void exportReportsAnUnwritablePlace();
    void noteTellsOfDroppedStations();
    void trafficRedrawsPerMinuteNotPerPacket();
    void trafficShowsEveryMinuteOfTheHour();
    void trafficRedrawsForTheFirstPacketOfAClockMinute();
    void viewsCountEveryPacketOfARead();
    void timeTicksFitTheirLabels_data();
    void timeTicksFitTheirLabels();
    void pictures();
};

void TestFindDocks::timeTicksFitTheirLabels_data()
{
    QTest::addColumn<qreal>("plotWidth");
    QTest::addColumn<qreal>("labelWidth");
    QTest::addColumn<int>("ticks");

    // A label of 30 px wants 53 px between ticks.
    QTest::newRow("wide: every ten minutes") << qreal(600) << qreal(30) << 7;
    QTest::newRow("just wide enough for 7") << qreal(318) << qreal(30) << 7;
    QTest::newRow("just too narrow for 7") << qreal(317) << qreal(30) << 5;
    QTest::newRow("every twenty minutes") << qreal(180) << qreal(30) << 4;
    QTest::newRow("every half hour") << qreal(120) << qreal(30) << 3;
    QTest::newRow("ends only") << qreal(50) << qreal(30) << 2;
    QTest::newRow("no room at all") << qreal(0) << qreal(30) << 2;
    QTest::newRow("larger font") << qreal(318) << qreal(45) << 5;
    QTest::newRow("larger font, narrower") << qreal(300) << qreal(45) << 4;
}

void TestFindDocks::timeTicksFitTheirLabels()
{
    QFETCH(qreal, plotWidth);
    QFETCH(qreal, labelWidth);
    QFETCH(int, ticks);
    QCOMPARE(traffic::timeTickCount(plotWidth, labelWidth), ticks);
}

void TestFindDocks::stationsDockNamesItself()
{
    stations::StationModel model;
    stations::StationsDock dock(&model);
    QCOMPARE(dock.objectName(), "StationsDock");
    QCOMPARE(dock.windowTitle(), "Stations");
    QCOMPARE(dock.exportAction()->text(), "Export stations...");
    traffic::TrafficDock traffic;
    QCOMPARE(traffic.objectName(), "TrafficDock");
    QCOMPARE(traffic.windowTitle(), "Traffic");
}

void TestFindDocks::doubleClickActivatesTheStation()
{
    stations::StationModel model;
    stations::StationsDock dock(&model);
    feedSample(model, Start);
    dock.resize(900, 400);
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));

    QSignalSpy activated(&dock, &stations::StationsDock::stationActivated);
    QTableView *view = dock.view();
    const QModelIndex index = view->model()->index(2, stations::StationModel::Packets);
    const QRect rect = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.first().first().toString(),
             view->model()->index(2, stations::StationModel::Station).data().toString());
}

void TestFindDocks::exportWritesTheFile()
{
    stations::StationModel model;
    stations::StationsDock dock(&model);
    feedSample(model, Start);
    QTemporaryDir dir;
    const QString fileName = dir.filePath("stations.csv");
    QCOMPARE(dock.exportTo(fileName), QString());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    QCOMPARE(model.writeCsv(expected), QString());
    QCOMPARE(written, expected.data());
    QCOMPARE(written.count("\r\n"), model.rowCount() + 1);
}

void TestFindDocks::exportReportsAnUnwritablePlace()
{
    stations::StationModel model;
    stations::StationsDock dock(&model);
    QTemporaryDir dir;
    QVERIFY(!dock.exportTo(dir.filePath("no/such/folder/stations.csv")).isEmpty());
}

void TestFindDocks::noteTellsOfDroppedStations()
{
    stations::StationModel model(5);
    stations::StationsDock dock(&model);
    feedSample(model, Start);
    const auto labels = dock.findChildren<QLabel *>();
    QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) {
        return label->text().contains(QString("least recently heard dropped")) && label->text().contains(
                   QString::number(model.droppedStations()));
    }));
}

// Packets within a minute leave the chart alone; the first of a new minute
// redraws it.
void TestFindDocks::trafficRedrawsPerMinuteNotPerPacket()
{
    traffic::TrafficDock dock;
    dock.setFollowsClock(false); // the file's own times, not the clock's
    dock.clear();
    dock.add(at(0), 0);
    QCOMPARE(pointsOf(dock, "Port 1").last().y(), 1.0);
    dock.add(at(10), 0);
    dock.add(at(20), 0);
    QCOMPARE(pointsOf(dock, "Port 1").last().y(), 1.0);
    dock.add(at(60), 1);
    const QList<QPointF> port1 = pointsOf(dock, "Port 1");
    QCOMPARE(port1.size(), 60);
    QCOMPARE(port1.at(58).y(), 3.0);
    QCOMPARE(port1.at(59).y(), 0.0);
    QCOMPARE(pointsOf(dock, "Port 2").last().y(), 1.0);
}

// The chart counts the runs of packets that share a reading and a port at
// once: runs broken by another port or another minute count apart.
void TestFindDocks::viewsCountEveryPacketOfARead()
{
    stations::StationModel model;
    traffic::TrafficDock dock;
    dock.setFollowsClock(false);
    dock.clear();
    StationsAndTrafficSink sink(model, dock);

    const QByteArray payload = ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1:hello");
    const std::pair<qint64, int> heard[] = {{0, 0}, {0, 0}, {0, 1}, {0, 0}, {30, 0}, {60, 0}, {60, 0}, {60, -1}};
    std::vector<Packet> packets;
    for (const auto &[seconds, port] : heard)
        packets.emplace_back(at(seconds), port, payload);
    sink.take(packets);
    sink.take(std::span(packets).first(1)); // a read of one packet

    const traffic::TrafficHistory &history = dock.history();
    const qint64 first = traffic::TrafficHistory::minuteOf(at(0));
    QCOMPARE(history.count(0, first), 5u);
    QCOMPARE(history.count(1, first), 1u);
    QCOMPARE(history.count(0, first + 1), 2u);
    QCOMPARE(history.count(-1, first + 1), 1u);

    model.publish();
    quint64 counted = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        counted += model.data(model.index(row, stations::StationModel::Packets)).toULongLong();
    QCOMPARE(model.rowCount(), 3); // one station on three ports
    QCOMPARE(counted, 9u);
}

void TestFindDocks::trafficShowsEveryMinuteOfTheHour()
{
    traffic::TrafficDock dock;
    dock.setFollowsClock(false); // the file's own times, not the clock's
    dock.clear();
    dock.add(at(0), -1);
    dock.add(at(600), -1); // ten minutes later, nothing between
    const QList<QPointF> points = pointsOf(dock, "Unknown port");
    QCOMPARE(points.size(), 60);
    for (int i = 1; i < 60; ++i)
        QCOMPARE(points[i].x() - points[i - 1].x(), 60000.0);
    QCOMPARE(points[49].y(), 1.0);
    QCOMPARE(points[59].y(), 1.0);
    for (int i = 50; i < 59; ++i)
        QCOMPARE(points[i].y(), 0.0);
}

// The timer opens each minute at its start; the minute's first packet
// must still show without waiting for the next one.
void TestFindDocks::trafficRedrawsForTheFirstPacketOfAClockMinute()
{
    traffic::TrafficDock dock;
    const DateTime now = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
    dock.refresh(now);
    dock.add(now, 0);
    QCOMPARE(pointsOf(dock, "Port 1").last().y(), 1.0);
}

void TestFindDocks::pictures()
{
    const QString folder = qEnvironmentVariable("KORVALE_PICTURES");
    if (folder.isEmpty())
        QSKIP("KORVALE_PICTURES names no folder");
    QDir().mkpath(folder);
    const DateTime now = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
    const QString scale = QString::number(qApp->devicePixelRatio());

    stations::StationModel model;
    stations::StationsDock stationsDock(&model);
    feedSample(model, now);
    stationsDock.resize(960, 360);
    stationsDock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stationsDock));
    QVERIFY(stationsDock.grab().save(folder + "/stations-dock-x" + scale + ".png"));
    QCOMPARE(stationsDock.exportTo(folder + "/stations.csv"), QString()); // for other tools to read

    traffic::TrafficDock trafficDock;
    feedTraffic(trafficDock, now);
    trafficDock.resize(640, 340);
    trafficDock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trafficDock));
    QTest::qWait(200); // the chart lays its series out on later events
    QVERIFY(trafficDock.grab().save(folder + "/traffic-dock-x" + scale + ".png"));
}

QTEST_MAIN(TestFindDocks)
#include "tst_finddocks.moc"
