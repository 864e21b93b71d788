// Packet counting and the rolling history of the monitor.
#include "hextext.h"
#include "packetmonitor.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <deque>
#include <numeric>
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

// What the history must hold after `lengths`: the shortest run of newest
// packets holding at least capacity characters, or all of them.
std::deque<int> expectedHeld(const std::vector<qsizetype> &lengths, qsizetype capacity)
{
    std::deque<int> held;
    qsizetype total = 0;
    for (int i = int(lengths.size()) - 1; i >= 0 && total < capacity; --i) {
        held.push_front(i);
        total += lengths[i];
    }
    return held;
}

// A monitor's content as packet numbers, driven by the plans the history
// hands out, the way the view removes and draws blocks.
struct Screen
{
    MonitorHistory history;
    std::deque<int> shown;

    bool append(const std::vector<qsizetype> &allLengths, std::size_t from, std::size_t count)
    {
        const std::vector<qsizetype> batch(allLengths.begin() + from, allLengths.begin() + from + count);
        const MonitorHistory::Plan plan = history.append(batch);
        if (plan.dropOld > shown.size() || plan.firstNew >= std::max<std::size_t>(count, 1))
            return false;
        shown.erase(shown.begin(), shown.begin() + plan.dropOld);
        for (std::size_t i = plan.firstNew; i < count; ++i)
            shown.push_back(int(from + i));
        return true;
    }

    qsizetype shownCharacters(const std::vector<qsizetype> &allLengths) const
    {
        return std::accumulate(shown.begin(), shown.end(), qsizetype(0),
                               [&](qsizetype sum, int i) { return sum + allLengths[i]; });
    }
};

} // namespace

class TestPacketMonitor : public QObject
{
    Q_OBJECT

private slots:

    void headerLine_data();
    void headerLine();
    void headerLinesInARow();
    void blockLengthIsDrawnLength_data();
    void blockLengthIsDrawnLength();
    void undecodedMakesThePacketAgain();

    void historyPlans_data();
    void historyPlans();
    void historyKeepsShortestNewestRun_data();
    void historyKeepsShortestNewestRun();
    void historyClear();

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

// Packets drawn in a row mostly share their time: each line must still be
// the one of its own packet when the time or the separator changes.
void TestPacketMonitor::headerLinesInARow()
{
    const DateTime first = DateTime::fromFields(2025, 3, 7, 9, 5, 2, 999);
    const DateTime sameSecond = DateTime::fromFields(2025, 3, 7, 9, 5, 2, 0);
    const DateTime next = DateTime::fromFields(2025, 3, 7, 9, 5, 3);
    const struct
    {
        DateTime utc;
        qint64 bytes;
        QChar separator;
    } row[] = {
        {first, 3, u':'},      {first, 1000, u':'},      {sameSecond, 7, u':'}, {next, 7, u':'},
        {next, 7, u'.'},       {next, 0, u':'},          {first, 12345678901, u':'},
        {DateTime{}, 1, u':'}, {DateTime{}, 1, u'\x2236'},
    };
    HeaderLines lines;
    for (const auto &packet : row) {
        QCOMPARE(lines.line(packet.utc, packet.bytes, packet.separator),
                 korvale::headerLine(packet.utc, packet.bytes, packet.separator));
    }
}

void TestPacketMonitor::blockLengthIsDrawnLength_data()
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

void TestPacketMonitor::blockLengthIsDrawnLength()
{
    QFETCH(QByteArray, payload);
    QFETCH(qint64, bytes);
    QFETCH(QChar, separator);
    QFETCH(QString, drawn);

    const Packet packet = packetOf(payload, bytes);
    // The block the monitor draws, and the length it reckons without drawing.
    const QString hex = QString::fromLatin1(packet.hexText());
    QCOMPARE(korvale::headerLine(packet.utc, packet.byteCount, separator) + u'\n' + hex + u'\n' + QStringLiteral("ASCII:\n")
                     + HexToText(hex) + QStringLiteral("\n\n"),
             drawn);
    QCOMPARE(blockLength(packet, separator, BlockLayout{false, true}), drawn.size());
    QVERIFY(leastBlockLength(packet, BlockLayout{false, true}) <= drawn.size());
}

// A packet kept undecoded is made again as it was: its decoded frame and
// APRS packet, and what the intake set on it (engine, byte count, kind and
// the link's flags), which decoding alone would not give back.
void TestPacketMonitor::undecodedMakesThePacketAgain()
{
    const QByteArray block = "xx" + ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1*:!4903.50N/07201.75W-hi") + "yy";
    Packet radio(DateTime::fromFields(2025, 3, 7, 9, 5, 2), 2, block, 2, block.size() - 4);
    radio.engine = 3;
    radio.addLinkFlags(ax25::Flag::BadCrc);
    Packet engineFrame(DateTime::fromFields(2025, 3, 7, 9, 5, 3), 0, QByteArray("N0CALL 5"), 0, 8, 'H');
    engineFrame.byteCount = 12345;
    const Packet fromFile(DateTime::fromFields(2025, 3, 7, 9, 5, 4), -1, QByteArray("\x01 not a frame"));

    BlockLayout layout{true, true, true};
    layout.engineNames = QStringList{"A", "B", "C", "D"};
    for (const Packet &packet : {radio, engineFrame, fromFile}) {
        const Packet made = Packet::Undecoded(packet).made();
        QCOMPARE(made.utc, packet.utc);
        QCOMPARE(made.port, packet.port);
        QCOMPARE(made.engine, packet.engine);
        QCOMPARE(made.byteCount, packet.byteCount);
        QCOMPARE(made.kind(), packet.kind());
        QCOMPARE(made.payload(), packet.payload());
        QCOMPARE(made.decoded().flags, packet.decoded().flags);
        QCOMPARE(made.aprs().type, packet.aprs().type);
        QCOMPARE(decodedLine(made, nullptr, layout.portLabel(made)),
                 decodedLine(packet, nullptr, layout.portLabel(packet)));
        QCOMPARE(aprsLine(made, aprs::Units::Metric), aprsLine(packet, aprs::Units::Metric));
        QCOMPARE(blockLength(made, u':', layout), blockLength(packet, u':', layout));
    }
    QVERIFY(radio.decoded().flags.testFlag(ax25::Flag::BadCrc));
    QCOMPARE(radio.aprs().type, aprs::Type::Position);
}

void TestPacketMonitor::historyPlans_data()
{
    QTest::addColumn<QList<QList<int>>>("batches"); // block lengths, one list per read
    QTest::addColumn<QStringList>("plans");          // "dropOld/firstNew" of each read
    QTest::addColumn<QList<int>>("held");

    // Capacity 1000 throughout.
    QTest::newRow("under capacity") << QList<QList<int>>{{400}, {500}} << QStringList{"0/0", "0/0"}
                                    << QList<int>{400, 500};
    QTest::newRow("rest holds exactly capacity") << QList<QList<int>>{{400}, {600}, {400}}
                                                 << QStringList{"0/0", "0/0", "1/0"} << QList<int>{600, 400};
    QTest::newRow("rest one short of capacity") << QList<QList<int>>{{400}, {599}, {400}}
                                                << QStringList{"0/0", "0/0", "0/0"} << QList<int>{400, 599, 400};
    QTest::newRow("batch reaches capacity exactly") << QList<QList<int>>{{400, 600, 400}} << QStringList{"0/1"}
                                                    << QList<int>{600, 400};
    QTest::newRow("batch one short") << QList<QList<int>>{{400, 599, 400}} << QStringList{"0/0"}
                                     << QList<int>{400, 599, 400};
    QTest::newRow("batch replaces everything") << QList<QList<int>>{{300, 300}, {100, 900, 200}}
                                               << QStringList{"0/0", "2/1"} << QList<int>{900, 200};
    QTest::newRow("one packet over capacity") << QList<QList<int>>{{300, 300}, {1500}, {10}}
                                              << QStringList{"0/0", "2/0", "0/0"} << QList<int>{1500, 10};
    QTest::newRow("batch keeps some old") << QList<QList<int>>{{500, 400, 300}, {200, 100}}
                                          << QStringList{"0/0", "1/0"} << QList<int>{400, 300, 200, 100};
    QTest::newRow("empty read") << QList<QList<int>>{{700}, {}} << QStringList{"0/0", "0/0"} << QList<int>{700};
}

void TestPacketMonitor::historyPlans()
{
    QFETCH(QList<QList<int>>, batches);
    QFETCH(QStringList, plans);
    QFETCH(QList<int>, held);

    MonitorHistory history(1000);
    QList<int> shown; // block lengths on screen, following the plans
    QStringList planned;
    for (const QList<int> &batch : batches) {
        const MonitorHistory::Plan plan = history.append(std::vector<qsizetype>(batch.begin(), batch.end()));
        planned << QStringLiteral("%1/%2").arg(plan.dropOld).arg(plan.firstNew);
        shown.remove(0, qMin(qsizetype(plan.dropOld), shown.size()));
        shown << batch.mid(qsizetype(plan.firstNew));
    }
    QCOMPARE(planned, plans);
    QCOMPARE(shown, held);
    QCOMPARE(history.heldCharacters(), std::accumulate(held.begin(), held.end(), qsizetype(0)));
    QCOMPARE(history.heldPackets(), std::size_t(held.size()));
}

void TestPacketMonitor::historyKeepsShortestNewestRun_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 5u, 17u, 99u, 4242u, 31337u})
        QTest::newRow(QByteArray::number(seed)) << seed;
}

void TestPacketMonitor::historyKeepsShortestNewestRun()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);

    // Sometimes a single packet is larger than the whole capacity.
    const qsizetype capacity = random.bounded(50, 6000);
    std::vector<qsizetype> lengths(2000);
    for (qsizetype &length : lengths)
        length = random.bounded(1, 10) == 1 ? random.bounded(40, 8000) : random.bounded(40, 400);

    Screen batched{MonitorHistory(capacity), {}};
    Screen single{MonitorHistory(capacity), {}};
    std::size_t arrived = 0;
    while (arrived < lengths.size()) {
        // Batches from one packet to far more than the capacity holds.
        const std::size_t count = std::min<std::size_t>(lengths.size() - arrived,
                                                        random.bounded(3) == 0 ? random.bounded(1, 120) : random.bounded(1, 6));
        QVERIFY(batched.append(lengths, arrived, count));
        for (std::size_t i = 0; i < count; ++i)
            QVERIFY(single.append(lengths, arrived + i, 1));
        arrived += count;

        const std::vector<qsizetype> sofar(lengths.begin(), lengths.begin() + arrived);
        const std::deque<int> expected = expectedHeld(sofar, capacity);
        QCOMPARE(batched.shown, expected);
        QCOMPARE(single.shown, expected);

        const qsizetype held = batched.shownCharacters(lengths);
        QCOMPARE(batched.history.heldCharacters(), held);
        QCOMPARE(batched.history.heldPackets(), expected.size());
        QCOMPARE(single.history.heldCharacters(), held);
        const qsizetype all = std::accumulate(sofar.begin(), sofar.end(), qsizetype(0));
        if (all >= capacity) {
            QVERIFY(held >= capacity);
            QVERIFY(held - lengths[expected.front()] < capacity);
        } else {
            QCOMPARE(held, all);
        }
    }
}

void TestPacketMonitor::historyClear()
{
    Screen screen{MonitorHistory(1000), {}};
    const std::vector<qsizetype> lengths{600, 600, 600, 300};
    QVERIFY(screen.append(lengths, 0, 3));
    screen.history.clear();
    screen.shown.clear();
    QCOMPARE(screen.history.heldCharacters(), 0);
    QCOMPARE(screen.history.heldPackets(), std::size_t(0));

    // Nothing from before the clear is dropped again.
    QVERIFY(screen.append(lengths, 3, 1));
    QCOMPARE(screen.shown, std::deque<int>{3});
    QCOMPARE(screen.history.heldCharacters(), 300);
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
