// The station and traffic docks with data in them. With KORVALE_PICTURES
// set to a folder, pictures() also leaves a PNG of each dock there, named
// after the scale it was drawn at (run it with QT_SCALE_FACTOR=2 too),
// and the list's CSV export.
#include "stationmodel.h"
#include "stationsdock.h"
#include "stationsink.h"
#include "testsupport.h"
#include "trafficcounter.h"
#include "trafficdock.h"

#include <QAction>
#include <QBuffer>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QXYSeries>
#include <QChart>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace korvale;
using korvale::test::FakeClock;
using namespace std::chrono_literals;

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

void feedTraffic(traffic::TrafficCounter &dock, DateTime end)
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

// The points drawn for a line, in time order: its finished minutes, then
// the running minute's point, drawn apart.
QList<QPointF> pointsOf(const traffic::TrafficDock &dock, const QString &name)
{
    QList<QPointF> points;
    for (QAbstractSeries *s : dock.chartView()->chart()->series()) {
        if (s->name() == name)
            points += qobject_cast<QXYSeries *>(s)->points();
    }
    std::sort(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    if (points.isEmpty())
        points = {QPointF(-1, -1)}; // no such series: matches no expected count
    return points;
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
    void trafficRedrawsWhileCountsChange();
    void trafficFollowsTheInjectedClock();
    void trafficChartTakesThePalette();
    void stationColumnsFitTheDock();
    void trafficShowsEveryMinuteOfTheHour();
    void trafficRedrawsForTheFirstPacketOfAClockMinute();
    void viewsCountEveryPacketOfARead();
    void trafficLinesPerEngineAndPort_data();
    void trafficLinesPerEngineAndPort();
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
    FakeClock clock;
    traffic::TrafficCounter counter(clock);
    traffic::TrafficDock traffic(counter);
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

// The chart draws the first change at once and then, while counts go on
// changing, at most once per interval: a minute's later packets show
// without waiting for the next minute.
void TestFindDocks::trafficRedrawsWhileCountsChange()
{
    FakeClock clock;
    traffic::TrafficCounter counter(clock);
    counter.setRedrawInterval(100ms);
    traffic::TrafficDock dock(counter);
    counter.setFollowsClock(false); // the file's own times, not the clock's
    counter.clear();
    counter.add(at(0), 0);
    QCOMPARE(pointsOf(dock, "Port 1").last().y(), 1.0);
    counter.add(at(10), 0);
    counter.add(at(20), 0);
    QCOMPARE(pointsOf(dock, "Port 1").last().y(), 1.0); // not per packet
    QTRY_COMPARE_WITH_TIMEOUT(pointsOf(dock, "Port 1").last().y(), 3.0, 1000);
    counter.add(at(60), 1);
    QTRY_COMPARE_WITH_TIMEOUT(pointsOf(dock, "Port 2").last().y(), 1.0, 1000);
    const QList<QPointF> port1 = pointsOf(dock, "Port 1");
    QCOMPARE(port1.size(), 60);
    QCOMPARE(port1.at(58).y(), 3.0);
    QCOMPARE(port1.at(59).y(), 0.0);
    // The interval the program runs with.
    QCOMPARE(traffic::TrafficCounter::DefaultRedrawInterval, 2000ms);
}

// The hour ends at the clock's minute, the test's clock here.
void TestFindDocks::trafficFollowsTheInjectedClock()
{
    FakeClock clock;
    traffic::TrafficCounter counter(clock);
    QCOMPARE(counter.history().newestMinute(), traffic::TrafficHistory::minuteOf(clock.utc));
    clock.utc = at(600, clock.utc);
    counter.refresh();
    QCOMPARE(counter.history().newestMinute(), traffic::TrafficHistory::minuteOf(clock.utc));
    counter.clear();
    QCOMPARE(counter.history().newestMinute(), traffic::TrafficHistory::minuteOf(clock.utc));
}

// A dark theme gets a dark chart with light text, not white and black.
void TestFindDocks::trafficChartTakesThePalette()
{
    FakeClock clock;
    traffic::TrafficCounter counter(clock);
    traffic::TrafficDock dock(counter);
    QPalette dark = dock.palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dock.setPalette(dark);
    QChart *chart = dock.chartView()->chart();
    QCOMPARE(chart->backgroundBrush().color(), QColor(0x1e, 0x1e, 0x1e));
    QCOMPARE(chart->legend()->labelColor(), QColor(0xe0, 0xe0, 0xe0));
    for (QAbstractAxis *axis : chart->axes()) {
        QCOMPARE(axis->labelsColor(), QColor(0xe0, 0xe0, 0xe0));
        QCOMPARE(axis->titleBrush().color(), QColor(0xe0, 0xe0, 0xe0));
    }
}

// At a dock's usual width the counts stay in view: the columns take the
// width of what they show once the dock shows.
void TestFindDocks::stationColumnsFitTheDock()
{
    stations::StationModel model;
    stations::StationsDock dock(&model);
    feedSample(model, Start);
    dock.resize(310, 300); // the sample widths alone put the Bytes column's end at about 324 px
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    QTableView *view = dock.view();
    const QFontMetrics metrics(view->font());
    for (const int column : {stations::StationModel::Station, stations::StationModel::Bytes,
                             stations::StationModel::LastHeard}) {
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString text = model.index(row, column).data().toString();
            QVERIFY2(view->columnWidth(column) > metrics.horizontalAdvance(text), qPrintable(text));
        }
    }
    const int bytesEnd = view->columnViewportPosition(stations::StationModel::Bytes)
                         + view->columnWidth(stations::StationModel::Bytes);
    QVERIFY2(bytesEnd <= view->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(bytesEnd).arg(view->viewport()->width())));
}

// The chart counts the runs of packets that share a reading and a port at
// once: runs broken by another port or another minute count apart.
void TestFindDocks::viewsCountEveryPacketOfARead()
{
    stations::StationModel model;
    FakeClock clock;
    traffic::TrafficCounter dock(clock);
    dock.setFollowsClock(false);
    dock.clear();
    stations::StationSink stationSink(model);
    const auto take = [&](std::span<const Packet> packets) {
        stationSink.take(packets);
        dock.take(packets);
    };

    const QByteArray payload = ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1:hello");
    const std::pair<qint64, int> heard[] = {{0, 0}, {0, 0}, {0, 1}, {0, 0}, {30, 0}, {60, 0}, {60, 0}, {60, -1}};
    std::vector<Packet> packets;
    for (const auto &[seconds, port] : heard)
        packets.emplace_back(at(seconds), port, payload);
    take(packets);
    take(std::span(packets).first(1)); // a read of one packet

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

// With several engines the chart has a line per engine and port, named as
// the decoded line names them; with one engine (no names) a line per port,
// as it always had; a file's packets are of no engine and named by port.
void TestFindDocks::trafficLinesPerEngineAndPort_data()
{
    QTest::addColumn<QStringList>("engineNames");
    QTest::addColumn<QList<int>>("engines"); // of the packets, in order
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<QStringList>("lines"); // name=count, in the chart's order
    QTest::newRow("one engine") << QStringList() << QList<int>{0, 0, 0, 0} << QList<int>{0, 1, 0, 0}
                                << QStringList{"Port 1=3", "Port 2=1"};
    QTest::newRow("several engines")
            << QStringList{"VHF", "HF", "127.0.0.1:8001"} << QList<int>{0, 1, 1, 2, 0, 1}
            << QList<int>{0, 0, 1, 0, 0, 0} << QStringList{"VHF 1=2", "HF 1=2", "HF 2=1", "127.0.0.1:8001 1=1"};
    QTest::newRow("a %1 in a name") << QStringList{"A%1", "B%2"} << QList<int>{0, 1} << QList<int>{0, 1}
                                    << QStringList{"A%1 1=1", "B%2 2=1"};
    QTest::newRow("several engines, a file") << QStringList{"VHF", "HF"} << QList<int>{-1, -1, -1}
                                             << QList<int>{0, 2, -1}
                                             << QStringList{"Unknown port=1", "Port 1=1", "Port 3=1"};
}

void TestFindDocks::trafficLinesPerEngineAndPort()
{
    QFETCH(QStringList, engineNames);
    QFETCH(QList<int>, engines);
    QFETCH(QList<int>, ports);
    QFETCH(QStringList, lines);
    FakeClock clock;
    clock.utc = at(5);
    traffic::TrafficCounter counter(clock);
    counter.setRedrawInterval(0ms);
    traffic::TrafficDock dock(counter);
    dock.setEngineNames(engineNames);

    const QByteArray payload = ax25::encodeMonitorLine("N0CALL-7>APRS:hello");
    std::vector<Packet> packets;
    for (qsizetype i = 0; i < engines.size(); ++i) {
        packets.emplace_back(at(0), ports[i], payload);
        packets.back().engine = engines[i];
    }
    counter.take(packets);

    QStringList got;
    for (QAbstractSeries *s : dock.chartView()->chart()->series()) {
        if (qobject_cast<QLineSeries *>(s)) // one per line; its running minute is named as it is
            got << QStringLiteral("%1=%2").arg(s->name(), QString::number(pointsOf(dock, s->name()).last().y()));
    }
    got.sort();
    lines.sort();
    QCOMPARE(got, lines);

    // Names given later rename the lines drawn.
    if (!engineNames.isEmpty() && engines.first() == 0) {
        dock.setEngineNames(QStringList{"A", "B", "C"});
        QCOMPARE(dock.chartView()->chart()->series().first()->name().first(2), QStringLiteral("A "));
        dock.setEngineNames({});
        for (QAbstractSeries *s : dock.chartView()->chart()->series())
            QVERIFY2(s->name().startsWith(u"Port "), qPrintable(s->name()));
    }
}

void TestFindDocks::trafficShowsEveryMinuteOfTheHour()
{
    FakeClock clock;
    traffic::TrafficCounter counter(clock);
    counter.setRedrawInterval(0ms);
    traffic::TrafficDock dock(counter);
    counter.setFollowsClock(false); // the file's own times, not the clock's
    counter.clear();
    counter.add(at(0), -1);
    counter.add(at(600), -1); // ten minutes later, nothing between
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
    FakeClock clock;
    traffic::TrafficCounter counter(clock);
    traffic::TrafficDock dock(counter);
    counter.refresh();
    counter.add(clock.utc, 0);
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

    FakeClock clock;
    clock.utc = now;
    traffic::TrafficCounter counter(clock);
    counter.setRedrawInterval(0ms);
    traffic::TrafficDock trafficDock(counter);
    feedTraffic(counter, now);
    trafficDock.resize(640, 340);
    trafficDock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trafficDock));
    QTest::qWait(200); // the chart lays its series out on later events
    QVERIFY(trafficDock.grab().save(folder + "/traffic-dock-x" + scale + ".png"));
}

QTEST_MAIN(TestFindDocks)
#include "tst_finddocks.moc"
