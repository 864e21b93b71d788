// The real korvale executable against korvale-engine-sim breaking the
// stream in the ways a real engine or network may: frames cut into pieces
// or merged into one read, a connection closed in the middle of a frame, a
// header claiming more data than any frame holds. Each case runs a korvale
// of its own and reads its log from the outside.

#include "e2esupport.h"
#include "ax25.h"
#include "capturesupport.h"
#include "capturewriter.h"
#include "platformsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <sys/types.h>

using namespace korvale;
using namespace korvale::test;
using namespace korvale::e2e;

namespace {

const QList<QByteArray> Traffic = {
    "N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello",
    "JA1QRS>APRS:",
    "W4TUV-8>APRS,WIDE1-1,WIDE2-1:!3746.50N/12225.10W>Long comment follows: this station is testing a packet "
    "with a very long information field so that monitors, logs and counters see more than the usual short "
    "beacon; it carries plain ASCII text only, ends here.",
    "DL1NOP-6>APRS,WIDE1-1:>Gr<0xfc><0xdf>e aus M<0xfc>nchen <0xb0><0xb1><0x7f><0xff> ESC<0x1b>!",
    "AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:CQ CQ de AB1CD, 73 & good night!",
    "N0CALL>APRS,A1B2C3-1*,D4E5F6-2*,G7H8I9-3*,J1K2L3-4*,M5N6O7-5*,P8Q9R1-6*,S2T3U4-7*,V5W6X7-8*:eight hops, all used",
};

// korvale-engine-sim serving Traffic from a file, on a port of its choice
// or a given one.
class Simulator
{
public:
    explicit Simulator(const QString &trafficFile)
        : m_output(m_process)
        , m_trafficFile(trafficFile)
    {
    }

    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Starts it and waits for its "listening on" line; 0 when it failed.
    quint16 start(const QStringList &options, quint16 port = 0)
    {
        m_process.start(QStringLiteral(KORVALE_ENGINE_SIM),
                        QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                    QString::number(port), QStringLiteral("--file"), m_trafficFile}
                            + options);
        static const QRegularExpression listening(QStringLiteral("listening on [0-9.]+:(\\d+)"));
        QElapsedTimer timer;
        timer.start();
        while (m_process.state() != QProcess::NotRunning && timer.elapsed() < WaitMs) {
            const QRegularExpressionMatch match = listening.match(QString::fromLatin1(m_output.text()));
            if (match.hasMatch())
                return match.captured(1).toUShort();
            QTest::qWait(20);
        }
        return 0;
    }

    qsizetype count(const QByteArray &message) const { return m_output.count(message); }
    const QByteArray &output() const { return m_output.text(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    ProcessOutput m_output;
    QString m_trafficFile;
};

} // namespace

class TestProgramFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cutAndMergedFrames_data();
    void cutAndMergedFrames();
    void noPartialRecordWhenClosedMidFrame_data();
    void noPartialRecordWhenClosedMidFrame();
    void reconnectsAfterOversizedHeader_data();
    void reconnectsAfterOversizedHeader();
    void captureReadableAfterSigkill();
    void sigtermEndsWhenSettingsCannotBeWritten_data();
    void sigtermEndsWhenSettingsCannotBeWritten();
    void refusesAnUnusableConnectInterval();

private:
    std::unique_ptr<KorvaleProcess> startKorvale(quint16 port);
    void compareRecords(const QList<LogRecord> &records, qsizetype first, qsizetype count, qsizetype period);
    void terminate(KorvaleProcess &korvale);

    QTemporaryDir m_scratch;
    QString m_trafficFile;
    QList<QByteArray> m_expected;
};

void TestProgramFaults::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_trafficFile = m_scratch.filePath(QStringLiteral("traffic.txt"));
    QFile file(m_trafficFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const QByteArray &line : Traffic) {
        file.write(line + '\n');
        m_expected.append(expectedHex(line));
        QVERIFY2(!m_expected.last().isEmpty(), line.constData());
    }
}

// Every case starts a korvale of its own: each tries to reach its engine
// every quarter second instead of every five, which changes nothing the
// cases look at.
std::unique_ptr<KorvaleProcess> TestProgramFaults::startKorvale(quint16 port)
{
    auto korvale = std::make_unique<KorvaleProcess>(port, QuickConnectInterval);
    if (!korvale->setupError().isEmpty())
        qWarning("%s", qPrintable(korvale->setupError()));
    else if (!korvale->start())
        qWarning("korvale did not start");
    else
        return korvale;
    return {};
}

// records[first, first + count) must be the traffic from its start, looping
// after period frames: what a fresh connection to the simulator sends.
void TestProgramFaults::compareRecords(const QList<LogRecord> &records, qsizetype first, qsizetype count,
                                       qsizetype period)
{
    QVERIFY(records.size() >= first + count);
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray &logged = records.at(first + i).hex;
        const QByteArray &expected = m_expected.at(i % period);
        QVERIFY2(logged == expected, qPrintable(QStringLiteral("record %1:\n  logged  %2\n  encoder %3")
                                                    .arg(first + i + 1)
                                                    .arg(QString::fromLatin1(logged), QString::fromLatin1(expected))));
    }
}

void TestProgramFaults::terminate(KorvaleProcess &korvale)
{
    QVERIFY2(korvale.terminate(), korvale.output().text().constData());
    QCOMPARE(korvale.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvale.process().exitCode(), 0);
}

void TestProgramFaults::cutAndMergedFrames_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("frames");

    // The simulator pauses after each piece, so each reaches korvale in a
    // read of its own.
    QTest::newRow("cut inside the header") << QStringList{"--split-at", "1,4,28,29,35"} << 12;
    QTest::newRow("cut at the end of the header") << QStringList{"--split-at", "36"} << 12;
    QTest::newRow("cut inside the data") << QStringList{"--split-at", "37,40,90"} << 12;
    QTest::newRow("three frames per write") << QStringList{"--rate", "50", "--per-write", "3"} << 12;
    // A piece then holds the end of one frame and the start of the next.
    QTest::newRow("four per write, cut across frames")
        << QStringList{"--per-write", "4", "--split-at", "10,50"} << 16;
    // Writes of 64 KiB end wherever they end, inside headers and data alike.
    QTest::newRow("flooded") << QStringList{"--rate", "0"} << 3000;
}

// Every frame logged once, whole and in order, however the stream is cut.
void TestProgramFaults::cutAndMergedFrames()
{
    QFETCH(QStringList, options);
    QFETCH(int, frames);

    Simulator simulator(m_trafficFile);
    const quint16 port = simulator.start(options + QStringList{"--count", QString::number(frames)});
    QVERIFY2(port != 0, simulator.output().constData());
    const auto korvale = startKorvale(port);
    QVERIFY(korvale);

    const QByteArray done = QStringLiteral("client 1: sent %1 frames, done").arg(frames).toLatin1();
    QTRY_VERIFY2_WITH_TIMEOUT(simulator.count(done) == 1, simulator.output().constData(), WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(korvale->recordCount() >= frames, WaitMs);
    // Nothing more may follow.
    QTest::qWait(500);
    const ParsedLog log = korvale->log();
    QVERIFY2(log.ok(), qPrintable(log.error));
    QCOMPARE(log.records.size(), qsizetype(frames));
    compareRecords(log.records, 0, frames, Traffic.size());
    QCOMPARE(simulator.count("connected from"), 1);
    terminate(*korvale);
}

void TestProgramFaults::noPartialRecordWhenClosedMidFrame_data()
{
    QTest::addColumn<int>("wholeFrames");

    QTest::newRow("before the first frame") << 0;
    QTest::newRow("after four frames") << 4;
}

// The engine closes halfway through a frame: the whole frames before it are
// logged, the half frame never, and nothing of it spills into the next
// connection's frames.
void TestProgramFaults::noPartialRecordWhenClosedMidFrame()
{
    QFETCH(int, wholeFrames);

    quint16 port = 0;
    std::unique_ptr<KorvaleProcess> korvale;
    {
        // It exits once it has cut korvale off, so korvale's next attempt
        // finds no engine until the second one starts.
        Simulator breaking(m_trafficFile);
        port = breaking.start({"--rate", "20", "--close-mid-frame-after", QString::number(wholeFrames),
                               "--exit-after-count"});
        QVERIFY2(port != 0, breaking.output().constData());
        korvale = startKorvale(port);
        QVERIFY(korvale);
        QVERIFY2(breaking.process().waitForFinished(WaitMs), breaking.output().constData());
        QCOMPARE(breaking.count("closing after"), 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(korvale->recordCount(), qsizetype(wholeFrames), WaitMs);
    QTest::qWait(500);
    ParsedLog log = korvale->log();
    QVERIFY2(log.ok(), qPrintable(log.error));
    QCOMPARE(log.records.size(), qsizetype(wholeFrames));
    compareRecords(log.records, 0, wholeFrames, Traffic.size());

    Simulator healthy(m_trafficFile);
    QCOMPARE(healthy.start({"--rate", "20", "--no-loop"}, port), port);
    QTRY_VERIFY2_WITH_TIMEOUT(healthy.count("client 1: sent the traffic once") == 1, healthy.output().constData(),
                              WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(korvale->recordCount() >= wholeFrames + Traffic.size(), WaitMs);
    QTest::qWait(500);
    log = korvale->log();
    QVERIFY2(log.ok(), qPrintable(log.error));
    QCOMPARE(log.records.size(), wholeFrames + Traffic.size());
    compareRecords(log.records, wholeFrames, Traffic.size(), Traffic.size());
    QCOMPARE(korvale->logFiles().size(), 1);
    terminate(*korvale);
}

void TestProgramFaults::reconnectsAfterOversizedHeader_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("framesBefore");

    QTest::newRow("engine silent after it") << QStringList{"--rate", "20", "--oversize"} << 3;
    QTest::newRow("engine closes after it")
        << QStringList{"--rate", "20", "--oversize", "--oversize-then", "close"} << 3;
    // Flooding puts the header in the same read as the frames before it.
    QTest::newRow("one byte over the limit, same read")
        << QStringList{"--rate", "0", "--oversize-length", QString::number(64 * 1024 + 1)} << 2;
}

// A header claiming an impossible length means the stream cannot be
// trusted: korvale drops the connection itself, even when the engine stays
// silent, keeps the records before it and registers again.
void TestProgramFaults::reconnectsAfterOversizedHeader()
{
    QFETCH(QStringList, options);
    QFETCH(int, framesBefore);

    Simulator simulator(m_trafficFile);
    const quint16 port = simulator.start(options + QStringList{"--oversize-after", QString::number(framesBefore)});
    QVERIFY2(port != 0, simulator.output().constData());
    const auto korvale = startKorvale(port);
    QVERIFY(korvale);

    QTRY_VERIFY2_WITH_TIMEOUT(simulator.count("client 1: sent a header claiming") == 1,
                              simulator.output().constData(), WaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(simulator.count("client 2: raw frames on") == 1, simulator.output().constData(),
                              WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(korvale->recordCount() >= 2 * framesBefore, WaitMs);

    // Each connection brings the same frames before the broken header, and
    // never a record made of the header or what follows it.
    const ParsedLog log = korvale->log();
    QVERIFY2(log.ok(), qPrintable(log.error));
    for (qsizetype first = 0; first < log.records.size(); first += framesBefore)
        compareRecords(log.records, first, std::min<qsizetype>(framesBefore, log.records.size() - first),
                       Traffic.size());
    terminate(*korvale);
}

// Frames on radio ports 1 and 2 from an engine, korvale killed with SIGKILL
// mid-stream: the run's capture beside its log is read by tshark, frame by
// frame with its KISS port, and by capinfos.
void TestProgramFaults::captureReadableAfterSigkill()
{
    if (!haveTool(QStringLiteral("tshark")) || !haveTool(QStringLiteral("capinfos")))
        QSKIP("tshark or capinfos is not installed");
    // The simulator replays a capture of one frame on each port.
    const QString replay = m_scratch.filePath(QStringLiteral("ports.pcap"));
    const QByteArray first = ax25::encodeMonitorLine("N0CALL-7>APRS:on the first port");
    const QByteArray second = ax25::encodeMonitorLine("N1CALL>CQ,WIDE1-1*:on the second port");
    {
        capture::CaptureWriter writer;
        QVERIFY2(writer.open(replay), qPrintable(writer.errorString()));
        const capture::CaptureRecord records[] = {{0, 0, first}, {1000, 1, second}};
        QVERIFY(writer.write(records));
    }
    Simulator simulator(replay);
    const quint16 port = simulator.start({QStringLiteral("--rate"), QStringLiteral("400"), QStringLiteral("--loop")});
    QVERIFY2(port != 0, simulator.output().constData());
    std::unique_ptr<KorvaleProcess> korvale = startKorvale(port);
    QVERIFY(korvale);
    QTRY_VERIFY_WITH_TIMEOUT(korvale->recordCount() >= 100, WaitMs);
    korvale->process().kill();
    QVERIFY(korvale->process().waitForFinished(WaitMs));

    QString capture = korvale->folder() + QStringLiteral("/log/") + korvale->logFiles().first();
    capture.replace(QLatin1String(".log"), QLatin1String(".pcap"));
    QByteArray errors;
    const QStringList frames = tsharkFrames(capture, &errors);
    QVERIFY2(frames.size() >= 100, qPrintable(QString::number(frames.size()) + QLatin1Char(' ') + QString::fromUtf8(errors)));
    // Whole records only, alternating between the two ports as sent; a
    // record the kill cut short would be the last and is not one of them.
    for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
        const QString expected = frames.at(i).startsWith(QLatin1String("0|")) ? QStringLiteral("0|N0CALL-7|APRS")
                                                                               : QStringLiteral("1|N1CALL|CQ");
        QCOMPARE(frames.at(i), expected);
    }
    QVERIFY(frames.contains(QStringLiteral("0|N0CALL-7|APRS")) && frames.contains(QStringLiteral("1|N1CALL|CQ")));
    const QString info = capinfos(capture);
    QVERIFY2(info.contains(QLatin1String("Number of packets")), qPrintable(info));
}

void TestProgramFaults::sigtermEndsWhenSettingsCannotBeWritten_data()
{
    addTerminationRows(false);
}

// Closing stores the window position; when that fails after a signal, no one
// is at the window to click a message box away: the report goes to standard
// error and the program ends at once.
void TestProgramFaults::sigtermEndsWhenSettingsCannotBeWritten()
{
    QFETCH(int, termination);

    // Its first connection attempt comes from the running event loop, where
    // signals are watched: before that, a signal ends it the default way.
    QTcpServer engine;
    QVERIFY(engine.listen(QHostAddress::LocalHost));
    const auto korvale = startKorvale(engine.serverPort());
    QVERIFY(korvale);
    QVERIFY(engine.waitForNewConnection(WaitMs));
    // settings.ini has been read; now a folder stands where it is written.
    const QString settings = korvale->folder() + QStringLiteral("/settings.ini");
    QVERIFY(QFile::remove(settings));
    QVERIFY(QDir(korvale->folder()).mkdir(QStringLiteral("settings.ini")));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(requestTermination(korvale->process(), termination));
    // A box would wait for ever; an orderly end takes well under a second.
    QVERIFY2(korvale->process().waitForFinished(10000), "still running 10 s after the signal");
    qInfo("ended %lld ms after the signal", qint64(timer.elapsed()));
    QCOMPARE(korvale->process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(korvale->output().text().contains(
                     QStringLiteral("korvale: Unable to write to %1.").arg(settings).toLocal8Bit()),
             korvale->output().text().constData());
}

// The wait between attempts that tests may shorten is refused, before any
// window or log, when it cannot be used.
void TestProgramFaults::refusesAnUnusableConnectInterval()
{
    KorvaleProcess korvale(freeTcpPort(), std::chrono::milliseconds(0));
    QVERIFY2(korvale.setupError().isEmpty(), qPrintable(korvale.setupError()));
    QVERIFY(korvale.start());
    QVERIFY(korvale.process().waitForFinished(WaitMs));
    QCOMPARE(korvale.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvale.process().exitCode(), 2);
    QVERIFY2(korvale.output().text().contains(
                     "korvale: KORVALE_CONNECT_INTERVAL_MS must be a whole number of milliseconds from 1 to 5000, not \"0\""),
             korvale.output().text().constData());
    QVERIFY(korvale.logFiles().isEmpty());
}

QTEST_GUILESS_MAIN(TestProgramFaults)
#include "tst_program_faults.moc"
