// The run with no window at all (a QCoreApplication): real engines on
// loopback, a real log folder and station database, the capture read by
// tshark. Each read's packets reach the log, the capture, the counters,
// the database, the views and the alerts in that order; the engines and
// the capture follow a change of the settings.
#include "capturesupport.h"
#include "filesupport.h"
#include "kiss.h"
#include "liverun.h"
#include "stationstore.h"
#include "testsupport.h"

#include "ax25.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using korvale::traffic::TrafficHistory;
using namespace korvale::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QByteArray frameOf(const char *monitorLine)
{
    return ax25::encodeMonitorLine(monitorLine);
}

EngineSettings engineAt(EngineKind kind, quint16 port, const QString &name = {})
{
    EngineSettings engine;
    engine.kind = kind;
    engine.endpoint = {u"127.0.0.1"_s, QString::number(port)};
    engine.name = name;
    return engine;
}

// The alerts, as a desktop would show them.
class RecordingAlerts final : public alerts::AlertOutput
{
public:
    void show(const alerts::Notification &notification) override
    {
        shown << notification.summary;
        if (onShow)
            onShow();
    }
    QStringList shown;
    std::function<void()> onShow;
};

// A view at the run's gate that notes, as each read comes, what the sinks
// before it have done with that read already.
class ProbeView final : public PacketSink
{
public:
    explicit ProbeView(LiveRun &run) : m_run(run) {}
    void take(std::span<const Packet> packets) override
    {
        for (const Packet &packet : packets)
            seen << QString::fromLatin1(packet.decoded().addresses[1].callView());
        const QByteArray log = readAll(m_run.log().fileName());
        logged = qsizetype(log.count("UTC\r\n"));
        capturedBytes = QFileInfo(m_run.capture().fileName()).size();
        counted = m_run.counters().packetCount();
        keptStations = m_run.stationStore() ? m_run.stationStore()->pendingEntries() : -1;
    }
    QStringList seen;
    qsizetype logged = 0;
    qint64 capturedBytes = 0;
    qint64 counted = 0;
    int keptStations = 0;

private:
    LiveRun &m_run;
};

struct Fixture
{
    explicit Fixture(std::chrono::milliseconds connectInterval = 1h)
    {
        LiveRun::Setup setup;
        setup.logDir = dir.filePath(u"log"_s);
        setup.dataDir = dir.path();
        setup.clock = &clock;
        setup.reporter = &reporter;
        setup.alertOutput = &alerts;
        setup.connectInterval = connectInterval;
        run = std::make_unique<LiveRun>(setup);
    }
    QString logBase() const { return run->log().fileName().chopped(4); }

    QTemporaryDir dir;
    FakeClock clock;
    RecordingReporter reporter;
    RecordingAlerts alerts;
    std::unique_ptr<LiveRun> run;
};

} // namespace

class TestLiveRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication")); }

    // One engine, a watched station and a message: the log holds the
    // records, tshark reads the capture, the database the stations; the
    // views saw each read after the log, the capture, the counters and the
    // database had it, and the alert came after the views.
    void packetsReachEverySinkInOrder()
    {
        LocalEngine engine;
        Fixture f;
        ProbeView probe(*f.run);
        f.run->views().addLiveView(probe);
        RunSettings settings;
        settings.engines = {engineAt(EngineKind::Agwpe, engine.port())};
        settings.alerts.watch = {u"call W1AW"_s};
        QVERIFY(f.run->applySettings(settings).isEmpty());
        QStringList seenAtAlert;
        f.alerts.onShow = [&] { seenAtAlert = probe.seen; };
        f.run->start();
        f.run->connectFirstEngine();
        QTRY_COMPARE(f.run->links().status(0), EngineLink::Status::Connected);

        f.clock.utc = DateTime::fromFields(2025, 3, 7, 9, 5, 2);
        engine.send(rawFrame(frameOf("W1AW>APRS:!4903.50N/07201.75W>hello"))
                    + rawFrame(frameOf("N0CALL-7>APRS::W1AW     :hi there{1")));
        QTRY_COMPARE(probe.seen.size(), 2);
        QCOMPARE(probe.logged, 2);
        QVERIFY(probe.capturedBytes > 24); // the file's header and records
        QCOMPARE(probe.counted, 2);
        QCOMPARE(probe.keptStations, 2);
        QCOMPARE(f.alerts.shown.size(), 1);
        QCOMPARE(seenAtAlert, (QStringList{u"W1AW"_s, u"N0CALL"_s}));
        QCOMPARE(f.run->messages().messages().size(), std::size_t(1));
        const TrafficHistory &traffic = f.run->traffic().history();
        QCOMPARE(traffic.count(0, traffic.newestMinute()), 2u);

        f.run->stop();
        const QByteArray stamp = "2025-03-07T09:05:02UTC\r\n";
        QCOMPARE(readAll(f.run->log().fileName()),
                 stamp + toHex(frameOf("W1AW>APRS:!4903.50N/07201.75W>hello")) + "\r\n" + stamp
                         + toHex(frameOf("N0CALL-7>APRS::W1AW     :hi there{1")) + "\r\n");
        QCOMPARE(f.run->capture().fileName(), f.logBase() + u".pcap"_s);
        QCOMPARE(tsharkFrames(f.run->capture().fileName()), (QStringList{u"0|W1AW|APRS"_s, u"0|N0CALL-7|APRS"_s}));
        QCOMPARE(storedStations(f.dir.filePath(u"stations.sqlite"_s)), (QStringList{u"N0CALL-7"_s, u"W1AW"_s}));
        QVERIFY(f.reporter.errors.isEmpty() && f.reporter.messages.isEmpty());
    }

    // Engine 1 waits for its timer as it always has; the others start at
    // once. A changed engine reconnects alone, engine 1 at once.
    void enginesStartAndFollowTheSettings()
    {
        LocalEngine first;
        LocalEngine kiss;
        LocalEngine moved;
        Fixture f;
        RunSettings settings;
        settings.engines = {engineAt(EngineKind::Agwpe, first.port()), engineAt(EngineKind::KissTcp, kiss.port())};
        f.run->applySettings(settings);
        f.run->start();
        QTRY_COMPARE(f.run->links().status(1), EngineLink::Status::Connected);
        QVERIFY(first.clients.isEmpty());
        f.run->connectFirstEngine();
        QTRY_COMPARE(f.run->links().status(0), EngineLink::Status::Connected);

        settings.engines[0] = engineAt(EngineKind::Agwpe, moved.port());
        f.run->applySettings(settings);
        QTRY_COMPARE(moved.clients.size(), 1);
        QTRY_COMPARE(first.last()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(kiss.clients.size(), 1);
        QCOMPARE(kiss.last()->state(), QAbstractSocket::ConnectedState);
    }

    // A port that is no port is reported once however often the timer
    // ticks, and again after the settings changed.
    void firstEngineProblemIsReportedOnce()
    {
        Fixture f(10ms);
        RunSettings settings;
        settings.engines.front().endpoint.port = u"abc"_s;
        f.run->applySettings(settings);
        f.run->start();
        QTest::qWait(100); // some ten ticks
        QCOMPARE(f.reporter.errors, QStringList{u"'abc' is not a valid integer value"_s});
        settings.engines.front().endpoint.port = u"0"_s;
        f.run->applySettings(settings);
        QTRY_COMPARE(f.reporter.errors.size(), 2);
        QCOMPARE(f.reporter.errors.last(), u"Port 0 is out of range 1..65535"_s);
    }

    // A capture holds one engine's frames for the whole run: an engine
    // added mid-run gets a capture of its own, engine 1 keeps its file and
    // name, and keeps them when the added one goes again.
    void addedEngineLeavesTheFirstCapture()
    {
        LocalEngine agwpe;
        LocalEngine kiss;
        Fixture f;
        RunSettings settings;
        settings.engines = {engineAt(EngineKind::Agwpe, agwpe.port())};
        f.run->applySettings(settings);
        f.run->start();
        f.run->connectFirstEngine();
        QTRY_VERIFY(agwpe.last());
        agwpe.send(rawFrame(frameOf("N1AAA>APRS:before")));
        QTRY_COMPARE(f.run->counters().packetCount(), 1);

        settings.engines << engineAt(EngineKind::KissTcp, kiss.port(), u"VHF"_s);
        f.run->applySettings(settings);
        QTRY_VERIFY(kiss.last());
        QCOMPARE(f.run->capture().fileNames(), (QStringList{f.logBase() + u".pcap"_s, f.logBase() + u".VHF.pcap"_s}));
        agwpe.send(rawFrame(frameOf("N1BBB>APRS:with two")));
        QTRY_COMPARE(f.run->counters().packetCount(), 2);
        kiss.send(kiss::encodeFrame(1, frameOf("N2VHF>APRS:on VHF")));
        QTRY_COMPARE(f.run->counters().packetCount(), 3);

        settings.engines.removeLast();
        f.run->applySettings(settings);
        agwpe.send(rawFrame(frameOf("N1CCC>APRS:alone again")));
        QTRY_COMPARE(f.run->counters().packetCount(), 4);
        QCOMPARE(f.run->capture().fileNames(), QStringList{f.logBase() + u".pcap"_s});
        f.run->stop();

        QCOMPARE(tsharkFrames(f.logBase() + u".pcap"_s),
                 (QStringList{u"0|N1AAA|APRS"_s, u"0|N1BBB|APRS"_s, u"0|N1CCC|APRS"_s}));
        QCOMPARE(tsharkFrames(f.logBase() + u".VHF.pcap"_s), QStringList{u"1|N2VHF|APRS"_s});
        const QStringList captures = QDir(f.dir.filePath(u"log"_s)).entryList({u"*.pcap"_s});
        QCOMPARE(captures.size(), 2);
        QVERIFY(f.reporter.messages.isEmpty());
    }

private:
    static QByteArray toHex(const QByteArray &frame) { return frame.toHex().toUpper(); }

    static QStringList storedStations(const QString &path)
    {
        QStringList names;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(u"SELECT name FROM stations ORDER BY name"_s, db);
                while (query.next())
                    names << query.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(u"check"_s);
        return names;
    }
};

QTEST_GUILESS_MAIN(TestLiveRun)
#include "tst_liverun.moc"
