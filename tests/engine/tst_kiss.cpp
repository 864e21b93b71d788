// The KISS reader: frames between FENDs, escapes, command bytes and ports,
// SMACK CRCs and the switch to SMACK, faults and resynchronisation, the
// bytes before a stream's first FEND, and streams cut anywhere.
#include "kiss.h"

#include <QTest>

using namespace korvale;
using kiss::Deframer;
using kiss::Flag;

namespace {

// One frame as text, "command|data in hex|flags", so that a table of cases
// reads like the stream it describes.
QString describe(const kiss::Frame &frame)
{
    QStringList flags;
    if (frame.flags & Flag::BadCrc)
        flags << QStringLiteral("crc");
    if (frame.flags & Flag::BadEscape)
        flags << QStringLiteral("escape");
    if (frame.flags & Flag::Oversized)
        flags << QStringLiteral("long");
    return QStringLiteral("%1|%2|%3")
            .arg(frame.command, 2, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(frame.data.toByteArray().toHex()))
            .arg(flags.join(u','));
}

// Feeds the pieces in turn and describes every frame; the views are read
// only after each feed() has returned, as a link reads them.
struct Reader
{
    Deframer deframer;
    QStringList frames;
    qsizetype mostPending = 0;
    quint64 dropped() const { return deframer.droppedBytes(); }

    void feed(const QByteArray &piece)
    {
        std::vector<kiss::Frame> got;
        deframer.feed(piece, [&got](const kiss::Frame &f) { got.push_back(f); });
        for (const kiss::Frame &f : got)
            frames << describe(f);
        mostPending = std::max(mostPending, deframer.pendingBytes());
    }
};

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

class TestKiss : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void framesSplitAtEveryByte_data() { frames_data(); }
    void framesSplitAtEveryByte();
    void framesByteByByte_data() { frames_data(); }
    void framesByteByByte();
    void ports_data();
    void ports();
    void bytesBeforeTheFirstFend_data();
    void bytesBeforeTheFirstFend();
    void bytesBeforeTheFirstFendSplitAtEveryByte_data() { bytesBeforeTheFirstFend_data(); }
    void bytesBeforeTheFirstFendSplitAtEveryByte();
    void resetForgetsSmack();
    void plainFramesAreViewsIntoTheRead();
    void streamWithoutFendStaysBounded();
    void resetDropsThePartialFrame();
    void crc_data();
    void crc();
    void crcIsTheRemainderOfTheGenerator();
    void encodeFrame_data();
    void encodeFrame();
    void initText_data();
    void initText();
};

void TestKiss::frames_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one data frame") << bytes("c000414243c0") << QStringList{"00|414243|"};
    QTest::newRow("frame not yet ended") << bytes("c000414243") << QStringList{};
    QTest::newRow("escaped FEND and FESC")
            << bytes("c00001dbdc02dbdd03c0") << QStringList{"00|01c002db03|"};
    QTest::newRow("escapes at both ends")
            << bytes("c000dbdddbdcc0") << QStringList{"00|dbc0|"};
    QTest::newRow("escaped command byte") << bytes("c0dbdc41c0") << QStringList{"c0|41|"};
    QTest::newRow("several frames, shared FENDs")
            << bytes("c00041c01042c0c02043c0") << QStringList{"00|41|", "10|42|", "20|43|"};
    QTest::newRow("empty frames ignored") << bytes("c0c0c000aac0c0c0") << QStringList{"00|aa|"};
    QTest::newRow("only FENDs") << bytes("c0c0c0") << QStringList{};
    QTest::newRow("data frame with no AX.25 bytes") << bytes("c000c0") << QStringList{"00||"};
    QTest::newRow("commands other than data")
            << bytes("c00132c00205c01603c0ff00c0") << QStringList{"01|32|", "02|05|", "16|03|", "ff|00|"};

    // SMACK: CRC-16 over command byte and frame, low byte first. The
    // values were computed by long division, independently of the reader.
    // The stream is SMACK from its first frame with the top bit set whose
    // CRC checks; before it the top bit is a KISS port's (ports 8 to 15).
    const QByteArray good = bytes("c0a068656c6c6fca94c0");
    QTest::newRow("SMACK good CRC") << good << QStringList{"a0|68656c6c6f|"};
    QTest::newRow("SMACK CRC byte escaped as FEND") << bytes("c0800061dbdcc0") << QStringList{"80|00|"};
    QTest::newRow("SMACK CRC byte escaped as FESC") << bytes("c0802461dbddc0") << QStringList{"80|24|"};
    QTest::newRow("SMACK bad CRC") << good + bytes("a068656c6c6fca95c0")
                                   << QStringList{"a0|68656c6c6f|", "a0|68656c6c6f|crc"};
    QTest::newRow("SMACK CRC bytes swapped") << good + bytes("a068656c6c6f94cac0")
                                             << QStringList{"a0|68656c6c6f|", "a0|68656c6c6f|crc"};
    QTest::newRow("SMACK without room for a CRC") << good + bytes("a041c0")
                                                  << QStringList{"a0|68656c6c6f|", "a0|41|crc"};
    QTest::newRow("SMACK command other than data") << bytes("c0900102807cc0") << QStringList{"90|0102|"};
    QTest::newRow("SMACK frame then plain frame")
            << bytes("c0800061dbdcc00041c0") << QStringList{"80|00|", "00|41|"};
    QTest::newRow("top bit before a good CRC: KISS ports 8 to 15")
            << bytes("c0a068656c6c6fca95c0c0f04344c0") << QStringList{"a0|68656c6c6fca95|", "f0|4344|"};
    QTest::newRow("too short for a CRC before SMACK") << bytes("c0a041c0") << QStringList{"a0|41|"};
    QTest::newRow("KISS port 10, then SMACK from the good CRC on")
            << bytes("c0a04142c0") + good + bytes("a04142c0")
            << QStringList{"a0|4142|", "a0|68656c6c6f|", "a0||crc"};

    // A bad escape ends the frame before it; the reader picks up at the
    // next FEND.
    QTest::newRow("bad escape, then resynchronised")
            << bytes("c0004142db4344c00045c0") << QStringList{"00|4142|escape", "00|45|"};
    QTest::newRow("FESC right before FEND") << bytes("c00041dbc00045c0") << QStringList{"00|41|escape", "00|45|"};
    QTest::newRow("bad escape before the command byte")
            << bytes("c0db41c00046c0") << QStringList{"00||escape", "00|46|"};
    QTest::newRow("FESC FESC") << bytes("c00041dbdbdcc00047c0") << QStringList{"00|41|escape", "00|47|"};

    // Over-long: MaxFrameSize bytes between FENDs pass, one more does not.
    const QByteArray fill(kiss::MaxFrameSize - 1, 'x');
    const QString fillHex = QString::fromLatin1(fill.toHex());
    QTest::newRow("longest frame") << QByteArray('\xC0' + QByteArray(1, '\0') + fill + '\xC0')
                                   << QStringList{"00|" + fillHex + "|"};
    QTest::newRow("one byte too long, then resynchronised")
            << QByteArray('\xC0' + QByteArray(1, '\0') + fill + "y" + '\xC0' + bytes("0048c0"))
            << QStringList{"00|" + fillHex + "|long", "00|48|"};
    QTest::newRow("too long through escapes")
            << QByteArray('\xC0' + QByteArray(1, '\0') + fill + bytes("dbdcdbdc") + '\xC0' + bytes("0049c0"))
            << QStringList{"00|" + fillHex + "|long", "00|49|"};
    QTest::newRow("far too long") << QByteArray('\xC0' + QByteArray(1, '\0') + fill + QByteArray(9000, 'w') + '\xC0'
                                                + bytes("004ac0"))
                                  << QStringList{"00|" + fillHex + "|long", "00|4a|"};
}

void TestKiss::frames()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    Reader reader;
    reader.feed(stream);
    QCOMPARE(reader.frames, expected);
    QVERIFY(reader.mostPending <= kiss::MaxFrameSize);
}

// The stream in two reads, cut at every place: each frame comes out the
// same, once, in order.
void TestKiss::framesSplitAtEveryByte()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        Reader reader;
        reader.feed(stream.first(cut));
        reader.feed(stream.sliced(cut));
        QVERIFY2(reader.frames == expected, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(reader.frames.join(u' '))));
        QVERIFY(reader.mostPending <= kiss::MaxFrameSize);
    }
}

void TestKiss::framesByteByByte()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    Reader reader;
    reader.feed(QByteArray()); // an empty read changes nothing
    for (char c : stream)
        reader.feed(QByteArray(1, c));
    QCOMPARE(reader.frames, expected);
    QVERIFY(reader.mostPending <= kiss::MaxFrameSize);
}

void TestKiss::ports_data()
{
    QTest::addColumn<int>("nibble"); // the command byte's high nibble
    QTest::addColumn<bool>("crc");   // a good SMACK CRC follows the frame
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("smack");
    for (int n = 0; n < 16; ++n)
        QTest::addRow("port %d", n) << n << false << n << false;
    // With a good CRC the top bit is SMACK's: 8 to 15 are SMACK frames of
    // ports 0 to 7.
    for (int n = 8; n < 16; ++n)
        QTest::addRow("SMACK port %d", n - 8) << n << true << n - 8 << true;
}

void TestKiss::ports()
{
    QFETCH(int, nibble);
    QFETCH(bool, crc);
    QFETCH(int, port);
    QFETCH(bool, smack);
    QByteArray content(1, char(nibble << 4));
    content += "ABC";
    if (crc) {
        // CRC written out bitwise here, apart from the reader's table.
        quint16 crc = 0;
        for (char c : content) {
            crc ^= quint8(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        }
        content += char(crc & 0xFF);
        content += char(crc >> 8);
    }
    QByteArray stream = '\xC0' + content.replace('\xDB', "\xDB\xDD").replace('\xC0', "\xDB\xDC") + '\xC0';
    std::vector<kiss::Frame> got;
    Deframer deframer;
    deframer.feed(stream, [&got](const kiss::Frame &f) { got.push_back(f); });
    QCOMPARE(got.size(), std::size_t(1));
    QCOMPARE(got[0].port(), port);
    QCOMPARE(got[0].isSmack(), smack);
    QVERIFY(got[0].isData());
    QCOMPARE(got[0].data, QByteArrayView("ABC"));
    QVERIFY(!got[0].flags);
}

// Frames without escapes are not copied: their data lies in the read.
void TestKiss::plainFramesAreViewsIntoTheRead()
{
    const QByteArray read = bytes("c00041c01042c02043dbdc44c0");
    Deframer deframer;
    std::vector<kiss::Frame> got;
    deframer.feed(read, [&got](const kiss::Frame &f) { got.push_back(f); });
    QCOMPARE(got.size(), std::size_t(3));
    QCOMPARE(got[0].data.data(), read.constData() + 2);
    QCOMPARE(got[1].data.data(), read.constData() + 5);
    QCOMPARE(got[2].data, QByteArrayView("\x43\xC0\x44"));
    QVERIFY(got[2].data.data() < read.constData() || got[2].data.data() >= read.constData() + read.size());
}

// A megabyte without FEND: one oversized frame, then nothing kept but the
// skip; the next FEND brings the reader back.
void TestKiss::streamWithoutFendStaysBounded()
{
    Reader reader;
    reader.feed(bytes("c000"));
    for (int i = 0; i < 256; ++i) {
        reader.feed(QByteArray(4096, char(i == 100 ? 0xDB : 'n')));
        QVERIFY(reader.deframer.pendingBytes() <= kiss::MaxFrameSize);
    }
    QCOMPARE(reader.frames.size(), 1);
    QVERIFY(reader.frames[0].endsWith(u"|long"));
    reader.feed(bytes("c00041c0"));
    QCOMPARE(reader.frames.size(), 2);
    QCOMPARE(reader.frames[1], QStringLiteral("00|41|"));
}

void TestKiss::resetDropsThePartialFrame()
{
    Reader reader;
    reader.feed(bytes("c00041db"));
    QCOMPARE(reader.deframer.pendingBytes(), 2);
    reader.deframer.reset();
    QCOMPARE(reader.deframer.pendingBytes(), 0);
    // Would have been a FEND in the old frame; in the new stream, bytes
    // before its first FEND.
    reader.feed(bytes("dc42c00043c0"));
    QCOMPARE(reader.frames, QStringList{"00|43|"});
    QCOMPARE(reader.dropped(), 2u);
}

// What comes before a stream's first FEND is the end of a frame begun
// before the link listened, or a TNC's own text: dropped and counted, never
// taken for a frame.
void TestKiss::bytesBeforeTheFirstFend_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("dropped");
    QTest::newRow("FEND first") << bytes("c000414243c0") << QStringList{"00|414243|"} << 0;
    QTest::newRow("the end of a frame") << bytes("00414243c0") << QStringList{} << 4;
    QTest::newRow("then frames") << bytes("414243c00044c0c00045c0") << QStringList{"00|44|", "00|45|"} << 3;
    QTest::newRow("no FEND yet") << bytes("4142") << QStringList{} << 2;
    QTest::newRow("escapes before the FEND") << bytes("dbdcdbc00041c0") << QStringList{"00|41|"} << 3;
    QTest::newRow("a TNC's text") << QByteArray("cmd:KISS ON\r\n") + bytes("c00041c0") << QStringList{"00|41|"}
                                  << 13;
    QTest::newRow("a FEND in the frame after is no first FEND")
            << bytes("41c0004243c04445c0") << QStringList{"00|4243|", "44|45|"} << 1;
}

void TestKiss::bytesBeforeTheFirstFend()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(int, dropped);
    Reader reader;
    reader.feed(stream);
    QCOMPARE(reader.frames, expected);
    QCOMPARE(reader.dropped(), quint64(dropped));
    QCOMPARE(reader.deframer.pendingBytes(), 0);
}

void TestKiss::bytesBeforeTheFirstFendSplitAtEveryByte()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    QFETCH(int, dropped);
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        Reader reader;
        reader.feed(stream.first(cut));
        reader.feed(stream.sliced(cut));
        QVERIFY2(reader.frames == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY2(reader.dropped() == quint64(dropped), qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
}

// A new connection may be another TNC: SMACK is learnt again.
void TestKiss::resetForgetsSmack()
{
    std::vector<kiss::Frame> got;
    Deframer deframer;
    QByteArray fed; // a frame's data points into the bytes it was read from
    const auto feed = [&](const QByteArray &stream) {
        got.clear();
        fed = stream;
        deframer.feed(fed, [&got](const kiss::Frame &f) { got.push_back(f); });
    };
    feed(bytes("c0a068656c6c6fca94c0c0a04142c0"));
    QCOMPARE(got.size(), std::size_t(2));
    QVERIFY(got[1].isSmack());
    QCOMPARE(got[1].port(), 2);
    QVERIFY(got[1].flags & Flag::BadCrc);
    deframer.reset();
    feed(bytes("c0a04142c0"));
    QCOMPARE(got.size(), std::size_t(1));
    QVERIFY(!got[0].isSmack());
    QCOMPARE(got[0].port(), 10);
    QVERIFY(!got[0].flags);
    QCOMPARE(got[0].data, QByteArrayView("AB"));
}

void TestKiss::crc_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0xBB3D;
    QTest::newRow("empty") << QByteArray() << 0x0000;
    QTest::newRow("one zero byte") << bytes("00") << 0x0000;
    QTest::newRow("SMACK command byte") << bytes("80") << 0xA001;
    QTest::newRow("UI frame") << bytes("8082a0a4a64040609c60868298986103f074657374") << 0xBC2E;
}

void TestKiss::crc()
{
    QFETCH(QByteArray, input);
    QFETCH(int, crc);
    QCOMPARE(int(kiss::smackCrc(input)), crc);
    // In pieces, carrying the CRC along.
    const qsizetype half = input.size() / 2;
    QCOMPARE(int(kiss::smackCrc(input.sliced(half), kiss::smackCrc(input.first(half)))), crc);
    // With the CRC appended low byte first, the CRC over all is 0.
    QCOMPARE(int(kiss::smackCrc(input + char(crc & 0xFF) + char(crc >> 8))), 0);
}

// SMACK's CRC as its description defines it, worked out the long way: the
// bits in the order the line sends them (each byte least significant bit
// first), times x^16, divided by x^16 + x^15 + x^2 + 1 with a register
// starting at 0; the remainder's x^15 coefficient is the CRC's lowest bit.
// Compared with the reader's table on strings of every length to 64 and
// every byte value.
void TestKiss::crcIsTheRemainderOfTheGenerator()
{
    const auto longDivision = [](QByteArrayView bytes) {
        constexpr quint32 generator = (1u << 16) | (1u << 15) | (1u << 2) | 1u;
        quint32 remainder = 0;
        const auto shiftIn = [&remainder](unsigned bit) {
            remainder = (remainder << 1) | bit;
            if (remainder & (1u << 16))
                remainder ^= generator;
        };
        for (const char c : bytes) {
            for (int bit = 0; bit < 8; ++bit)
                shiftIn((quint8(c) >> bit) & 1u);
        }
        for (int bit = 0; bit < 16; ++bit)
            shiftIn(0);
        quint16 crc = 0;
        for (int bit = 0; bit < 16; ++bit) {
            if (remainder & (1u << (15 - bit)))
                crc |= quint16(1u << bit);
        }
        return crc;
    };
    QByteArray bytes;
    quint32 seed = 0x2545F491; // a fixed walk through the byte values
    for (int length = 0; length <= 64; ++length) {
        QCOMPARE(kiss::smackCrc(bytes), longDivision(bytes));
        seed = seed * 1664525u + 1013904223u;
        bytes.append(char(seed >> 24));
    }
    for (int value = 0; value < 256; ++value) {
        const QByteArray frame{char(0x80), char(value)};
        QCOMPARE(kiss::smackCrc(frame), longDivision(frame));
    }
}

void TestKiss::encodeFrame_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("smack");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("port 0") << 0 << QByteArray("AB") << false << bytes("c0004142c0");
    QTest::newRow("port 15, escapes") << 15 << bytes("c0db") << false << bytes("c0f0dbdcdbddc0");
    QTest::newRow("SMACK port 2") << 2 << QByteArray("hello") << true << bytes("c0a068656c6c6fca94c0");
    QTest::newRow("SMACK CRC escaped") << 0 << bytes("00") << true << bytes("c0800061dbdcc0");
}

void TestKiss::encodeFrame()
{
    QFETCH(int, port);
    QFETCH(QByteArray, data);
    QFETCH(bool, smack);
    QFETCH(QByteArray, expected);
    QCOMPARE(kiss::encodeFrame(port, data, smack).toHex(), expected.toHex());
}

void TestKiss::initText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // empty with an error
    QTest::addColumn<QString>("error");
    QTest::newRow("plain") << "KISS ON" << QByteArray("KISS ON") << QString();
    QTest::newRow("carriage return") << "KISS ON\\r" << QByteArray("KISS ON\r") << QString();
    QTest::newRow("all escapes") << "\\r\\n\\t\\\\\\xC0\\x1b" << QByteArray("\r\n\t\\\xC0\x1b") << QString();
    QTest::newRow("Latin-1") << QString::fromUtf8("\u00e9") << QByteArray("\xE9") << QString();
    QTest::newRow("unknown escape") << "ab\\q" << QByteArray()
                                    << "Unknown escape \\q at column 3 of the init text";
    QTest::newRow("short hex") << "\\x4" << QByteArray() << "Unknown escape \\x at column 1 of the init text";
    QTest::newRow("trailing backslash") << "ab\\" << QByteArray()
                                        << "Backslash without an escape at column 3 of the init text";
    QTest::newRow("outside Latin-1") << QString::fromUtf8("a\u20ac") << QByteArray()
                                     << "Character outside Latin-1 at column 2 of the init text";
}

void TestKiss::initText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QString message;
    const std::optional<QByteArray> decoded = kiss::decodeInitText(text, &message);
    QCOMPARE(decoded.has_value(), error.isEmpty());
    if (decoded)
        QCOMPARE(decoded->toHex(), bytes.toHex());
    QCOMPARE(message, error);
}

QTEST_APPLESS_MAIN(TestKiss)
#include "tst_kiss.moc"
