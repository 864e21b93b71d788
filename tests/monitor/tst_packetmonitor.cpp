// Packet counting and the lines the monitor draws for a packet.
#include "hextext.h"
#include "packetmonitor.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTest>
#include <limits>
#include <type_traits>

using namespace korvale;
using namespace Qt::StringLiterals;
using korvale::test::FakeClock;

Q_DECLARE_METATYPE(korvale::DateTime)

namespace {

Packet packetOf(const QByteArray &payload, qint64 byteCount)
{
    Packet packet(DateTime::fromFields(2025, 3, 7, 9, 5, 2), -1, payload);
    packet.byteCount = byteCount;
    return packet;
}

// The block as the monitor draws it for a packet of 7 March 2025, 09:05:02,
// written out here: header line, hex line, "ASCII:", the printable line.
QString literalBlock(const QString &time, qint64 bytes, const QString &hex, const QString &printable)
{
    return QStringLiteral("2025-03-07T%1UTC>Packet: %2 byte(s).\n%3\nASCII:\n%4\n\n")
            .arg(time)
            .arg(bytes)
            .arg(hex, printable);
}

} // namespace

class TestPacketMonitor : public QObject
{
    Q_OBJECT

private slots:

    void headerLine_data();
    void headerLine();
    void plainBlock_data();
    void plainBlock();

    void countsAndStamps();
    void countersAre64Bit();
    void readWithoutPackets();
};

void TestPacketMonitor::headerLine_data()
{
    QTest::addColumn<DateTime>("utc");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("line");

    const DateTime reading = DateTime::fromFields(2025, 3, 7, 9, 5, 2, 999);
    QTest::newRow("colon") << reading << qint64(3) << QChar(u':') << "2025-03-07T09:05:02UTC>Packet: 3 byte(s).";
    QTest::newRow("dot") << reading << qint64(3) << QChar(u'.') << "2025-03-07T09.05.02UTC>Packet: 3 byte(s).";
    QTest::newRow("no bytes") << DateTime::fromFields(2024, 12, 31, 23, 59, 59) << qint64(0) << QChar(u':')
                              << "2024-12-31T23:59:59UTC>Packet: 0 byte(s).";
    QTest::newRow("midnight, large count") << DateTime::fromFields(2026, 1, 1) << qint64(5000000000)
                                           << QChar(u':') << "2026-01-01T00:00:00UTC>Packet: 5000000000 byte(s).";
}

void TestPacketMonitor::headerLine()
{
    QFETCH(DateTime, utc);
    QFETCH(qint64, bytes);
    QFETCH(QChar, separator);
    QFETCH(QString, line);

    QCOMPARE(korvale::headerLine(utc, bytes, separator), line);
}

void TestPacketMonitor::plainBlock_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("drawn");

    const QString colon = u"09:05:02"_s;
    QTest::newRow("empty") << QByteArray() << qint64(0) << QChar(u':') << literalBlock(colon, 0, {}, {});
    // NUL prints as a blank, 0x20 to 0xDF as their Latin-1 characters.
    QTest::newRow("00ABFF") << QByteArray("\x00\xAB\xFF", 3) << qint64(3) << QChar(u':')
                            << literalBlock(colon, 3, u"00ABFF"_s, u" \u00AB"_s);
    QTest::newRow("dot separator") << QByteArray("\x00\xAB\xFF", 3) << qint64(3) << QChar(u'.')
                                   << literalBlock(u"09.05.02"_s, 3, u"00ABFF"_s, u" \u00AB"_s);
    QTest::newRow("wide separator") << QByteArray("K0") << qint64(2) << QChar(u'\x2236')
                                    << literalBlock(u"09\u223605\u223602"_s, 2, u"4B30"_s, u"K0"_s);
    QTest::newRow("all dropped") << QByteArray("\x01\x02\xE0\xFF") << qint64(4) << QChar(u':')
                                 << literalBlock(colon, 4, u"0102E0FF"_s, {});
    QTest::newRow("9 bytes") << QByteArray(9, 'a') << qint64(9) << QChar(u':')
                             << literalBlock(colon, 9, u"61"_s.repeated(9), u"a"_s.repeated(9));
    QTest::newRow("10 bytes") << QByteArray(10, 'a') << qint64(10) << QChar(u':')
                              << literalBlock(colon, 10, u"61"_s.repeated(10), u"a"_s.repeated(10));
    QTest::newRow("99 bytes") << QByteArray(99, '\x7F') << qint64(99) << QChar(u':')
                              << literalBlock(colon, 99, u"7F"_s.repeated(99), u"\x7F"_s.repeated(99));
    QTest::newRow("100 bytes") << QByteArray(100, '\0') << qint64(100) << QChar(u':')
                               << literalBlock(colon, 100, u"00"_s.repeated(100), u" "_s.repeated(100));
    QTest::newRow("2100 bytes") << QByteArray(2100, '\x90') << qint64(2100) << QChar(u':')
                                << literalBlock(colon, 2100, u"90"_s.repeated(2100), u"\x90"_s.repeated(2100));
    QTest::newRow("count past 32 bits") << QByteArray("x") << qint64(12345678901) << QChar(u':')
                                        << literalBlock(colon, 12345678901, u"78"_s, u"x"_s);
}

void TestPacketMonitor::plainBlock()
{
    QFETCH(QByteArray, payload);
    QFETCH(qint64, bytes);
    QFETCH(QChar, separator);
    QFETCH(QString, drawn);

    const Packet packet = packetOf(payload, bytes);
    // The plain block as the monitor draws it.
    const QString hex = QString::fromLatin1(packet.hexText());
    QCOMPARE(korvale::headerLine(packet.utc, packet.byteCount, separator) + u'\n' + hex + u'\n' + QStringLiteral("ASCII:\n")
                     + HexToText(hex) + QStringLiteral("\n\n"),
             drawn);
}

// What the monitor hands on, copied while the packets are valid.
struct Handed
{
    explicit Handed(PacketMonitor &monitor)
    {
        QObject::connect(
                &monitor, &PacketMonitor::packetsAdded, &monitor,
                [this](std::span<const Packet> packets) { reads.emplace_back(packets.begin(), packets.end()); },
                Qt::DirectConnection);
    }
    std::vector<std::vector<Packet>> reads;
};

void TestPacketMonitor::countsAndStamps()
{
    FakeClock clock;
    PacketMonitor monitor(clock);
    Handed added(monitor);
    QSignalSpy counters(&monitor, &PacketMonitor::countersChanged);

    const DateTime first = clock.utc;
    const DateTime second = first + DateTime{1500};
    clock.local = DateTime::fromFields(2024, 2, 1, 8, 0, 0, 1);
    monitor.take(std::vector<Packet>{Packet(first, 0, QByteArray("\x01\x02", 2)), Packet(second, 0, QByteArray("A"))});
    QCOMPARE(monitor.packetCount(), 2);
    QCOMPARE(monitor.totalBytes(), 3);
    QCOMPARE(monitor.lastPacketTime(), clock.local);
    QCOMPARE(added.reads.size(), std::size_t(1));
    const std::vector<Packet> &packets = added.reads.at(0);
    QCOMPARE(packets.size(), std::size_t(2));
    QCOMPARE(packets[0].utc, first);
    QCOMPARE(packets[0].hexText(), QByteArray("0102"));
    QCOMPARE(packets[0].byteCount, 2);
    QCOMPARE(packets[1].utc, second);
    QCOMPARE(packets[1].payload().toByteArray(), QByteArray("A"));
    QCOMPARE(counters.size(), 1);
    QCOMPARE(counters.at(0), (QVariantList{qint64(2), qint64(3)}));

    // The next read hands on only its own packets.
    monitor.take(std::vector<Packet>{Packet(clock.utc, 0, QByteArray())});
    QCOMPARE(added.reads.at(1).size(), std::size_t(1));
    QCOMPARE(counters.at(1), (QVariantList{qint64(3), qint64(3)}));
}

void TestPacketMonitor::countersAre64Bit()
{
    static_assert(std::is_same_v<decltype(std::declval<const PacketMonitor &>().packetCount()), qint64>);
    FakeClock clock;
    PacketMonitor monitor(clock);
    QSignalSpy counters(&monitor, &PacketMonitor::countersChanged);

    // Byte counts whose sum passes 2^31 and 2^32.
    const qint64 big = 1500000000;
    monitor.take(std::vector<Packet>(3, packetOf(QByteArray(1, '\0'), big)));
    QCOMPARE(monitor.totalBytes(), 3 * big);
    QCOMPARE(counters.at(0), (QVariantList{qint64(3), qint64(3 * big)}));

    monitor.take(std::vector<Packet>{packetOf(QByteArray(1, '\0'), std::numeric_limits<qint32>::max())});
    QCOMPARE(monitor.totalBytes(), 3 * big + std::numeric_limits<qint32>::max());
}

void TestPacketMonitor::readWithoutPackets()
{
    FakeClock clock;
    PacketMonitor monitor(clock);
    clock.local = DateTime{42};
    clock.steady = std::chrono::milliseconds(7);
    monitor.markStart();
    clock.local = DateTime{43};
    clock.steady = std::chrono::milliseconds(8);
    Handed added(monitor);
    QSignalSpy counters(&monitor, &PacketMonitor::countersChanged);

    monitor.take({});
    QVERIFY(added.reads.empty());
    QCOMPARE(counters.size(), 0);
    QCOMPARE(monitor.lastPacketTime(), DateTime{42});
    QCOMPARE(monitor.lastPacketSteady(), std::chrono::milliseconds(7));
}

QTEST_GUILESS_MAIN(TestPacketMonitor)
#include "tst_packetmonitor.moc"
