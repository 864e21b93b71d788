// The AGWPE header layout, the registration frame and the reassembly of the
// engine's byte stream into frames.
#include "agwpe.h"

#include <QRandomGenerator>
#include <QTest>

using namespace korvale;
using agwpe::FrameAssembler;
using Result = agwpe::FrameAssembler::Result;

Q_DECLARE_METATYPE(korvale::agwpe::Header)

namespace {

// A header that claims `length` data bytes. The other header bytes carry a
// pattern, so a frame that loses or shifts a byte no longer compares equal.
QByteArray header(quint32 length, char kind = 'K')
{
    QByteArray h(agwpe::HeaderSize, '\0');
    for (int i = 0; i < int(agwpe::HeaderSize); ++i)
        h[i] = char(0xA0 + i);
    h[agwpe::DataKindOffset] = kind;
    for (int i = 0; i < 4; ++i)
        h[int(agwpe::DataLengthOffset) + i] = char((length >> (8 * i)) & 0xFF);
    return h;
}

QByteArray frame(const QByteArray &data, char kind = 'K')
{
    return header(quint32(data.size()), kind) + data;
}

QByteArray numbered(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed * 31 + i * 7);
    return data;
}

// Feeds stream cut at the given positions. The frames of each feed are
// copied only after that feed has returned: a view must stay valid until
// the next feed, whether it points into the chunk or into the assembler.
struct Feeder
{
    FrameAssembler assembler;
    QList<QByteArray> frames;
    QList<Result> results;

    Result feed(const QByteArray &chunk)
    {
        std::vector<QByteArrayView> views;
        const Result result = assembler.feed(chunk, [&views](QByteArrayView f) { views.push_back(f); });
        for (QByteArrayView view : views)
            frames << view.toByteArray();
        results << result;
        return result;
    }

    void feedCut(const QByteArray &stream, QList<int> cuts)
    {
        cuts.append(int(stream.size()));
        int from = 0;
        for (int cut : cuts) {
            feed(stream.mid(from, cut - from));
            from = cut;
        }
    }
};

QList<int> everyPosition(int size)
{
    QList<int> cuts;
    for (int i = 1; i < size; ++i)
        cuts << i;
    return cuts;
}

} // namespace

class TestAgwpe : public QObject
{
    Q_OBJECT

private slots:
    void encodesHeader_data();
    void encodesHeader();
    void decodesHeader_data();
    void decodesHeader();
    void frameCarriesItsDataLength();
    void registrationFrame();
    void reassembles_data();
    void reassembles();
    void largestFrameAccepted();
    void oversizedStopsTheStream_data();
    void oversizedStopsTheStream();
    void randomChunks_data();
    void randomChunks();
};

// The wire bytes are written out by hand from the published layout, so the
// offsets in agwpe.h are checked rather than restated.
void TestAgwpe::encodesHeader_data()
{
    QTest::addColumn<agwpe::Header>("header");
    QTest::addColumn<QByteArray>("wire");

    agwpe::Header raw;
    raw.port = 2;
    raw.kind = 'K';
    raw.callFrom = "N0CALL-7";
    raw.callTo = "APRS";
    raw.dataLength = 0x38;
    QTest::newRow("raw frame") << raw
                               << QByteArray::fromHex("02000000 4b000000 4e3043414c4c2d370000 41505253000000000000"
                                                      "38000000 00000000");

    agwpe::Header full;
    full.port = 0xFF;
    full.kind = 'D';
    full.pid = 0xF0;
    full.callFrom = "ABCDEFGHIJ";
    full.callTo = "KLMNOPQRSTUVWXYZ"; // cut to the field's ten bytes
    full.dataLength = 0x12345678;
    QTest::newRow("full fields, long call cut")
            << full
            << QByteArray::fromHex("ff000000 4400f000 4142434445464748494a 4b4c4d4e4f5051525354"
                                   "78563412 00000000");
}

void TestAgwpe::encodesHeader()
{
    QFETCH(agwpe::Header, header);
    QFETCH(QByteArray, wire);
    QCOMPARE(agwpe::encodeHeader(header).toHex(' '), wire.toHex(' '));
}

void TestAgwpe::decodesHeader_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<agwpe::Header>("header");

    agwpe::Header raw;
    raw.port = 1;
    raw.kind = 'K';
    raw.pid = 0xCF;
    raw.callFrom = "N0CALL-7";
    raw.callTo = "APRS";
    raw.dataLength = 0xFFFFFFFF;
    const QByteArray rawWire = QByteArray::fromHex("01000000 4b00cf00 4e3043414c4c2d370000 41505253000000000000"
                                                   "ffffffff 00000000");
    QTest::newRow("raw frame") << rawWire << true << raw;
    QTest::newRow("data after the header is not read") << rawWire + "more" << true << raw;
    QTest::newRow("one byte short") << rawWire.chopped(1) << false << agwpe::Header();
    QTest::newRow("empty") << QByteArray() << false << agwpe::Header();

    // A call ends at its first zero byte; bytes after it are padding. A call
    // filling all ten bytes has no zero at all and must not run into the next.
    agwpe::Header calls;
    calls.callFrom = "AB";
    calls.callTo = "0123456789";
    QTest::newRow("garbage after zero, call without zero")
            << QByteArray::fromHex("00000000 00000000 41420043440000000000 30313233343536373839"
                                   "00000000 ffffffff")
            << true << calls;
}

void TestAgwpe::decodesHeader()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, valid);
    QFETCH(agwpe::Header, header);
    const std::optional<agwpe::Header> decoded = agwpe::decodeHeader(wire);
    QCOMPARE(decoded.has_value(), valid);
    if (valid)
        QCOMPARE(*decoded, header);
}

void TestAgwpe::frameCarriesItsDataLength()
{
    agwpe::Header header;
    header.kind = 'R';
    header.dataLength = 999; // replaced by the data's size
    const QByteArray data = numbered(300, 4);
    const QByteArray out = agwpe::encodeFrame(header, data);
    QCOMPARE(out.size(), 36 + 300);
    QCOMPARE(out.first(36), QByteArray::fromHex("00000000 52000000") + QByteArray(20, '\0')
                                    + QByteArray::fromHex("2c010000 00000000"));
    QCOMPARE(out.sliced(36), data);
    QCOMPARE(agwpe::dataLength(out.constData()), 300u);

    QByteArray patched = out;
    agwpe::setDataLength(patched.data(), 0xA1B2C3D4);
    QCOMPARE(patched.sliced(28, 4), QByteArray::fromHex("d4c3b2a1"));
    QCOMPARE(patched.first(28) + patched.sliced(32), out.first(28) + out.sliced(32));
}

void TestAgwpe::registrationFrame()
{
    const QByteArray expected = QByteArray::fromHex("000000006B") + QByteArray(31, '\0');
    QCOMPARE(agwpe::registrationFrame(), expected);
}

void TestAgwpe::reassembles_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QList<int>>("cuts"); // positions in the stream where a read ends

    const QByteArray a = frame(numbered(10, 1));
    const QByteArray b = frame(numbered(300, 2), 'T');
    const QByteArray empty = frame({});
    const QByteArray one = frame(QByteArray(1, '\0'));
    const int h = int(agwpe::HeaderSize);

    QTest::newRow("whole frame") << QList{a} << QList<int>{};
    QTest::newRow("split inside the header") << QList{a} << QList{20};
    QTest::newRow("split inside the length field") << QList{a} << QList{30};
    QTest::newRow("split right after the header") << QList{a} << QList{h};
    QTest::newRow("split inside the data") << QList{a} << QList{h + 5};
    QTest::newRow("split into three") << QList{b} << QList{10, h + 100};
    QTest::newRow("several frames in one chunk") << QList{a, b, a} << QList<int>{};
    QTest::newRow("tail and head in one chunk") << QList{a, b, a}
                                                << QList{h + 3, int(a.size() + b.size()) + 7};
    QTest::newRow("split at frame boundary") << QList{a, b} << QList{int(a.size())};
    QTest::newRow("data length 0") << QList{empty} << QList<int>{};
    QTest::newRow("data length 0 between frames") << QList{a, empty, empty, b} << QList<int>{};
    QTest::newRow("data length 0 split in header") << QList{a, empty, b} << QList{int(a.size()) + 1};
    QTest::newRow("data length 1") << QList{one} << QList<int>{};
    QTest::newRow("data length 1 split after header") << QList{one, a} << QList{h};
    const QList<QByteArray> mixed{a, empty, one, b};
    QByteArray stream;
    for (const QByteArray &f : mixed)
        stream += f;
    QTest::newRow("one byte at a time") << mixed << everyPosition(int(stream.size()));
}

void TestAgwpe::reassembles()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QList<int>, cuts);

    QByteArray stream;
    for (const QByteArray &f : frames)
        stream += f;
    Feeder feeder;
    feeder.feedCut(stream, cuts);

    QCOMPARE(feeder.frames, frames);
    QVERIFY(!feeder.results.contains(Result::Oversized));
    QCOMPARE(feeder.assembler.pendingBytes(), std::size_t(0));
}

void TestAgwpe::largestFrameAccepted()
{
    const QByteArray largest = frame(numbered(int(agwpe::MaxDataLength), 3));
    const QByteArray next = frame(numbered(5, 4));
    Feeder feeder;
    feeder.feedCut(largest + next, {100, int(largest.size()) + 2});

    QCOMPARE(feeder.frames, (QList{largest, next}));
    QVERIFY(!feeder.results.contains(Result::Oversized));
}

void TestAgwpe::oversizedStopsTheStream_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<int>("cut"); // where the first read ends within the bad header, -1: no cut

    for (quint32 length : {agwpe::MaxDataLength + 1, 0xFFFFFFFFu}) {
        const QByteArray name = QByteArray::number(length);
        QTest::newRow(name + " in one read") << length << -1;
        QTest::newRow(name + " header split") << length << 17;
        QTest::newRow(name + " length field split") << length << 30;
        QTest::newRow(name + " read ends after header") << length << int(agwpe::HeaderSize);
    }
}

void TestAgwpe::oversizedStopsTheStream()
{
    QFETCH(quint32, length);
    QFETCH(int, cut);

    const QByteArray a = frame(numbered(40, 5));
    const QByteArray b = frame({});
    const QByteArray after = frame(numbered(8, 6));
    // Whatever follows a bad header is not a frame; nothing of it may come out.
    const QByteArray bad = header(length) + QByteArray(200 * 1024, 'x') + after;

    Feeder feeder;
    const int badStart = int(a.size() + b.size());
    const QByteArray stream = a + b + bad;
    if (cut < 0)
        QCOMPARE(feeder.feed(stream), Result::Oversized);
    else {
        // A complete header is judged at once, even with no data after it.
        const Result first = cut >= int(agwpe::HeaderSize) ? Result::Oversized : Result::Ok;
        QCOMPARE(feeder.feed(stream.left(badStart + cut)), first);
        QCOMPARE(feeder.feed(stream.mid(badStart + cut)), Result::Oversized);
    }
    QCOMPARE(feeder.frames, (QList{a, b}));
    QCOMPARE(feeder.assembler.oversizedLength(), length);
    QVERIFY2(feeder.assembler.pendingBytes() <= agwpe::HeaderSize,
             QByteArray::number(qulonglong(feeder.assembler.pendingBytes())));

    // The assembler takes nothing more until it is reset.
    QCOMPARE(feeder.feed(after), Result::Oversized);
    QCOMPARE(feeder.frames.size(), 2);
    QCOMPARE(feeder.assembler.pendingBytes(), std::size_t(0));

    feeder.assembler.reset();
    QCOMPARE(feeder.assembler.oversizedLength(), 0u);
    feeder.frames.clear();
    feeder.feedCut(after + a, {3});
    QCOMPARE(feeder.frames, (QList{after, a}));
    QCOMPARE(feeder.results.last(), Result::Ok);
}

void TestAgwpe::randomChunks_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 7u, 42u, 1234u, 20240130u})
        QTest::newRow(QByteArray::number(seed)) << seed;
}

void TestAgwpe::randomChunks()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);

    QList<QByteArray> frames;
    QByteArray stream;
    for (int i = 0; i < 300; ++i) {
        // Lengths 0 and 1 are the edge cases; give them a fair share.
        const int pick = random.bounded(10);
        const int length = pick == 0 ? 0 : pick == 1 ? 1 : random.bounded(3001);
        QByteArray data(length, Qt::Uninitialized);
        for (char &c : data)
            c = char(random.bounded(256));
        frames << frame(data, char(random.bounded(256)));
        stream += frames.last();
    }

    // Runs of one-byte reads, small reads that cut headers, and large reads
    // that hold many frames.
    QList<int> cuts;
    int position = 0;
    while (true) {
        const int kind = random.bounded(4);
        const int step = kind == 0 ? 1 : kind == 1 ? random.bounded(1, 40)
                       : kind == 2 ? random.bounded(1, 4000) : random.bounded(1, 40000);
        const int count = kind == 0 ? random.bounded(1, 80) : 1;
        for (int i = 0; i < count; ++i)
            position += step;
        if (position >= stream.size())
            break;
        cuts << position;
    }

    Feeder feeder;
    feeder.feedCut(stream, cuts);

    QCOMPARE(feeder.frames.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i)
        QVERIFY2(feeder.frames.at(i) == frames.at(i), QByteArray::number(i));
    QVERIFY(!feeder.results.contains(Result::Oversized));
    QCOMPARE(feeder.assembler.pendingBytes(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestAgwpe)
#include "tst_agwpe.moc"
