// Frame intake: every frame of a read is logged, then counted and shown.
#include "capturesink.h"
#include "frameintake.h"
#include "packetfilter.h"
#include "stationmodel.h"
#include "stationsink.h"
#include "hextext.h"
#include "packetlog.h"
#include "packetmonitor.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvale;
using korvale::test::FakeClock;
using korvale::test::rawFrame;


namespace {

// The record stamp of the fake clock's default reading.
const QByteArray Stamp = "2024-01-30T18:05:09UTC\r\n";

// A frame whose header claims `length` data bytes, followed by data.
QByteArray frameWithLength(quint32 length, const QByteArray &data)
{
    QByteArray frame(36, '\0');
    frame[4] = 'K';
    for (int i = 0; i < 4; ++i)
        frame[28 + i] = char((length >> (8 * i)) & 0xFF);
    return frame + data;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A log, a monitor and the intake between them, on a temporary folder.
struct Fixture
{
    explicit Fixture(const QString &baseDir)
    {
        openResult = log.open(baseDir + QStringLiteral("/log"));
        log.setWriteFailureHandler([this] { ++failed; });
        intake.addSink(log);
        intake.addSink(monitor);
    }

    void take(const QList<QByteArray> &frames)
    {
        EngineLink::FrameBatch batch;
        for (const QByteArray &frame : frames)
            batch.push_back(frame);
        intake.takeFrames(batch);
    }

    FakeClock clock;
    PacketLog log{clock};
    PacketLog::OpenResult openResult;
    PacketMonitor monitor{clock};
    FrameIntake intake{clock};
    // What the monitor was handed, read by read, copied while valid.
    std::vector<std::vector<Packet>> added;
    QMetaObject::Connection recordAdded = QObject::connect(
            &monitor, &PacketMonitor::packetsAdded, &monitor,
            [this](std::span<const Packet> packets) { added.emplace_back(packets.begin(), packets.end()); },
            Qt::DirectConnection);
    QSignalSpy counters{&monitor, &PacketMonitor::countersChanged};
    int failed = 0; // reads in which the log failed
};

const std::vector<Packet> &packetsOf(const std::vector<std::vector<Packet>> &reads, std::size_t read)
{
    return reads.at(read);
}

} // namespace

class TestFrameIntake : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void onePacketPerFrame_data();
    void onePacketPerFrame();
    void batchInOrder();
    void oneReadingPerRead();
    void packetsShareTheReadBlock();
    void keptPacketsOutliveTheRead();
    void logWrittenBeforeMonitorSees();
    void logFailureReportedOncePerRead();
    void portAndDecodedFrame();
    void engineFramesAreNotRadioFrames();
    void kissFramesWithTheirEngine();
    void linkFaultsFlagThePacket_data();
    void linkFaultsFlagThePacket();

    void payloadOfFrame_data();
    void payloadOfFrame();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFrameIntake::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFrameIntake::onePacketPerFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qsizetype>("printable");

    QTest::newRow("three bytes") << rawFrame(QByteArray("\x00\xAB\xFF", 3)) << QByteArray("00ABFF")
                                 << qint64(3) << qsizetype(2);
    QTest::newRow("port byte only") << rawFrame({}) << QByteArray() << qint64(0) << qsizetype(0);
    // No data at all: still a packet, with no payload and 0 bytes, not -1.
    QTest::newRow("no data") << frameWithLength(0, {}) << QByteArray() << qint64(0) << qsizetype(0);
    QTest::newRow("text") << rawFrame("K0ABC") << QByteArray("4B30414243") << qint64(5) << qsizetype(5);
}

void TestFrameIntake::onePacketPerFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, hex);
    QFETCH(qint64, bytes);
    QFETCH(qsizetype, printable);

    Fixture f(m_dir->path());
    QCOMPARE(f.openResult, PacketLog::OpenResult::Opened);
    f.take({frame});

    QCOMPARE(contentOf(f.log.fileName()), Stamp + hex + "\r\n");
    QCOMPARE(f.monitor.packetCount(), 1);
    QCOMPARE(f.monitor.totalBytes(), bytes);
    QCOMPARE(f.added.size(), std::size_t(1));
    const std::vector<Packet> packets = packetsOf(f.added, 0);
    QCOMPARE(packets.size(), std::size_t(1));
    QCOMPARE(packets[0].hexText(), hex);
    QCOMPARE(packets[0].byteCount, bytes);
    QCOMPARE(HexToText(packets[0].hexText()).size(), printable);
    QCOMPARE(packets[0].utc, f.clock.utc);
    QCOMPARE(f.counters.size(), 1);
    QCOMPARE(f.counters.at(0), (QVariantList{qint64(1), bytes}));
    QCOMPARE(f.failed, 0);
}

void TestFrameIntake::batchInOrder()
{
    Fixture f(m_dir->path());
    f.take({rawFrame("\x01"), rawFrame({}), rawFrame("AB"), frameWithLength(0, {})});

    QCOMPARE(contentOf(f.log.fileName()), Stamp + "01\r\n" + Stamp + "\r\n" + Stamp + "4142\r\n" + Stamp + "\r\n");
    QCOMPARE(f.added.size(), std::size_t(1));
    QStringList hex;
    for (const Packet &p : packetsOf(f.added, 0))
        hex << QString::fromLatin1(p.hexText());
    QCOMPARE(hex, (QStringList{"01", "", "4142", ""}));
    QCOMPARE(f.counters.size(), 1);
    QCOMPARE(f.counters.at(0), (QVariantList{qint64(4), qint64(3)}));

    // The counters run on over reads.
    f.take({rawFrame("xyz"), rawFrame("w")});
    QCOMPARE(f.counters.size(), 2);
    QCOMPARE(f.counters.at(1), (QVariantList{qint64(6), qint64(7)}));

    // A read without frames changes nothing.
    f.take({});
    QCOMPARE(f.added.size(), std::size_t(2));
    QCOMPARE(f.counters.size(), 2);
    QCOMPARE(f.failed, 0);
}

// A clock one second later at every reading.
class TickingClock final : public Clock
{
public:
    DateTime utcNow() const override { return DateTime{base.msecs + 1000 * readings++}; }
    DateTime localNow() const override { return utcNow(); }
    std::chrono::milliseconds steadyNow() const override { return {}; }
    QChar timeSeparator() const override { return QLatin1Char(':'); }

    DateTime base = DateTime::fromFields(2024, 1, 30, 18, 5, 0);
    mutable qint64 readings = 0;
};

void TestFrameIntake::oneReadingPerRead()
{
    // The frames of one read arrived together: they share one reading, and
    // each packet's record and its packet carry it. The next read has its own.
    TickingClock clock;
    PacketLog log(clock);
    QCOMPARE(log.open(m_dir->path() + QStringLiteral("/log")), PacketLog::OpenResult::Opened);
    FrameIntake intake(clock);
    intake.addSink(log);
    std::vector<DateTime> stamps;
    struct Recorder final : PacketSink
    {
        std::vector<DateTime> &stamps;
        explicit Recorder(std::vector<DateTime> &s) : stamps(s) {}
        void take(std::span<const Packet> packets) override
        {
            for (const Packet &p : packets)
                stamps.push_back(p.utc);
        }
    } recorder(stamps);
    intake.addSink(recorder);

    const QByteArray first = rawFrame("\x01"), second = rawFrame("\x02"), third = rawFrame("\x03");
    intake.takeFrames({first, second, third});
    intake.takeFrames({first});

    const DateTime one{clock.base.msecs + 1000}, two{clock.base.msecs + 2000};
    QCOMPARE(stamps, (std::vector<DateTime>{one, one, one, two}));
    QCOMPARE(contentOf(log.fileName()),
             "2024-01-30T18:05:01UTC\r\n01\r\n2024-01-30T18:05:01UTC\r\n02\r\n2024-01-30T18:05:01UTC\r\n03\r\n"
             "2024-01-30T18:05:02UTC\r\n01\r\n");
}

void TestFrameIntake::packetsShareTheReadBlock()
{
    // The read's bytes: two whole frames, then a frame that the link had
    // to put together from two reads and keeps elsewhere.
    const QByteArray first = rawFrame("\x11\x22"), second = rawFrame("\x33");
    const QByteArray block = first + second;
    const QByteArray spanning = rawFrame("\x44\x55\x66");
    const EngineLink::FrameBatch batch{QByteArrayView(block).first(first.size()),
                                       QByteArrayView(block).sliced(first.size()), spanning};

    Fixture f(m_dir->path());
    f.intake.takeFrames(batch, block);

    QCOMPARE(f.added.size(), std::size_t(1));
    const std::vector<Packet> &packets = packetsOf(f.added, 0);
    QCOMPARE(packets.size(), std::size_t(3));
    const char *start = block.constData();
    QCOMPARE(packets[0].payload().data(), start + first.size() - 2);
    QCOMPARE(packets[1].payload().data(), start + block.size() - 1);
    // Copied: the link's storage is reused after the emission.
    QCOMPARE_NE(packets[2].payload().data(), spanning.constData() + spanning.size() - 3);
    QCOMPARE(packets[0].payload(), QByteArrayView("\x11\x22"));
    QCOMPARE(packets[1].payload(), QByteArrayView("\x33"));
    QCOMPARE(packets[2].payload(), QByteArrayView("\x44\x55\x66"));
    QCOMPARE(contentOf(f.log.fileName()), Stamp + "1122\r\n" + Stamp + "33\r\n" + Stamp + "445566\r\n");

    // A read of a few bytes in a large buffer: the packet copies its payload
    // rather than keep the whole buffer alive.
    QByteArray sparse = first;
    sparse.reserve(16 * 1024);
    f.intake.takeFrames({QByteArrayView(sparse)}, sparse);
    const Packet &lone = packetsOf(f.added, 1).at(0);
    QCOMPARE(lone.payload(), QByteArrayView("\x11\x22"));
    QCOMPARE_NE(lone.payload().data(), sparse.constData() + first.size() - 2);
}

// What a part keeps of the intake's packets shares the read's block and
// stays whole once the read is gone, however the link then uses its buffer.
void TestFrameIntake::keptPacketsOutliveTheRead()
{
    struct Keeper final : PacketSink
    {
        std::vector<Packet> kept;
        void take(std::span<const Packet> packets) override { kept.insert(kept.end(), packets.begin(), packets.end()); }
    } keeper;
    Fixture f(m_dir->path());
    f.intake.addSink(keeper);
    const QByteArray first = rawFrame("\x11\x22"), second = rawFrame("\x33");
    const QByteArray spanning = rawFrame("\x44\x55\x66");
    {
        QByteArray block = first + second;
        QByteArray link = spanning;
        const EngineLink::FrameBatch batch{QByteArrayView(block).first(first.size()),
                                           QByteArrayView(block).sliced(first.size()), QByteArrayView(link)};
        f.intake.takeFrames(batch, block);
        // The link writes its next bytes where these were.
        block.fill('\xAA');
        link.fill('\xBB');
    }
    const QList<QByteArrayView> payloads{"\x11\x22", "\x33", "\x44\x55\x66"};
    QCOMPARE(f.added.size(), std::size_t(1));
    QCOMPARE(keeper.kept.size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i) {
        QCOMPARE(packetsOf(f.added, 0).at(i).payload(), payloads[qsizetype(i)]);
        QCOMPARE(keeper.kept[i].payload(), payloads[qsizetype(i)]);
    }
}

void TestFrameIntake::logWrittenBeforeMonitorSees()
{
    Fixture f(m_dir->path());
    QByteArrayList seen; // the log file whenever the monitor is handed packets
    QObject::connect(&f.monitor, &PacketMonitor::packetsAdded, &f.monitor,
                     [&](std::span<const Packet>) { seen << contentOf(f.log.fileName()); }, Qt::DirectConnection);
    QObject::connect(&f.monitor, &PacketMonitor::countersChanged, &f.monitor,
                     [&] { seen << contentOf(f.log.fileName()); });

    f.take({rawFrame("\x10\x20"), rawFrame("\x30")});

    const QByteArray both = Stamp + "1020\r\n" + Stamp + "30\r\n";
    QCOMPARE(seen, (QByteArrayList{both, both}));
}

void TestFrameIntake::logFailureReportedOncePerRead()
{
    // A folder where the log file should be: the folder exists, the file
    // cannot be opened, so every write fails.
    QVERIFY(QDir(m_dir->path()).mkpath("log/2024-01-30T18-05-09UTC.log"));
    Fixture f(m_dir->path());
    QCOMPARE(f.openResult, PacketLog::OpenResult::FileFailed);

    f.take({rawFrame("a"), rawFrame("bc"), rawFrame("def")});
    QCOMPARE(f.failed, 1);
    QCOMPARE(f.monitor.packetCount(), 3);
    QCOMPARE(f.monitor.totalBytes(), 6);
    QCOMPARE(f.added.size(), std::size_t(1));
    QCOMPARE(packetsOf(f.added, 0).size(), std::size_t(3));

    f.take({rawFrame("g")});
    QCOMPARE(f.failed, 2);
    QCOMPARE(f.monitor.packetCount(), 4);

    f.take({});
    QCOMPARE(f.failed, 2);
}

// The engine's answers to our own requests are neither logged, counted nor
// shown; every other data kind is received traffic.
// The header's first byte names the radio port; the frame is decoded once.
void TestFrameIntake::portAndDecodedFrame()
{
    Fixture f(m_dir->path());
    const QByteArray ax25 = ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1*:hello");
    QByteArray onPort2 = rawFrame(ax25);
    onPort2[0] = 1;
    f.take({onPort2, rawFrame(ax25)});
    const std::vector<Packet> packets = packetsOf(f.added, 0);
    QCOMPARE(packets.at(0).port, 1);
    QCOMPARE(packets.at(1).port, 0);
    QCOMPARE(packets.at(0).payload().toByteArray(), ax25);
    QCOMPARE(ax25::notation(packets.at(0).decoded()), QStringLiteral("N0CALL-7>APRS,WIDE1-1*:hello"));
    // Copies share the read's blocks, and the decoded views stay valid.
    const Packet copy = packets.at(1);
    QCOMPARE(copy.decoded().info.toByteArray(), QByteArray("hello"));
}

// A KISS link's read: radio frames on their ports, shared from the read's
// block where they lie in it, each packet marked with the engine it came
// from; the log records are those of an AGWPE read.
void TestFrameIntake::kissFramesWithTheirEngine()
{
    Fixture f(m_dir->path());
    const QByteArray ax25 = ax25::encodeMonitorLine("N0CALL-7>APRS:hi");
    QByteArray block = "\xC0\x10" + ax25 + "\xC0";
    block.squeeze();
    const QByteArray unescaped = "\x01\x02"; // as if put together in the link's own storage
    const RadioFrameBatch frames{RadioFrame{QByteArrayView(block).sliced(2, ax25.size()), 1, {}},
                                 RadioFrame{unescaped, 15, {}}};
    f.intake.takeRadioFrames(frames, block, 2);
    f.intake.takeFrames({rawFrame("\x03")}, QByteArray(), 0);

    QCOMPARE(f.added.size(), std::size_t(2));
    const std::vector<Packet> &kiss = packetsOf(f.added, 0);
    QCOMPARE(kiss.size(), std::size_t(2));
    QCOMPARE(kiss[0].engine, 2);
    QCOMPARE(kiss[0].port, 1);
    QCOMPARE(kiss[0].payload().data(), block.constData() + 2);
    QCOMPARE(ax25::notation(kiss[0].decoded()), QStringLiteral("N0CALL-7>APRS:hi"));
    QVERIFY(kiss[0].isRadioFrame());
    QCOMPARE(kiss[1].engine, 2);
    QCOMPARE(kiss[1].port, 15);
    QCOMPARE(kiss[1].payload(), QByteArrayView(unescaped));
    QCOMPARE(packetsOf(f.added, 1).at(0).engine, 0);
    QCOMPARE(contentOf(f.log.fileName()),
             Stamp + toHexText(ax25) + "\r\n" + Stamp + "0102\r\n" + Stamp + "03\r\n");
}

// What a KISS link found wrong with a frame is a flag of the packet, as the
// decoder's own: the decoded line ends in it, flag: finds it, and the frame
// is logged as received.
void TestFrameIntake::linkFaultsFlagThePacket_data()
{
    QTest::addColumn<QByteArray>("stream"); // its last frame is the one looked at
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("notation");
    QTest::addColumn<QString>("filter");

    const QByteArray ax25 = ax25::encodeMonitorLine("N0CALL-7>APRS:hi");
    // SMACK on port 1 (command byte 0x90), CRC-16 over command byte and
    // frame, low byte first. A bad CRC counts in a stream a good one has
    // shown to be SMACK.
    QByteArray content = "\x90" + ax25;
    const quint16 crc = kiss::smackCrc(content);
    const QByteArray good = content + char(crc & 0xFF) + char(crc >> 8);
    const QByteArray bad = content + char((crc & 0xFF) ^ 0x01) + char(crc >> 8);
    const auto framed = [](const QByteArray &bytes) {
        QByteArray escaped = bytes;
        escaped.replace('\xDB', "\xDB\xDD").replace('\xC0', "\xDB\xDC");
        return '\xC0' + escaped + '\xC0';
    };
    QTest::newRow("SMACK, good CRC") << framed(good) << 1 << "N0CALL-7>APRS:hi" << "-flag:any";
    QTest::newRow("SMACK, bad CRC") << framed(good) + framed(bad) << 2 << "N0CALL-7>APRS:hi [bad CRC]"
                                    << "flag:bad-crc";
    QTest::newRow("bad escape") << QByteArray("\xC0\x10" + ax25 + "\xDB\x41\xC0") << 1
                                << "N0CALL-7>APRS:hi [bad escape]" << "flag:bad-escape";
    QTest::newRow("too long") << QByteArray("\xC0\x10" + ax25 + QByteArray(kiss::MaxFrameSize, 'x') + "\xC0") << 1
                              << "N0CALL-7>APRS:hi" + QString(kiss::MaxFrameSize - 1 - ax25.size(), u'x')
                                        + " [frame too long]"
                              << "flag:frame-too-long";
}

void TestFrameIntake::linkFaultsFlagThePacket()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, frames);
    QFETCH(QString, notation);
    QFETCH(QString, filter);
    Fixture f(m_dir->path());
    RadioFrameBatch read;
    kiss::Deframer deframer;
    deframer.feed(stream, [&read](const kiss::Frame &frame) {
        read.push_back(RadioFrame{frame.data, quint8(frame.port()), frame.flags});
    });
    QCOMPARE(read.size(), std::size_t(frames));
    f.intake.takeRadioFrames({read.back()}, stream, 1);

    const Packet &packet = packetsOf(f.added, 0).at(0);
    QCOMPARE(packet.port, 1);
    QCOMPARE(ax25::notation(packet.decoded()), notation);
    const auto parsed = filter::parseFilter(filter);
    QVERIFY2(parsed.filter, qPrintable(parsed.error.message));
    QVERIFY(parsed.filter->matches(packet.decoded(), packet.port, packet.kind()));
    QVERIFY(contentOf(f.log.fileName()).startsWith(Stamp + toHexText(packet.payload())));
}

// The engine's own frames ('H' heard stations, 'y' outstanding frames, ...)
// are logged and counted like any frame, but they are not AX.25: nothing
// decodes them, the capture and the station list leave them out, the
// decoded line says what they are and the filter can pick them out.
void TestFrameIntake::engineFramesAreNotRadioFrames()
{
    Fixture f(m_dir->path());
    CaptureSink capture;
    QVERIFY(capture.open(f.log.fileName()));
    stations::StationModel model;
    stations::StationSink stationSink(model);
    f.intake.addSink(capture);
    f.intake.addSink(stationSink);

    // An 'H' frame whose data, read past its first byte, would decode as a
    // perfect AX.25 frame: its kind alone says what it is.
    const QByteArray ax25 = ax25::encodeMonitorLine("N0CALL-7>APRS:hello");
    QByteArray heard = rawFrame(ax25::encodeMonitorLine("H1ARD-3>APRS:hello"));
    heard[4] = 'H';
    QByteArray unprintable = rawFrame("\x01\x02");
    unprintable[4] = '\x01';
    f.take({heard, rawFrame(ax25), unprintable});
    capture.close();

    const std::vector<Packet> packets = packetsOf(f.added, 0);
    QCOMPARE(packets.size(), std::size_t(3));
    QCOMPARE(packets[0].kind(), 'H');
    QVERIFY(!packets[0].isRadioFrame());
    QCOMPARE(packets[0].decoded().addressCount, 0);
    QCOMPARE(packets[0].decoded().flags, ax25::Flags());
    QVERIFY(packets[1].isRadioFrame());
    // All three logged and counted.
    QCOMPARE(contentOf(f.log.fileName()).count(Stamp), 3);
    QCOMPARE(f.monitor.packetCount(), 3);

    QCOMPARE(decodedLine(packets[0]), QStringLiteral("Port 1: engine frame 'H', not a radio frame"));
    QCOMPARE(decodedLine(packets[2]), QStringLiteral("Port 1: engine frame <0x01>, not a radio frame"));

    // Only the radio frame in the capture and the station list.
    const QByteArray pcap = contentOf(capture.fileName());
    QCOMPARE(pcap.size(), 24 + 16 + 1 + ax25.size());
    stations::StationModel radioOnly;
    stations::StationSink(radioOnly).take(std::span(&packets[1], 1));
    QVERIFY(radioOnly.stationCount() > 0);
    QCOMPARE(model.stationCount(), radioOnly.stationCount());

    const auto heardOnly = filter::parseFilter(u"kind:H");
    QVERIFY(heardOnly.filter);
    QVERIFY(heardOnly.filter->matches(packets[0].decoded(), packets[0].port, packets[0].kind()));
    QVERIFY(!heardOnly.filter->matches(packets[1].decoded(), packets[1].port, packets[1].kind()));
    // No AX.25 type, not even "unknown".
    const auto unknownType = filter::parseFilter(u"type:unknown");
    QVERIFY(unknownType.filter);
    QVERIFY(!unknownType.filter->matches(packets[0].decoded(), packets[0].port, packets[0].kind()));
    QVERIFY(!filter::parseFilter(u"kind:HH").filter);
}

void TestFrameIntake::payloadOfFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("no data") << frameWithLength(0, {}) << QByteArray() << qint64(0);
    QTest::newRow("port byte only") << rawFrame({}) << QByteArray() << qint64(0);
    QTest::newRow("one byte") << rawFrame("\xFF") << QByteArray("\xFF") << qint64(1);
    QTest::newRow("port byte not payload") << frameWithLength(3, QByteArray("\x07\x00\x01", 3))
                                           << QByteArray("\x00\x01", 2) << qint64(2);
    QTest::newRow("long") << rawFrame(QByteArray(2100, 'z')) << QByteArray(2100, 'z') << qint64(2100);
    QTest::newRow("header cut short") << QByteArray(20, '\x05') << QByteArray() << qint64(0);
}

void TestFrameIntake::payloadOfFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, payload);
    QFETCH(qint64, bytes);

    QCOMPARE(framePayload(frame).toByteArray(), payload);
    QCOMPARE(qint64(framePayload(frame).size()), bytes);
}

QTEST_GUILESS_MAIN(TestFrameIntake)
#include "tst_frameintake.moc"
