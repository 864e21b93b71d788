// The engine simulator sending recorded traffic: a log's or a capture's
// frames on their own ports, as fast as asked or at their recorded pace.

#include "agwframe.h"
#include "ax25.h"
#include "capturesupport.h"
#include "enginesimulator.h"
#include "platformsupport.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvale;
using namespace korvale::enginesim;
using namespace korvale::test;

namespace {

constexpr int Timeout = 20000;

struct Received
{
    agwpe::Header header;
    QByteArray data;
    qint64 atMs = 0;
};

// Connects, asks for raw frames and collects count of them with the time each arrived.
QList<Received> receive(quint16 port, int count)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(Timeout))
        return {};
    agwpe::Header k;
    k.kind = 'k';
    socket.write(agwpe::encodeFrame(k, {}));
    QElapsedTimer clock;
    clock.start();
    QByteArray stream;
    QList<Received> frames;
    while (frames.size() < count && clock.elapsed() < Timeout) {
        if (!socket.bytesAvailable())
            QTest::qWait(1);
        stream += socket.readAll();
        while (const auto header = agwpe::decodeHeader(stream)) {
            const qsizetype size = agwpe::HeaderSize + qsizetype(header->dataLength);
            if (stream.size() < size)
                break;
            frames.append({*header, stream.mid(agwpe::HeaderSize, header->dataLength), clock.elapsed()});
            stream.remove(0, size);
        }
    }
    return frames;
}

} // namespace

class TestEngineSimReplay : public QObject
{
    Q_OBJECT

private slots:
    void recordedFramesOnTheirPorts();
    void recordedPace();
    void fileToldByContent_data();
    void fileToldByContent();
    void fileFromFifo();
    void endlessFileIsRefused();
};

void TestEngineSimReplay::recordedFramesOnTheirPorts()
{
    const QByteArray f1 = ax25::encodeMonitorLine("N0CALL-7>APRS:one");
    const QByteArray broken = QByteArray::fromHex("0102");
    SimulatorOptions options;
    options.port = 0;
    options.rate = 0;
    options.loop = false;
    options.recorded = {{f1, 2, 0}, {broken, 5, 1}};
    EngineSimulator simulator(options);
    QVERIFY(simulator.listen());
    const QList<Received> frames = receive(simulator.serverPort(), 2);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].header.port, 2);
    QCOMPARE(frames[0].header.kind, 'K');
    QCOMPARE(frames[0].header.callFrom, QByteArray("N0CALL-7"));
    QCOMPARE(frames[0].header.callTo, QByteArray("APRS"));
    QCOMPARE(frames[0].data, QByteArray(1, '\0') + f1);
    // A frame too short for addresses is still sent as it was received.
    QCOMPARE(frames[1].header.port, 5);
    QCOMPARE(frames[1].header.callFrom, QByteArray());
    QCOMPARE(frames[1].data, QByteArray(1, '\0') + broken);
}

void TestEngineSimReplay::recordedPace()
{
    const QByteArray f = ax25::encodeMonitorLine("K1ABC>CQ:hi");
    SimulatorOptions options;
    options.port = 0;
    options.rate = 1000; // not used at the recorded pace
    options.recordedPace = true;
    options.recorded = {{f, 0, 1'000'000}, {f, 0, 1'400'000}, {f, 0, 1'400'000}, {f, 0, 1'800'000}};
    EngineSimulator simulator(options);
    QVERIFY(simulator.listen());
    const QList<Received> frames = receive(simulator.serverPort(), 5);
    QCOMPARE(frames.size(), 5);
    const qint64 t0 = frames[0].atMs;
    QVERIFY2(frames[1].atMs - t0 >= 390 && frames[1].atMs - t0 < 700, QByteArray::number(frames[1].atMs - t0));
    QVERIFY(frames[2].atMs - frames[1].atMs < 100);
    QVERIFY2(frames[3].atMs - t0 >= 790, QByteArray::number(frames[3].atMs - t0));
    // The loop starts again a second after the last frame.
    QVERIFY2(frames[4].atMs - frames[3].atMs >= 990, QByteArray::number(frames[4].atMs - frames[3].atMs));
}

void TestEngineSimReplay::fileToldByContent_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("port");
    const QByteArray f = ax25::encodeMonitorLine("K1ABC>CQ:hi");
    QTest::newRow("log") << QByteArray("2024-01-30T18:05:09UTC\r\n") + f.toHex().toUpper() + "\r\n" << 0;
    QTest::newRow("pcap") << pcapHeader(202) + pcapRecord(1, 0, QByteArray(1, '\x30') + f) << 3;
    QTest::newRow("pcapng") << pcapngFile(202, {{1, QByteArray(1, '\x10') + f}}) << 1;
    QTest::newRow("monitor lines") << QByteArray("# traffic\nK1ABC>CQ:hi\n") << 0;
}

// The executable reads the file given with --file as what its content is.
void TestEngineSimReplay::fileToldByContent()
{
    QFETCH(QByteArray, content);
    QFETCH(int, port);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("traffic.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();

    QProcess sim;
    sim.start(QStringLiteral(KORVALE_ENGINE_SIM), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--file"),
                                                   file, QStringLiteral("--no-loop"), QStringLiteral("--quiet")});
    QVERIFY(sim.waitForStarted());
    QVERIFY(sim.waitForReadyRead(Timeout));
    const QByteArray line = sim.readLine();
    const quint16 simPort = line.mid(line.lastIndexOf(':') + 1).trimmed().toUShort();
    QVERIFY2(simPort != 0, line.constData());
    const QList<Received> frames = receive(simPort, 1);
    terminateProcess(sim);
    sim.waitForFinished();
    QCOMPARE(frames.size(), 1);
    QCOMPARE(int(frames[0].header.port), port);
    QCOMPARE(frames[0].data.mid(1), ax25::encodeMonitorLine("K1ABC>CQ:hi"));
}

// A FIFO is read as a stream: opened once, read to its writer's end.
void TestEngineSimReplay::fileFromFifo()
{
    KORVALE_SKIP_ON_WINDOWS("FIFOs");
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("traffic.fifo"));
    QVERIFY(makeFifo(fifo));
    QProcess sim;
    sim.start(QStringLiteral(KORVALE_ENGINE_SIM), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--file"),
                                                   fifo, QStringLiteral("--no-loop"), QStringLiteral("--quiet")});
    const int fd = openFifoWriter(fifo);
    QVERIFY(fd >= 0);
    const QByteArray f = ax25::encodeMonitorLine("K1ABC>CQ:hi");
    QVERIFY(writeAll(fd, QByteArray("2024-01-30T18:05:09UTC\r\n") + f.toHex().toUpper() + "\r\n"));
    ::close(fd);
    const bool listening = sim.waitForReadyRead(Timeout);
    const QByteArray line = sim.readLine();
    const quint16 simPort = line.mid(line.lastIndexOf(':') + 1).trimmed().toUShort();
    const QList<Received> frames = simPort ? receive(simPort, 1) : QList<Received>();
    sim.kill();
    sim.waitForFinished();
    QVERIFY2(listening && simPort != 0, "the simulator waits for a FIFO it had read already");
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].data.mid(1), f);
}

// A file that never ends is not read without limit.
void TestEngineSimReplay::endlessFileIsRefused()
{
    QProcess sim;
    sim.start(QStringLiteral(KORVALE_ENGINE_SIM), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--file"),
                                                   QStringLiteral("/dev/zero"), QStringLiteral("--quiet")});
    const bool finished = sim.waitForFinished(Timeout);
    if (!finished) {
        sim.kill();
        sim.waitForFinished();
    }
    QVERIFY(finished);
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 2);
    QCOMPARE(sim.readAllStandardError(),
             QByteArray("korvale-engine-sim: /dev/zero: more than 16 MiB of monitor lines; not read\n"));
}

QTEST_GUILESS_MAIN(TestEngineSimReplay)

#include "tst_enginesim_replay.moc"
