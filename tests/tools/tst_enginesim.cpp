// The engine simulator run in this process, watched through plain sockets:
// what it sends, when, and how it cuts and breaks the stream on request.

#include "agwframe.h"
#include "aprs.h"
#include "ax25.h"
#include "enginesimulator.h"
#include "platformsupport.h"
#include "sampletraffic.h"
#include "version.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

using namespace korvale;
using namespace korvale::enginesim;
using namespace korvale::test;
using namespace std::chrono_literals;

namespace {

constexpr int Timeout = 20000;
constexpr qsizetype HeaderSize = qsizetype(agwpe::HeaderSize);

SimulatorOptions localOptions()
{
    SimulatorOptions options;
    options.host = QHostAddress(QHostAddress::LocalHost);
    options.port = 0;
    return options;
}

QByteArray request(char kind, const QByteArray &data = {})
{
    agwpe::Header header;
    header.kind = kind;
    return agwpe::encodeFrame(header, data);
}

// The first count frames a looping simulator sends, back to back.
QByteArray loopedStream(const QList<QByteArray> &frames, qsizetype count)
{
    QByteArray stream;
    for (qsizetype i = 0; i < count; ++i)
        stream += frames.at(i % frames.size());
    return stream;
}

// Whole frames in stream; a partial frame at the end is left out.
QList<QByteArray> wholeFrames(QByteArrayView stream)
{
    QList<QByteArray> frames;
    while (const auto header = agwpe::decodeHeader(stream)) {
        const qsizetype size = HeaderSize + qsizetype(header->dataLength);
        if (stream.size() < size)
            break;
        frames.append(stream.first(size).toByteArray());
        stream = stream.sliced(size);
    }
    return frames;
}

// A client that keeps every byte it receives and counts its reads.
struct Client
{
    explicit Client(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            received += socket.readAll();
            ++reads;
        });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    QTcpSocket socket;
    QByteArray received;
    int reads = 0;
};

} // namespace

class TestEngineSim : public QObject
{
    Q_OBJECT

private slots:
    void sampleTrafficIsVariedAndValid();
    void sampleTrafficHasEveryAprsKind();
    void distinctStationsAreValidCalls();
    void moversDriveRoundCircles();
    void rawFrameMatchesDirewolf();
    void versionFrameLayout();
    void sendsNothingBeforeRegistration();
    void sendsWellFormedFramesAfterRegistration();
    void secondRegistrationStopsFrames();
    void reassemblesRequests();
    void dropsClientWithHugeRequest();
    void writesExactStream_data();
    void writesExactStream();
    void splitPiecesArriveSeparately();
    void pacesFramesAtRate();
    void sendsTrafficOnceWithoutLoop();
    void closesMidFrame_data();
    void closesMidFrame();
    void sendsOversizedHeader_data();
    void sendsOversizedHeader();
    void servesTwoClients();
    void slowReaderGetsBackpressure();
    void executablePrintsPortAndExitsAfterCount();
    void executableReportsBadLineOfFile();
    void executablePrintsVersion();
    void executableEndsCleanlyOnSignal_data();
    void printsEndpointOfSettings_data();
    void printsEndpointOfSettings();
    void executableEndsCleanlyOnSignal();

private:
    std::unique_ptr<EngineSimulator> start(SimulatorOptions options);
};

std::unique_ptr<EngineSimulator> TestEngineSim::start(SimulatorOptions options)
{
    auto simulator = std::make_unique<EngineSimulator>(std::move(options));
    if (!simulator->listen())
        qWarning() << "cannot listen:" << simulator->errorString();
    return simulator;
}

void TestEngineSim::sampleTrafficIsVariedAndValid()
{
    const QList<QByteArray> lines = sampleTrafficLines();
    QVERIFY(lines.size() >= 20 && lines.size() <= 40);
    bool emptyInfo = false, longInfo = false, highByte = false, eightHops = false, repeated = false;
    for (const QByteArray &line : lines) {
        QString error;
        const auto frame = ax25::parseMonitorLine(line, &error);
        QVERIFY2(frame, qPrintable(QString::fromLatin1(line) + QStringLiteral(": ") + error));
        emptyInfo |= frame->info.isEmpty();
        longInfo |= frame->info.size() >= 200;
        highByte |= std::any_of(frame->info.begin(), frame->info.end(), [](char c) { return quint8(c) >= 0x80; });
        eightHops |= frame->digipeaters.size() == ax25::MaxDigipeaters;
        for (const ax25::Address &digipeater : frame->digipeaters)
            repeated |= digipeater.repeated;
    }
    QVERIFY(emptyInfo && longInfo && highByte && eightHops && repeated);
    QCOMPARE(sampleTraffic().size(), lines.size());
}

// --movers: each mover's positions decode, lie on its circle (4 + 3k km
// round 49N 72.1W, to the 0.01' the air carries) and step on along it; the
// sample's own frames stay in their order between them.
void TestEngineSim::moversDriveRoundCircles()
{
    const QList<QByteArray> lines = moverLines(3);
    QCOMPARE(lines.size(), 60 * 3);
    QHash<QByteArray, QList<QPair<double, double>>> tracks;
    for (const QByteArray &line : lines) {
        QString error;
        const auto frame = ax25::parseMonitorLine(line, &error);
        QVERIFY2(frame, qPrintable(error));
        const aprs::Packet packet = aprs::decode(frame->destination.call, frame->info);
        QVERIFY2(packet.hasPosition() && packet.error == aprs::Error::None && packet.courseDeg && packet.speedKmh,
                 line.constData());
        tracks[frame->source.call + '-' + QByteArray::number(frame->source.ssid)] += {*packet.latitude, *packet.longitude};
    }
    QCOMPARE(tracks.keys().size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const auto &track = tracks.value("KM0VE-" + QByteArray::number(k));
        QCOMPARE(track.size(), 60);
        for (qsizetype i = 0; i < track.size(); ++i) {
            const double dLatKm = (track[i].first - 49.0) * 111.195;
            const double dLonKm = (track[i].second + 72.1) * 111.195 * std::cos(49.0 * M_PI / 180);
            QVERIFY(std::abs(std::hypot(dLatKm, dLonKm) - (4 + 3 * k)) < 0.1);
            QVERIFY(track[i] != track[(i + 1) % track.size()]);
        }
    }
    const QList<ax25::UiFrame> sample = sampleTraffic();
    const QList<ax25::UiFrame> mixed = withMovers(sample, 2);
    QCOMPARE(mixed.size(), 60 + 60 * 2);
    QList<ax25::UiFrame> own;
    for (const ax25::UiFrame &frame : mixed) {
        if (frame.source.call != "KM0VE")
            own += frame;
    }
    QCOMPARE(own.mid(0, sample.size()), sample);
    QCOMPARE(withMovers(sample, 0), sample);
}

// The screenshots and ./run show APRS of every kind from the sample: each
// decodes without error, and the stations that move send points that differ.
void TestEngineSim::sampleTrafficHasEveryAprsKind()
{
    QSet<QString> kinds;
    QHash<QByteArray, QSet<QPair<double, double>>> positions; // by station or object
    for (const ax25::UiFrame &frame : sampleTraffic()) {
        const QByteArray bytes = ax25::encode(frame);
        const aprs::Packet p = aprs::decode(ax25::decode(bytes));
        if (p.type == aprs::Type::None)
            continue;
        QVERIFY2(p.error == aprs::Error::None,
                 qPrintable(QString::fromLatin1(frame.info) + QStringLiteral(": ") + aprs::errorText(p.error)));
        kinds << QString(aprs::typeName(p.type)) + u'/' + aprs::formatName(p.format);
        if (p.type == aprs::Type::Object)
            kinds << (p.alive ? QStringLiteral("alive") : QStringLiteral("killed"));
        if (p.type == aprs::Type::Message)
            kinds << (p.message.ack.isEmpty() ? p.message.id.isEmpty() ? QStringLiteral("message")
                                                                         : QStringLiteral("message with id")
                                              : QStringLiteral("ack"));
        if (p.message.kind == aprs::MessageKind::Bulletin)
            kinds << QStringLiteral("bulletin");
        if (p.hasPosition()) {
            const QByteArray who = p.name.isEmpty() ? frame.source.text() : p.name.toByteArray();
            positions[who].insert({*p.latitude, *p.longitude});
        }
    }
    const QStringList expected{"position/uncompressed", "position/compressed", "position/mic-e", "position/nmea",
                               "object/uncompressed", "alive", "killed", "item/uncompressed", "message with id",
                               "ack", "bulletin", "status/", "weather/", "weather/uncompressed", "telemetry/",
                               "third-party/", "capabilities/", "query/"};
    for (const QString &kind : expected)
        QVERIFY2(kinds.contains(kind), qPrintable(kind));
    for (const QByteArray &mover : {QByteArray("N1DEF"), QByteArray("KB1XYZ-9"), QByteArray("N7QRS-9"),
                                    QByteArray("LEADER")})
        QVERIFY2(positions.value(mover).size() >= 2, mover.constData());
}

void TestEngineSim::distinctStationsAreValidCalls()
{
    QCOMPARE(syntheticStation(0).text(), QByteArray("S0000"));
    QCOMPARE(syntheticStation(17).text(), QByteArray("S0001-1"));
    QCOMPARE(syntheticStation(16LL * 36 * 36 * 36 * 36 - 1).text(), QByteArray("SZZZZ-15"));

    const QList<ax25::UiFrame> traffic = sampleTraffic();
    constexpr qint64 Stations = 20'000;
    const QList<ax25::UiFrame> frames = withDistinctSources(traffic, Stations);
    QCOMPARE(frames.size(), Stations);
    QSet<QByteArray> sources;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const ax25::UiFrame &frame = frames[i];
        sources.insert(frame.source.text());
        // Only the source changes, and the frame still decodes clean.
        ax25::UiFrame expected = traffic[i % traffic.size()];
        expected.source = frame.source;
        QCOMPARE(frame, expected);
        const ax25::DecodedFrame decoded = ax25::decode(ax25::encode(frame));
        QVERIFY2(!(decoded.flags & ~ax25::Flags(ax25::Flag::NulInInfo)), frame.source.text().constData());
    }
    QCOMPARE(sources.size(), Stations);

    // Fewer stations than frames: the traffic keeps its length and the
    // calls repeat.
    const QList<ax25::UiFrame> few = withDistinctSources(traffic, 3);
    QCOMPARE(few.size(), traffic.size());
    QCOMPARE(few[3].source, syntheticStation(0));
    QVERIFY(withDistinctSources({}, 10).isEmpty());
}

void TestEngineSim::rawFrameMatchesDirewolf()
{
    // Captured from direwolf 1.6's AGWPE port after it decoded this packet.
    const auto frame = ax25::parseMonitorLine("N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello");
    QVERIFY(frame);
    const QByteArray expected = QByteArray::fromHex(
        "00000000 4b000000 4e3043414c4c2d370000 41505253000000000000 38000000 00000000"
        "00 82a0a4a64040e0 9c6086829898ee ae92888a6240e2 ae92888a6440e3 03f0"
        "21343930332e35304e2f30373230312e3735572d68656c6c6f");
    QCOMPARE(rawFrame(*frame).toHex(' '), expected.toHex(' '));
}

void TestEngineSim::versionFrameLayout()
{
    const QByteArray frame = versionFrame();
    const auto header = agwpe::decodeHeader(frame);
    QVERIFY(header);
    QCOMPARE(header->kind, 'R');
    QCOMPARE(header->dataLength, 8u);
    QCOMPARE(frame.size(), HeaderSize + 8);
    QCOMPARE(qFromLittleEndian<quint32>(frame.constData() + 36), 2005u);
    QCOMPARE(qFromLittleEndian<quint32>(frame.constData() + 40), 127u);
}

void TestEngineSim::sendsNothingBeforeRegistration()
{
    SimulatorOptions options = localOptions();
    options.rate = 0;
    const auto simulator = start(options);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    // Requests other than 'k' and 'R' are ignored, data parts included.
    client.socket.write(request('G'));
    client.socket.write(request('X', "N0CALL"));
    client.socket.write(request('m'));
    client.socket.write(request('R'));
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), versionFrame().size(), Timeout);
    // A flooding simulator would have sent plenty by now.
    QTest::qWait(300);
    QCOMPARE(client.received, versionFrame());
}

void TestEngineSim::sendsWellFormedFramesAfterRegistration()
{
    SimulatorOptions options = localOptions();
    options.rate = 0;
    options.count = 50; // more than the sample: the traffic starts again
    const auto simulator = start(options);
    const QList<ax25::UiFrame> traffic = sampleTraffic();
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(wholeFrames(client.received).size(), 50, Timeout);
    const QList<QByteArray> frames = wholeFrames(client.received);
    for (int i = 0; i < frames.size(); ++i) {
        const ax25::UiFrame &sent = traffic.at(i % traffic.size());
        const auto header = agwpe::decodeHeader(frames[i]);
        QCOMPARE(header->kind, 'K');
        QCOMPARE(header->port, quint8(0));
        QCOMPARE(header->callFrom, sent.source.text());
        QCOMPARE(header->callTo, sent.destination.text());
        const QByteArray data = frames[i].sliced(HeaderSize);
        QCOMPARE(data.at(0), '\0');
        QCOMPARE(data.sliced(1), ax25::encode(sent));
    }
    QCOMPARE(client.received, loopedStream(simulator->rawFrames(), 50));
}

void TestEngineSim::secondRegistrationStopsFrames()
{
    SimulatorOptions options = localOptions();
    options.rate = 50;
    const auto simulator = start(options);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    QTRY_VERIFY_WITH_TIMEOUT(wholeFrames(client.received).size() >= 3, Timeout);

    // The answer to 'R' comes after the second 'k' has been handled.
    client.socket.write(request('k'));
    client.socket.write(request('R'));
    QTRY_VERIFY_WITH_TIMEOUT(client.received.endsWith(versionFrame()), Timeout);
    const QByteArray stopped = client.received;
    QTest::qWait(500); // 25 frames at this rate
    QCOMPARE(client.received, stopped);
    const QList<QByteArray> frames = wholeFrames(stopped);
    QCOMPARE(frames.last(), versionFrame());
    QCOMPARE(QByteArray(stopped).chopped(versionFrame().size()), loopedStream(simulator->rawFrames(), frames.size() - 1));

    // A third 'k' turns them on again, carrying on where they stopped.
    client.socket.write(request('k'));
    QTRY_VERIFY_WITH_TIMEOUT(wholeFrames(client.received).size() > frames.size(), Timeout);
    QCOMPARE(wholeFrames(client.received).at(frames.size()), simulator->rawFrames().at(frames.size() - 1));
}

void TestEngineSim::reassemblesRequests()
{
    const auto simulator = start(localOptions());
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    // 'X' with data, then 'R', cut in awkward places across writes.
    const QByteArray bytes = request('X', "N0CALL-7") + request('R');
    qsizetype from = 0;
    for (const qsizetype cut : {5, 30, 36, 40, 50}) {
        client.socket.write(bytes.sliced(from, cut - from));
        QVERIFY(client.socket.waitForBytesWritten(Timeout));
        QTest::qWait(20);
        from = cut;
    }
    client.socket.write(bytes.sliced(50));
    QTRY_COMPARE_WITH_TIMEOUT(client.received, versionFrame(), Timeout);
}

void TestEngineSim::dropsClientWithHugeRequest()
{
    const auto simulator = start(localOptions());
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    QByteArray header = request('V');
    agwpe::setDataLength(header.data(), 1'000'000);
    client.socket.write(header);
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState, Timeout);
}

void TestEngineSim::writesExactStream_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("perWrite");
    QTest::addColumn<QList<qsizetype>>("splitAt");
    QTest::addColumn<int>("count");

    QTest::newRow("flood") << 0 << 1 << QList<qsizetype>{} << 3000;
    QTest::newRow("paced, one per write") << 200 << 1 << QList<qsizetype>{} << 10;
    QTest::newRow("paced, three per write") << 200 << 3 << QList<qsizetype>{} << 10;
    QTest::newRow("split in the header") << 0 << 1 << QList<qsizetype>{10} << 6;
    QTest::newRow("split after the header") << 0 << 1 << QList<qsizetype>{36} << 6;
    QTest::newRow("split everywhere, two per write") << 0 << 2 << QList<qsizetype>{40, 1, 36, 20, 1000} << 7;
    QTest::newRow("paced and split") << 100 << 2 << QList<qsizetype>{3, 37} << 5;
}

void TestEngineSim::writesExactStream()
{
    QFETCH(int, rate);
    QFETCH(int, perWrite);
    QFETCH(QList<qsizetype>, splitAt);
    QFETCH(int, count);

    SimulatorOptions options = localOptions();
    options.rate = rate;
    options.perWrite = perWrite;
    options.splitAt = splitAt;
    options.splitDelay = 1ms;
    options.count = count;
    const auto simulator = start(options);
    QSignalSpy done(simulator.get(), &EngineSimulator::clientDone);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Timeout);
    QCOMPARE(done.first().at(1).toLongLong(), qint64(count));
    const QByteArray expected = loopedStream(simulator->rawFrames(), count);
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), expected.size(), Timeout);
    QCOMPARE(client.received, expected);
}

void TestEngineSim::splitPiecesArriveSeparately()
{
    SimulatorOptions options = localOptions();
    options.rate = 0;
    options.splitAt = {36};
    options.splitDelay = 50ms;
    options.count = 3;
    const auto simulator = start(options);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    const QByteArray expected = loopedStream(simulator->rawFrames(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(client.received, expected, Timeout);
    // Six pieces with pauses between them: they cannot all come as one.
    QVERIFY2(client.reads >= 2, qPrintable(QString::number(client.reads)));
}

void TestEngineSim::pacesFramesAtRate()
{
    SimulatorOptions options = localOptions();
    options.rate = 10;
    options.count = 4;
    const auto simulator = start(options);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    QElapsedTimer clock;
    clock.start();
    client.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(wholeFrames(client.received).size(), 4, Timeout);
    // The first frame goes at once, the fourth 0.3 s later: never sooner.
    QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
}

void TestEngineSim::sendsTrafficOnceWithoutLoop()
{
    SimulatorOptions options = localOptions();
    options.rate = 0;
    options.loop = false;
    const auto simulator = start(options);
    QSignalSpy done(simulator.get(), &EngineSimulator::clientDone);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Timeout);
    const QList<QByteArray> &frames = simulator->rawFrames();
    QCOMPARE(done.first().at(1).toLongLong(), frames.size());
    QTRY_COMPARE_WITH_TIMEOUT(client.received, loopedStream(frames, frames.size()), Timeout);
    // Done, but still connected, like an engine with nothing heard.
    QTest::qWait(200);
    QCOMPARE(client.received.size(), loopedStream(frames, frames.size()).size());
    QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
}

void TestEngineSim::closesMidFrame_data()
{
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("rate");

    QTest::newRow("at once") << 0 << 0;
    QTest::newRow("after 3, flooding") << 3 << 0;
    QTest::newRow("after 40, past the end of the traffic") << 40 << 0;
    QTest::newRow("after 2, paced") << 2 << 100;
}

void TestEngineSim::closesMidFrame()
{
    QFETCH(int, after);
    QFETCH(int, rate);

    SimulatorOptions options = localOptions();
    options.rate = rate;
    options.closeMidFrameAfter = after;
    const auto simulator = start(options);
    Client client(simulator->serverPort());
    QSignalSpy closed(&client.socket, &QTcpSocket::disconnected);
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, Timeout);
    client.received += client.socket.readAll();
    const QList<QByteArray> &frames = simulator->rawFrames();
    const QByteArray next = frames.at(after % frames.size());
    QCOMPARE(client.received, loopedStream(frames, after) + next.first(next.size() / 2));
}

void TestEngineSim::sendsOversizedHeader_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("thenClose");

    QTest::newRow("largest, then silent") << 0xFFFFFFFFu << 2 << false;
    QTest::newRow("70000, at once, then close") << 70000u << 0 << true;
}

void TestEngineSim::sendsOversizedHeader()
{
    QFETCH(quint32, length);
    QFETCH(int, after);
    QFETCH(bool, thenClose);

    SimulatorOptions options = localOptions();
    options.rate = 0;
    options.oversize = true;
    options.oversizeLength = length;
    options.oversizeAfter = after;
    options.oversizeThenClose = thenClose;
    const auto simulator = start(options);
    QSignalSpy done(simulator.get(), &EngineSimulator::clientDone);
    Client client(simulator->serverPort());
    QSignalSpy closed(&client.socket, &QTcpSocket::disconnected);
    QVERIFY(client.socket.waitForConnected(Timeout));

    client.socket.write(request('k'));
    const QByteArray whole = loopedStream(simulator->rawFrames(), after);
    QTRY_COMPARE_WITH_TIMEOUT(client.received.size(), whole.size() + HeaderSize, Timeout);
    QCOMPARE(client.received.first(whole.size()), whole);
    const auto header = agwpe::decodeHeader(client.received.sliced(whole.size()));
    QCOMPARE(header->kind, 'K');
    QCOMPARE(header->dataLength, length);
    QCOMPARE(client.received.sliced(whole.size()).first(agwpe::DataLengthOffset),
             simulator->rawFrames().at(after).first(agwpe::DataLengthOffset));

    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Timeout);
    if (thenClose) {
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, Timeout);
    } else {
        QTest::qWait(200);
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(client.received.size(), whole.size() + HeaderSize);
    }
}

void TestEngineSim::servesTwoClients()
{
    SimulatorOptions options = localOptions();
    options.rate = 0;
    options.count = 100;
    const auto simulator = start(options);
    QSignalSpy done(simulator.get(), &EngineSimulator::clientDone);
    QSignalSpy allDone(simulator.get(), &EngineSimulator::allClientsDone);
    Client first(simulator->serverPort());
    Client second(simulator->serverPort());
    QVERIFY(first.socket.waitForConnected(Timeout));
    QVERIFY(second.socket.waitForConnected(Timeout));

    first.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Timeout);
    // The second has not asked yet; it gets nothing until it does, and the
    // simulator is not through with it.
    QCOMPARE(allDone.size(), 0);
    QCOMPARE(second.received, QByteArray());

    second.socket.write(request('k'));
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, Timeout);
    QCOMPARE(allDone.size(), 1);
    const QByteArray expected = loopedStream(simulator->rawFrames(), 100);
    QTRY_COMPARE_WITH_TIMEOUT(first.received, expected, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(second.received, expected, Timeout);
}

void TestEngineSim::slowReaderGetsBackpressure()
{
    if (underWine())
        QSKIP("under Wine a flood over a local socket keeps this test's event loop from ever returning");
    SimulatorOptions options = localOptions();
    options.rate = 0; // and no count: without backpressure this never stops writing
    options.maxQueuedBytes = 256 * 1024;
    const auto simulator = start(options);
    Client client(simulator->serverPort());
    QVERIFY(client.socket.waitForConnected(Timeout));
    client.socket.setReadBufferSize(4096); // Qt stops taking bytes from the system beyond this

    client.socket.write(request('k'));
    QTRY_VERIFY_WITH_TIMEOUT(simulator->queuedBytes() > 0, Timeout);
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(50);
        // At most one flood chunk above the limit.
        QVERIFY2(simulator->queuedBytes() <= options.maxQueuedBytes + 64 * 1024,
                 qPrintable(QString::number(simulator->queuedBytes())));
    }

    // Reading again, the client finds the frames in order across many loops.
    client.socket.setReadBufferSize(0);
    QByteArray expected;
    while (expected.size() < 4 * 1024 * 1024)
        expected += loopedStream(simulator->rawFrames(), simulator->rawFrames().size());
    QTRY_VERIFY_WITH_TIMEOUT(client.received.size() >= expected.size(), Timeout);
    QCOMPARE(client.received.first(expected.size()), expected);
}

void TestEngineSim::executablePrintsPortAndExitsAfterCount()
{
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"),
                  {u"--port"_qs, u"0"_qs, u"--rate"_qs, u"0"_qs, u"--count"_qs, u"5"_qs, u"--exit-after-count"_qs,
                   u"--quiet"_qs});
    QVERIFY2(process.waitForStarted(Timeout), qPrintable(process.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), Timeout);
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    QVERIFY2(line.startsWith(u"listening on 127.0.0.1:"), qPrintable(line));
    const quint16 port = line.section(u':', -1).toUShort();
    QVERIFY(port != 0);

    Client client(port);
    QVERIFY(client.socket.waitForConnected(Timeout));
    client.socket.write(request('k'));
    // The simulator exits only once its frames have left, so all arrive.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, Timeout);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QList<QByteArray> sample;
    for (const ax25::UiFrame &frame : sampleTraffic())
        sample.append(rawFrame(frame));
    QTRY_COMPARE_WITH_TIMEOUT(client.received, loopedStream(sample, 5), Timeout);
}

void TestEngineSim::executableReportsBadLineOfFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"traffic.txt"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# test traffic\nN0CALL>APRS:fine\nN0CALL>APRS,WIDE1-1,,WIDE2-1:broken\n");
    file.close();

    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"),
                  {u"--port"_qs, u"0"_qs, u"--file"_qs, file.fileName()});
    QVERIFY(process.waitForFinished(Timeout));
    QCOMPARE(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains(u"line 3: bad call sign"), qPrintable(error));
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TestEngineSim::executablePrintsVersion()
{
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"), {u"--version"_qs});
    QVERIFY(process.waitForFinished(Timeout));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), u"korvale-engine-sim %1\n"_qs.arg(version::Full));
}

void TestEngineSim::executableEndsCleanlyOnSignal_data()
{
    addTerminationRows(true);
}

void TestEngineSim::executableEndsCleanlyOnSignal()
{
    QFETCH(int, termination);
    if (const QString why = whyUndeliverable(termination); !why.isEmpty())
        QSKIP(qPrintable(why));
    QProcess process;
    prepareForInterrupt(process);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"),
                  {u"--port"_qs, u"0"_qs, u"--rate"_qs, u"50"_qs, u"--quiet"_qs});
    QVERIFY2(process.waitForStarted(Timeout), qPrintable(process.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), Timeout);
    const quint16 port = QString::fromUtf8(process.readLine()).trimmed().section(u':', -1).toUShort();
    Client client(port);
    QVERIFY(client.socket.waitForConnected(Timeout));
    client.socket.write(request('k'));
    QTRY_VERIFY_WITH_TIMEOUT(!wholeFrames(client.received).isEmpty(), Timeout);

    // Ended through its event loop: a normal exit with code 0, not a death
    // by the signal, and the client sees the connection closed.
    QVERIFY(requestTermination(process, termination));
    QVERIFY(process.waitForFinished(Timeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(client.socket.state(), QAbstractSocket::UnconnectedState, Timeout);
}

void TestEngineSim::printsEndpointOfSettings_data()
{
    QTest::addColumn<QByteArray>("settings"); // a null array: no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error"); // a part of standard error

    QTest::newRow("no file") << QByteArray() << 0 << u"127.0.0.1 8000\n"_qs << QString();
    QTest::newRow("empty file") << QByteArray("") << 0 << u"127.0.0.1 8000\n"_qs << QString();
    QTest::newRow("as the program writes it")
            << QByteArray("[PROGRAM]\r\nKorvaleVelmoraTop=10\r\n[MODEM1]\r\nModem1Host=10.1.2.3\r\nModem1Port=8010\r\n")
            << 0 << u"10.1.2.3 8010\n"_qs << QString();
    QTest::newRow("names in any case, blanks, quotes")
            << QByteArray("[modem1]\nmodem1host = \"192.168.7.9\"\nMODEM1PORT=  8001 \n") << 0
            << u"192.168.7.9 8001\n"_qs << QString();
    QTest::newRow("other sections ignored")
            << QByteArray("[MODEM2]\nModem1Host=10.9.9.9\nModem1Port=9\n[MODEM1]\nModem1Port=8002\n") << 0
            << u"127.0.0.1 8002\n"_qs << QString();
    QTest::newRow("hexadecimal port as a number") << QByteArray("[MODEM1]\nModem1Port=$1F41\n") << 0
                                                  << u"127.0.0.1 8001\n"_qs << QString();
    QTest::newRow("host name kept") << QByteArray("[MODEM1]\nModem1Host=localhost\n") << 0
                                    << u"localhost 8000\n"_qs << QString();
    QTest::newRow("port not a number") << QByteArray("[MODEM1]\nModem1Port=80a\n") << 1 << QString()
                                       << u"'80a' is not a valid integer value"_qs;
    QTest::newRow("port out of range") << QByteArray("[MODEM1]\nModem1Port=65536\n") << 1 << QString()
                                       << u"Port 65536 is out of range 1..65535"_qs;
    QTest::newRow("empty port") << QByteArray("[MODEM1]\nModem1Port=\n") << 1 << QString()
                                << u"'' is not a valid integer value"_qs;
    QTest::newRow("empty host") << QByteArray("[MODEM1]\nModem1Host=\n") << 1 << QString()
                                << u"No address specified"_qs;
}

void TestEngineSim::printsEndpointOfSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"settings.ini"_qs);
    if (!settings.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/korvale-engine-sim"),
                  {u"--print-endpoint"_qs, path});
    QVERIFY(process.waitForFinished(Timeout));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString stderrText = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), output);
    if (error.isEmpty()) {
        QVERIFY2(stderrText.isEmpty(), qPrintable(stderrText));
    } else {
        // The message names the file and the keys, then the reason.
        const QString key = error.startsWith(u"No address") ? u"[MODEM1] Modem1Host: "_qs : u"[MODEM1] Modem1Port: "_qs;
        QVERIFY2(stderrText.contains(path) && stderrText.contains(key + error), qPrintable(stderrText));
    }
    QVERIFY(settings.isNull() || QFile::exists(path));
    QVERIFY(!settings.isNull() || !QFile::exists(path)); // only read, never written
}

QTEST_GUILESS_MAIN(TestEngineSim)

#include "tst_enginesim.moc"
