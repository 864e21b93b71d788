// The whole program under faults of the engine and bad input: engines that
// die in the middle of a frame, dribble bytes or flood, lengths that cannot
// be true, broken settings files, reports arriving faster than anyone reads
// them. Whatever happens, every whole frame is logged once, counted and
// shown, errors are reported as defined, and memory stays bounded.
#include "agwpe.h"
#include "enginesimulator.h"
#include "faultsupport.h"
#include "inifile.h"
#include "notifier.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace korvale;
using namespace korvale::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 FloodFrames = 1'000'000;

// AddressSanitizer keeps freed memory in quarantine (256 MB by default) and
// adds its shadow, so resident memory there says nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ResidentMemoryMeansSomething = false;
#else
constexpr bool ResidentMemoryMeansSomething = true;
#endif

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<EngineLink::Status>(); }
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    // First, while the process is still small.
    void millionFramesInBoundedMemory();
    void engineKilledMidFrameAgainAndAgain();
    void oneByteAtATime();
    void simulatorSplitsEveryFrameEverywhere();
    void burstOfTenThousand();
    void impossibleLengthClosesOnce_data();
    void impossibleLengthClosesOnce();
    void assemblerNeverReservesForAClaim();
    void brokenSettingsFile_data();
    void brokenSettingsFile();
    void errorBoxesNeverPileUp();

private:
    QString dir() const { return m_dir->path(); }
    std::optional<QTemporaryDir> m_dir;
};

// An engine that dies in the middle of a frame, a hundred times over: each
// new connection registers again, the cut frame is lost with its connection
// and every whole one before it is logged exactly once.
void TestFaults::engineKilledMidFrameAgainAndAgain()
{
    constexpr int Kills = 100;
    // Where the dying engine stops inside its last frame: inside the header,
    // right after it, after the port byte, inside the payload.
    const QList<qsizetype> cuts{1, 20, 35, 36, 37, 40, 45};
    QList<QByteArray> whole;
    bool allHandedOver = true;
    ScriptedEngine engine([&](int connection, QTcpSocket *client) {
        if (connection >= Kills)
            return; // the last engine lives on
        QByteArray bytes;
        for (int i = 0; i < connection % 4; ++i) {
            const QByteArray frame = numberedFrame(connection, i, connection);
            whole << frame;
            bytes += frame;
        }
        const QByteArray cut = numberedFrame(connection, 99, 20);
        bytes += cut.first(cuts[connection % cuts.size()]);
        client->write(bytes);
        client->flush();
        allHandedOver = allHandedOver && client->bytesToWrite() == 0;
        client->abort(); // as if the process was killed
    });
    Program program(dir(), 20ms);
    program.useEngine(engine.port());

    QTRY_VERIFY_WITH_TIMEOUT(engine.registered(Kills), Patience * 2);
    QTRY_COMPARE_WITH_TIMEOUT(program.status(), QStringLiteral("connected"), Patience);
    QVERIFY(allHandedOver);

    // Every connection, the first and each reconnect, registered with one 'k' frame.
    QCOMPARE(engine.connections(), Kills + 1);
    for (int c = 0; c < engine.connections(); ++c)
        QCOMPARE(engine.received[c], openingBytes());

    const LogContents log = parseLog(program.log());
    QVERIFY2(log.fault.isEmpty(), qPrintable(log.fault));
    QCOMPARE(log.hex, hexOf(whole));
    QTRY_COMPARE(program.packets(), qint64(whole.size()));
    QCOMPARE(program.form->packetMonitor().packetCount(), qint64(whole.size()));
    QVERIFY2(program.monitorText().endsWith(monitorBlock(whole.last())), qPrintable(program.monitorText().right(300)));
    QVERIFY2(program.reporter.errors.isEmpty(), qPrintable(program.reporter.errors.join(u'\n')));
    QVERIFY(program.reporter.messages.isEmpty());
}

// An engine that hands over one byte per write, with a turn of the event
// loop in between so that the program takes it in a read of its own.
void TestFaults::oneByteAtATime()
{
    const QList<QByteArray> frames{rawFrame(QByteArray()), numberedFrame(0, 1, 200),
                                   rawFrame(QByteArray(1, '\0')), numberedFrame(0, 3)};
    ScriptedEngine engine;
    Program program(dir(), NoTicks);
    program.useEngine(engine.port());
    program.form->TimerModemConnectTimer();
    QTRY_VERIFY(engine.registered(0));
    QTRY_COMPARE(program.status(), QStringLiteral("connected"));

    const QByteArray stream = frames.join();
    for (const char byte : stream) {
        engine.send(0, QByteArray(1, byte));
        QTest::qWait(1);
    }
    QTRY_COMPARE(program.packets(), qint64(frames.size()));

    const LogContents log = parseLog(program.log());
    QVERIFY2(log.fault.isEmpty(), qPrintable(log.fault));
    QCOMPARE(log.hex, hexOf(frames));
    qint64 payloadBytes = 0;
    for (const QByteArray &frame : frames)
        payloadBytes += payloadOf(frame).size();
    QCOMPARE(program.bytes(), payloadBytes);
    QString blocks;
    for (const QByteArray &frame : frames)
        blocks += monitorBlock(frame);
    QCOMPARE(program.monitorText(), blocks);
}

// The simulator cuts every frame at every offset, header included.
void TestFaults::simulatorSplitsEveryFrameEverywhere()
{
    enginesim::SimulatorOptions options;
    options.port = 0;
    options.rate = 0;
    options.count = 6;
    options.splitDelay = 1ms;
    qsizetype longest = 0;
    const enginesim::EngineSimulator plain(options);
    for (const QByteArray &frame : plain.rawFrames())
        longest = std::max(longest, frame.size());
    for (qsizetype offset = 1; offset < longest; ++offset)
        options.splitAt << offset;
    enginesim::EngineSimulator splitting(options);
    QVERIFY2(splitting.listen(), qPrintable(splitting.errorString()));
    QSignalSpy done(&splitting, &enginesim::EngineSimulator::allClientsDone);

    Program program(dir(), NoTicks);
    program.useEngine(splitting.serverPort());
    program.form->TimerModemConnectTimer();
    QTRY_COMPARE_WITH_TIMEOUT(program.packets(), options.count, Patience);
    QTRY_COMPARE(done.size(), 1);

    const QList<QByteArray> sent = splitting.rawFrames().mid(0, options.count);
    QCOMPARE(sent.size(), options.count); // the sample traffic is long enough not to loop
    const LogContents log = parseLog(program.log());
    QVERIFY2(log.fault.isEmpty(), qPrintable(log.fault));
    QCOMPARE(log.hex, hexOf(sent));
    QVERIFY(program.monitorText().endsWith(monitorBlock(sent.last())));
    QVERIFY(program.reporter.errors.isEmpty());
}

// Ten thousand frames in one write: all logged in order, counted, and the
// monitor ends with the newest.
void TestFaults::burstOfTenThousand()
{
    constexpr int Count = 10'000;
    QList<QByteArray> frames;
    QByteArray burst;
    qint64 payloadBytes = 0;
    for (int i = 0; i < Count - 1; ++i) {
        QByteArray payload((i * 37) % 301, '\0');
        for (qsizetype b = 0; b < payload.size(); ++b)
            payload[b] = char((i + b) & 0xFF);
        frames << rawFrame(payload);
    }
    frames << rawFrame("newest packet of the burst");
    for (const QByteArray &frame : std::as_const(frames)) {
        burst += frame;
        payloadBytes += payloadOf(frame).size();
    }

    ScriptedEngine engine([&](int, QTcpSocket *client) { client->write(burst); });
    Program program(dir(), NoTicks);
    program.useEngine(engine.port());
    program.form->TimerModemConnectTimer();
    QTRY_COMPARE_WITH_TIMEOUT(program.packets(), qint64(Count), Patience);

    QCOMPARE(program.bytes(), payloadBytes);
    QCOMPARE(program.form->packetMonitor().packetCount(), qint64(Count));
    const LogContents log = parseLog(program.log());
    QVERIFY2(log.fault.isEmpty(), qPrintable(log.fault));
    QCOMPARE(log.hex, hexOf(frames));

    // The monitor holds whole blocks, a bounded number of them, the newest last
    // and in view.
    const QString monitor = program.monitorText();
    QVERIFY(monitor.endsWith(monitorBlock(frames.last())));
    QVERIFY(monitor.startsWith(QLatin1String("2024-01-30T18:05:09UTC>Packet: ")));
    QVERIFY2(monitor.count(QLatin1String("UTC>Packet: ")) <= MonitorView::HistoryPackets,
             qPrintable(QString::number(monitor.count(QLatin1String("UTC>Packet: ")))));
    QScrollBar *bar = program.monitor()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(program.reporter.errors.isEmpty());
    QCOMPARE(program.status(), QStringLiteral("connected"));
}

void TestFaults::impossibleLengthClosesOnce_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<qsizetype>("headerCut"); // 0: the header arrives in one piece

    QTest::newRow("4 GiB") << quint32(0xFFFFFFFF) << qsizetype(0);
    QTest::newRow("4 GiB, header cut in its length") << quint32(0xFFFFFFFF) << qsizetype(30);
    QTest::newRow("2 GiB") << quint32(0x80000000) << qsizetype(0);
    QTest::newRow("one past the limit") << quint32(agwpe::MaxDataLength + 1) << qsizetype(12);
}

// A header claiming more data than any engine sends: nothing is allocated
// for it, the connection closes with one error, and the next tick
// reconnects. A frame of exactly the limit is still taken.
void TestFaults::impossibleLengthClosesOnce()
{
    QFETCH(quint32, length);
    QFETCH(qsizetype, headerCut);

    const QList<QByteArray> before{numberedFrame(0, 0), numberedFrame(0, 1)};
    QByteArray claim = rawFrame(QByteArray()).first(agwpe::HeaderSize);
    qToLittleEndian<quint32>(length, claim.data() + agwpe::DataLengthOffset);
    // What follows the claim must never be read as frames.
    const QByteArray after = numberedFrame(0, 2).repeated(200);
    const QByteArray atTheLimit = rawFrame(QByteArray(agwpe::MaxDataLength - 1, 'L'));

    ScriptedEngine engine([&](int connection, QTcpSocket *client) {
        if (connection == 1) {
            client->write(atTheLimit);
            return;
        }
        if (headerCut == 0) {
            client->write(before.join() + claim + after);
            return;
        }
        client->write(before.join() + claim.first(headerCut));
        client->flush();
        QTimer::singleShot(20, client, [client, rest = claim.sliced(headerCut) + after] { client->write(rest); });
    });
    Program program(dir(), NoTicks);
    program.useEngine(engine.port());
    QSignalSpy statuses(&program.form->engineLink(), &EngineLink::statusChanged);

    const qint64 rssBefore = procStatusKiB("VmRSS");
    const qint64 peakBefore = procStatusKiB("VmPeak");
    program.form->TimerModemConnectTimer();
    QTRY_COMPARE(program.reporter.errors.size(), 1);
    QCOMPARE(program.reporter.errors.first(),
             QStringLiteral("Engine frame with a data length of %1 bytes exceeds the limit of 65536 bytes; connection closed")
                     .arg(length));
    QCOMPARE(program.status(), QStringLiteral("not connected"));
    QCOMPARE(statuses.last().first().value<EngineLink::Status>(), EngineLink::Status::NotConnected);
    QTRY_COMPARE(program.packets(), qint64(before.size()));
    QCOMPARE(parseLog(program.log()).hex, hexOf(before));
    if (rssBefore >= 0) {
        // Far below what the claim would take, far above what noise adds.
        QVERIFY2(procStatusKiB("VmRSS") - rssBefore < 32 * 1024,
                 qPrintable(QStringLiteral("VmRSS %1 -> %2 KiB").arg(rssBefore).arg(procStatusKiB("VmRSS"))));
        QVERIFY2(procStatusKiB("VmPeak") - peakBefore < 256 * 1024,
                 qPrintable(QStringLiteral("VmPeak %1 -> %2 KiB").arg(peakBefore).arg(procStatusKiB("VmPeak"))));
    }

    // Nothing more happens until the next tick, which reconnects.
    QTest::qWait(100);
    QCOMPARE(engine.connections(), 1);
    QCOMPARE(program.reporter.errors.size(), 1);
    program.form->TimerModemConnectTimer();
    QTRY_VERIFY(engine.registered(1));
    QCOMPARE(engine.received[1], openingBytes());
    QTRY_COMPARE(program.packets(), qint64(before.size() + 1));
    QCOMPARE(program.status(), QStringLiteral("connected"));
    QCOMPARE(parseLog(program.log()).hex, hexOf(before + QList<QByteArray>{atTheLimit}));
    QCOMPARE(program.reporter.errors.size(), 1);
    QVERIFY(program.reporter.messages.isEmpty());
}

// A claimed length is never taken as a size to reserve: the assembler holds
// at most one frame of the limit, however the claim is cut.
void TestFaults::assemblerNeverReservesForAClaim()
{
    if (procStatusKiB("VmPeak") < 0)
        QSKIP("needs /proc/self/status");
    QByteArray claim(agwpe::HeaderSize, '\0');
    claim[4] = 'K';
    qToLittleEndian<quint32>(0xFFFFFFFF, claim.data() + agwpe::DataLengthOffset);
    QByteArray largest(agwpe::HeaderSize, '\0');
    largest[4] = 'K';
    qToLittleEndian<quint32>(agwpe::MaxDataLength, largest.data() + agwpe::DataLengthOffset);
    const auto ignore = [](QByteArrayView) {};

    const qint64 peakBefore = procStatusKiB("VmPeak");
    for (qsizetype cut = 0; cut < claim.size(); ++cut) {
        agwpe::FrameAssembler assembler;
        if (cut > 0)
            QCOMPARE(assembler.feed(QByteArrayView(claim).first(cut), ignore), agwpe::FrameAssembler::Result::Ok);
        QCOMPARE(assembler.feed(QByteArrayView(claim).sliced(cut), ignore), agwpe::FrameAssembler::Result::Oversized);
        QCOMPARE(assembler.oversizedLength(), 0xFFFFFFFFu);
        QCOMPARE(assembler.pendingBytes(), std::size_t(0));

        // A frame of the limit waits whole, and no more than it.
        agwpe::FrameAssembler waiting;
        QCOMPARE(waiting.feed(QByteArrayView(largest).first(std::max<qsizetype>(cut, 1)), ignore),
                 agwpe::FrameAssembler::Result::Ok);
        QCOMPARE(waiting.feed(largest.sliced(std::max<qsizetype>(cut, 1)) + QByteArray(1000, 'd'), ignore),
                 agwpe::FrameAssembler::Result::Ok);
        QVERIFY(waiting.pendingBytes() <= agwpe::HeaderSize + agwpe::MaxDataLength);
    }
    QVERIFY2(procStatusKiB("VmPeak") - peakBefore < 64 * 1024,
             qPrintable(QStringLiteral("VmPeak %1 -> %2 KiB").arg(peakBefore).arg(procStatusKiB("VmPeak"))));
}

void TestFaults::brokenSettingsFile_data()
{
    QTest::addColumn<std::optional<QByteArray>>("contents");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("top"); // -1: no stored position
    QTest::addColumn<bool>("keptAsPrefix"); // closing only appends the position

    const QString defaultHost = QStringLiteral("127.0.0.1");
    const QString defaultPort = QStringLiteral("8000");

    QByteArray garbage(64 * 1024, '\0');
    QRandomGenerator random(20240130);
    for (char &byte : garbage)
        byte = char(random.bounded(256));
    for (int i = 0; i < garbage.size(); i += 997)
        garbage[i] = '\0';

    QByteArray large;
    large.reserve(10 * 1024 * 1024 + 200);
    const QByteArray filler = "; " + QByteArray(98, 'x') + "\r\n";
    while (large.size() < 10 * 1024 * 1024)
        large += filler;
    large += "[MODEM1]\r\nModem1Host=127.0.0.9\r\nModem1Port=8009\r\n[PROGRAM]\r\nKorvaleVelmoraTop=77\r\n";

    QTest::newRow("missing") << std::optional<QByteArray>() << defaultHost << defaultPort << -1 << false;
    QTest::newRow("empty") << std::optional<QByteArray>(QByteArray()) << defaultHost << defaultPort << -1 << true;
    QTest::newRow("binary garbage") << std::optional<QByteArray>(garbage) << defaultHost << defaultPort << -1 << true;
    QTest::newRow("NUL bytes around the values")
            << std::optional<QByteArray>(bytes("\0\0\0\r\n[MODEM1]\r\nModem1Host=127.0.0.3\r\n\0\0\r\nModem1Port=8003\r\n"))
            << QStringLiteral("127.0.0.3") << QStringLiteral("8003") << -1 << true;
    QTest::newRow("10 MB") << std::optional<QByteArray>(large) << QStringLiteral("127.0.0.9")
                           << QStringLiteral("8009") << 77 << false;
    QTest::newRow("key repeated")
            << std::optional<QByteArray>("[MODEM1]\r\nModem1Host=127.0.0.5\r\nModem1Host=127.0.0.6\r\nModem1Port=8005\r\n"
                                         "Modem1Port=8006\r\n[PROGRAM]\r\nKorvaleVelmoraTop=30\r\nKorvaleVelmoraTop=99\r\n")
            << QStringLiteral("127.0.0.5") << QStringLiteral("8005") << 30 << false;
    QTest::newRow("section repeated")
            << std::optional<QByteArray>("[MODEM1]\r\nModem1Port=8007\r\n[MODEM1]\r\nModem1Host=127.0.0.7\r\n")
            << defaultHost << QStringLiteral("8007") << -1 << true;
    QTest::newRow("unterminated section line")
            << std::optional<QByteArray>("[MODEM1\r\nModem1Host=127.0.0.4\r\nModem1Port=8004\r\n")
            << QStringLiteral("127.0.0.4") << QStringLiteral("8004") << -1 << true;
    QTest::newRow("unterminated last line")
            << std::optional<QByteArray>("[MODEM1]\r\nModem1Port=8002") << defaultHost << QStringLiteral("8002") << -1 << true;
}

// Whatever settings.ini holds, the program starts with the values the file
// gives or the defaults, and closing stores the window's position.
void TestFaults::brokenSettingsFile()
{
    QFETCH(std::optional<QByteArray>, contents);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(int, top);
    QFETCH(bool, keptAsPrefix);

    const QString path = dir() + QStringLiteral("/settings.ini");
    if (contents)
        QVERIFY(writeFile(path, *contents));
    Program program(dir(), NoTicks);
    QCOMPARE(program.hostText(), host);
    QCOMPARE(program.portText(), port);
    if (top >= 0) {
        // A lone top edge is applied once the window system has placed the window.
        program.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
        QTRY_COMPARE(program.form->pos().y(), top);
    }

    program.form->move(33, 44);
    program.form->close();
    QVERIFY(program.reporter.errorsNow.isEmpty());
    const IniFile ini(path);
    QCOMPARE(ini.readInteger(u"PROGRAM", u"KorvaleVelmoraTop"), std::optional<qint32>(44));
    QCOMPARE(ini.readInteger(u"PROGRAM", u"KorvaleVelmoraLeft"), std::optional<qint32>(33));
    if (keptAsPrefix)
        QVERIFY(readAll(path).startsWith(*contents));
    // The endpoint reads back as it was shown.
    QCOMPARE(ini.readString(u"MODEM1", u"Modem1Host", QStringLiteral("127.0.0.1")), host);
    QCOMPARE(ini.readString(u"MODEM1", u"Modem1Port", QStringLiteral("8000")), port);
}

// Reports of every kind arrive faster than anyone closes boxes: a flapping
// engine, endpoint texts that change under the timer, impossible lengths and
// a log that fails on every read. One box is open at a time and the queue
// behind it stays short.
void TestFaults::errorBoxesNeverPileUp()
{
    // The log fails on every write: its file's name is taken by a folder.
    QVERIFY(QDir(dir()).mkpath(QStringLiteral("log/2024-01-30T18-05-09UTC.log")));

    // Connections go away at once, or after a frame and an impossible
    // length, or after a frame.
    ScriptedEngine engine(
            [](int connection, QTcpSocket *client) {
                QByteArray claim = rawFrame(QByteArray()).first(agwpe::HeaderSize);
                qToLittleEndian<quint32>(0xFFFFFFFF, claim.data() + agwpe::DataLengthOffset);
                client->write(numberedFrame(connection, 0) + (connection % 3 == 1 ? claim : QByteArray()));
                client->disconnectFromHost();
            },
            [](int connection, QTcpSocket *client) {
                if (connection % 3 == 0)
                    client->abort();
            });

    MessageBoxReporter boxes;
    Program program(dir(), 5ms, &boxes);
    program.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));

    // Turn after turn the endpoint changes: the engine, a port text that is
    // no number (a new one each time, so no two reports are alike), no host.
    int turn = 0;
    bool engineOnly = false;
    QTimer endpoints;
    connect(&endpoints, &QTimer::timeout, this, [&] {
        switch (engineOnly ? 0 : turn++ % 3) {
        case 0: program.useEngine(engine.port()); break;
        case 1: program.setEndpoint(QStringLiteral("127.0.0.1"), QStringLiteral("port%1").arg(turn)); break;
        case 2: program.setEndpoint(QString(), QStringLiteral("8000")); break;
        }
    });
    endpoints.start(4ms);

    // The operator closes a box now and then, far slower than they come.
    QStringList shown;
    QTimer operatorHand;
    connect(&operatorHand, &QTimer::timeout, this, [&] {
        if (QMessageBox *box = boxes.openBox()) {
            shown << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    operatorHand.start(50ms);

    int mostVisible = 0;
    std::size_t mostWaiting = 0;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        int visible = 0;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *widget : windows)
            visible += qobject_cast<QMessageBox *>(widget) && widget->isVisible();
        mostVisible = std::max(mostVisible, visible);
        mostWaiting = std::max(mostWaiting, boxes.waiting());
    });
    watcher.start(1ms);

    const auto wasShown = [&](const QString &text) { return shown.contains(text); };
    const QString oversized = QStringLiteral(
            "Engine frame with a data length of 4294967295 bytes exceeds the limit of 65536 bytes; connection closed.");

    // Everything at once, until the queue has filled up.
    QTRY_VERIFY2_WITH_TIMEOUT(mostWaiting >= MessageBoxReporter::MaxWaiting && shown.size() >= 10,
                              qPrintable(QStringLiteral("%1 waiting at most, %2 shown: %3").arg(mostWaiting).arg(shown.size()).arg(shown.join(u'|'))),
                              Patience);
    static const QRegularExpression badPort(QStringLiteral("^'port\\d+' is not a valid integer value\\.$"));
    QVERIFY(!shown.filter(badPort).isEmpty());
    QVERIFY(wasShown(QStringLiteral("No address specified.")));
    // Then only the engine, so that its reports find room in the queue.
    engineOnly = true;
    QTRY_VERIFY_WITH_TIMEOUT(wasShown(QStringLiteral("error log occured")) && wasShown(oversized), Patience);
    endpoints.stop();
    operatorHand.stop();
    watcher.stop();

    QCOMPARE(mostVisible, 1);
    QCOMPARE(mostWaiting, MessageBoxReporter::MaxWaiting); // full, and never fuller
    QVERIFY(engine.connections() >= 3);
    QVERIFY(program.packets() > 0); // packets went on being counted under the boxes
}

// A million frames through the whole program, as fast as an engine can
// hand them over: all counted, the newest shown last, the log complete,
// and memory bounded.
void TestFaults::millionFramesInBoundedMemory()
{
    if (procStatusKiB("VmRSS") < 0)
        QSKIP("needs /proc/self/status");

    // A thousand frames of the sizes real traffic has, sent over and over.
    QList<QByteArray> round;
    QByteArray roundBytes;
    for (int i = 0; i < 1000; ++i) {
        QByteArray payload(16 + (i * 53) % 100, '\0');
        for (qsizetype b = 0; b < payload.size(); ++b)
            payload[b] = char((i * 7 + b) & 0xFF);
        round << rawFrame(payload);
        roundBytes += round.last();
    }
    const qint64 rounds = FloodFrames / round.size();
    const qint64 stampSize = qint64(sizeof("2024-01-30T18:05:09UTC\r\n") - 1);
    qint64 payloadBytes = 0;
    qint64 logBytes = 0;
    for (const QByteArray &frame : std::as_const(round)) {
        payloadBytes += rounds * (frame.size() - 37);
        logBytes += rounds * (stampSize + 2 * (frame.size() - 37) + 2);
    }

    // The engine hands ten rounds to its socket in one write, and the next
    // ten once those have gone out: the program takes reads as large as it
    // allows itself.
    constexpr qint64 RoundsPerWrite = 10;
    static_assert(FloodFrames % (1000 * RoundsPerWrite) == 0, "whole writes only");
    const QByteArray block = roundBytes.repeated(RoundsPerWrite);
    qint64 roundsSent = 0;
    ScriptedEngine engine([&](int, QTcpSocket *client) {
        const auto pump = [&, client] {
            while (roundsSent < rounds && client->bytesToWrite() == 0) {
                client->write(block);
                roundsSent += RoundsPerWrite;
            }
        };
        connect(client, &QTcpSocket::bytesWritten, client, pump);
        pump();
    });

    Program program(dir(), NoTicks);
    program.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(program.form.get()));
    program.useEngine(engine.port());

#if defined(__GLIBC__)
    malloc_trim(0); // what earlier tests freed is not this test's
#endif
    const qint64 rssAtStart = procStatusKiB("VmRSS");
    qint64 rssPeak = rssAtStart;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { rssPeak = std::max(rssPeak, procStatusKiB("VmRSS")); });
    sampler.start(20ms);

    QElapsedTimer wall;
    wall.start();
    // The program's own kind of event loop: QTRY_* would sleep between turns.
    QEventLoop loop;
    connect(&program.form->packetMonitor(), &PacketMonitor::countersChanged, &loop,
            [&](qint64 packets) {
                if (packets >= FloodFrames)
                    loop.quit();
            });
    connect(&program.form->engineLink(), &EngineLink::statusChanged, &loop, [&](EngineLink::Status status) {
        if (status == EngineLink::Status::NotConnected)
            loop.quit(); // never happens while the program keeps up
    });
    QTimer::singleShot(10min, &loop, &QEventLoop::quit);
    program.form->TimerModemConnectTimer();
    loop.exec();
    const qint64 elapsed = wall.elapsed();
    sampler.stop();
    QCOMPARE(program.form->packetMonitor().packetCount(), FloodFrames);
    QVERIFY(spinUntil([&] { return program.packets() == FloodFrames; }));
    const qint64 rssAfter = procStatusKiB("VmRSS");
    qInfo("%lld frames in %lld ms; VmRSS at start %lld KiB, peak %lld KiB, after %lld KiB",
          FloodFrames, elapsed, rssAtStart, rssPeak, rssAfter);

    QCOMPARE(program.bytes(), payloadBytes);
    const QString monitor = program.monitorText();
    QVERIFY(monitor.endsWith(monitorBlock(round.last())));
    QVERIFY(monitor.count(QLatin1String("UTC>Packet: ")) <= MonitorView::HistoryPackets);
    QCOMPARE(QFileInfo(program.form->packetLog().fileName()).size(), logBytes);
    const QByteArray lastRecord = "2024-01-30T18:05:09UTC\r\n" + hexOf(round.last()) + "\r\n";
    QCOMPARE(tailOf(program.form->packetLog().fileName(), lastRecord.size() + 2), "\r\n" + lastRecord);
    QCOMPARE(program.status(), QStringLiteral("connected"));
    QVERIFY(program.reporter.errors.isEmpty() && program.reporter.messages.isEmpty());

    // Measured: 34 MB with the window shown, 43 to 45 MB at the peak and
    // after. The bound leaves more than half as much again for other
    // machines and libraries, and stops anything that keeps even 30 bytes
    // per frame.
    constexpr qint64 RssBoundKiB = 72 * 1024;
    if (!ResidentMemoryMeansSomething)
        QSKIP("resident memory is not measured under AddressSanitizer");
    QVERIFY2(rssPeak < RssBoundKiB, qPrintable(QStringLiteral("peak VmRSS %1 KiB").arg(rssPeak)));
    QVERIFY2(rssAfter < RssBoundKiB, qPrintable(QStringLiteral("VmRSS after %1 KiB").arg(rssAfter)));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
