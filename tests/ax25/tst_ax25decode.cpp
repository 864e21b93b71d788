// Decoding AX.25 frames, their monitor notation, and encoding them back.
// Frames are built by hand here, byte by byte, so that each bit the decoder
// reads is set on purpose.

#include "ax25.h"

#include <QRandomGenerator>
#include <QTest>

using namespace korvale;
using ax25::Flag;
using ax25::Flags;
using ax25::FrameType;

namespace {

// One address field: the call shifted left, the SSID byte with its C/H bit,
// reserved bits (both set unless told) and end bit.
QByteArray address(QByteArrayView call, int ssid = 0, bool chBit = false, bool last = false,
                   quint8 reserved = 0x60)
{
    QByteArray out;
    for (int i = 0; i < 6; ++i)
        out.append(char((i < call.size() ? call[i] : ' ') << 1));
    out.append(char((chBit ? 0x80 : 0) | reserved | ssid << 1 | (last ? 1 : 0)));
    return out;
}

// N0CALL>N1CALL; a command unless told otherwise.
QByteArray addresses(bool destinationC = true, bool sourceC = false)
{
    return address("N1CALL", 0, destinationC) + address("N0CALL", 0, sourceC, true);
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

QByteArray notationOf(QByteArrayView frame)
{
    QByteArray out;
    ax25::appendNotation(out, ax25::decode(frame));
    return out;
}

// Frames with no flag but the informational one must encode to themselves.
void verifyRoundTrip(const QByteArray &frame)
{
    const ax25::DecodedFrame decoded = ax25::decode(frame);
    if (decoded.flags & ~Flags(Flag::ReservedBits))
        return;
    QCOMPARE(ax25::encode(decoded).toHex(' '), frame.toHex(' '));
}

} // namespace

Q_DECLARE_METATYPE(korvale::ax25::FrameType)
Q_DECLARE_METATYPE(korvale::ax25::Flags)

class TestAx25Decode : public QObject
{
    Q_OBJECT

private slots:
    void decodesControlField_data();
    void decodesControlField();
    void decodesNumbersAndPid();
    void commandResponseAndRepeated_data();
    void commandResponseAndRepeated();
    void decodesSsidsAndEightDigipeaters();
    void flagsAnomalies_data();
    void flagsAnomalies();
    void neverReadsPastTheEnd();
    void escapesInformation_data();
    void escapesInformation();
    void latin1Text_data();
    void latin1Text();
    void callText_data();
    void callText();
    void namesFlags();
    void encodesBuiltFrames();
    void encodesWhatMonitorLinesBuild();
    void notationLengthWithoutBuilding();
};

void TestAx25Decode::decodesControlField_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<FrameType>("type");
    QTest::addColumn<QByteArray>("notation");

    const QByteArray command = addresses(true, false);
    const QByteArray response = addresses(false, true);

    // ns=1, p=1, nr=2: 010 1 001 0
    QTest::newRow("I") << command + bytes({0x52, 0xF0}) + "hello" << FrameType::I
                       << QByteArray("N0CALL>N1CALL (I cmd, n(s)=1, n(r)=2, p=1, pid=0xf0):hello");
    QTest::newRow("I empty info") << command + bytes({0x00, 0xCF}) << FrameType::I
                                  << QByteArray("N0CALL>N1CALL (I cmd, n(s)=0, n(r)=0, p=0, pid=0xcf):");
    QTest::newRow("RR") << response + bytes({0x51}) << FrameType::RR
                        << QByteArray("N0CALL>N1CALL (RR res, n(r)=2, f=1)");
    QTest::newRow("RNR") << command + bytes({0xE5}) << FrameType::RNR
                         << QByteArray("N0CALL>N1CALL (RNR cmd, n(r)=7, p=0)");
    QTest::newRow("REJ") << response + bytes({0x69}) << FrameType::REJ
                         << QByteArray("N0CALL>N1CALL (REJ res, n(r)=3, f=0)");
    QTest::newRow("SREJ") << response + bytes({0x1D}) << FrameType::SREJ
                          << QByteArray("N0CALL>N1CALL (SREJ res, n(r)=0, f=1)");
    QTest::newRow("SABM") << command + bytes({0x3F}) << FrameType::SABM
                          << QByteArray("N0CALL>N1CALL (SABM cmd, p=1)");
    QTest::newRow("SABME") << command + bytes({0x6F}) << FrameType::SABME
                           << QByteArray("N0CALL>N1CALL (SABME cmd, p=0)");
    QTest::newRow("DISC") << command + bytes({0x53}) << FrameType::DISC
                          << QByteArray("N0CALL>N1CALL (DISC cmd, p=1)");
    QTest::newRow("DM") << response + bytes({0x1F}) << FrameType::DM
                        << QByteArray("N0CALL>N1CALL (DM res, f=1)");
    QTest::newRow("UA") << response + bytes({0x73}) << FrameType::UA
                        << QByteArray("N0CALL>N1CALL (UA res, f=1)");
    QTest::newRow("FRMR") << response + bytes({0x87, 0x01, 0x02, 0x03}) << FrameType::FRMR
                          << QByteArray("N0CALL>N1CALL (FRMR res, f=0):<0x01><0x02><0x03>");
    QTest::newRow("UI with PID F0") << command + bytes({0x03, 0xF0}) + "hi" << FrameType::UI
                                    << QByteArray("N0CALL>N1CALL:hi");
    QTest::newRow("UI response with PID F0") << response + bytes({0x13, 0xF0}) + "hi" << FrameType::UI
                                             << QByteArray("N0CALL>N1CALL:hi");
    QTest::newRow("UI with other PID") << command + bytes({0x13, 0xCF}) + "x" << FrameType::UI
                                       << QByteArray("N0CALL>N1CALL (UI cmd, p=1, pid=0xcf):x");
    QTest::newRow("XID") << command + bytes({0xBF, 0x82, 0x80}) << FrameType::XID
                         << QByteArray("N0CALL>N1CALL (XID cmd, p=1):<0x82><0x80>");
    QTest::newRow("TEST") << command + bytes({0xF3}) + "abc" << FrameType::TEST
                          << QByteArray("N0CALL>N1CALL (TEST cmd, p=1):abc");
    QTest::newRow("TEST empty") << response + bytes({0xE3}) << FrameType::TEST
                                << QByteArray("N0CALL>N1CALL (TEST res, f=0):");
    QTest::newRow("unknown U") << command + bytes({0x17}) << FrameType::Unknown
                               << QByteArray("N0CALL>N1CALL (unknown cmd, control=0x17) [unknown control]");
    // Modulo 8 cannot be: 0x05 is no PID, 0xF0 after it is one.
    QTest::newRow("I modulo 128") << command + bytes({0x02, 0x05, 0xF0}) + "m" << FrameType::I
                                  << QByteArray("N0CALL>N1CALL (I cmd, mod 128, n(s)=1, n(r)=2, p=1, pid=0xf0):m");
    QTest::newRow("I modulo 8, defined PID") << command + bytes({0x02, 0xCC, 0xF0}) << FrameType::I
                                             << QByteArray("N0CALL>N1CALL (I cmd, n(s)=1, n(r)=0, p=0, pid=0xcc):\xc3\xb0"); // 0xF0 as Latin-1
    QTest::newRow("I modulo 8, two undefined bytes") << command + bytes({0x02, 0x05, 0x05}) << FrameType::I
                                                     << QByteArray("N0CALL>N1CALL (I cmd, n(s)=1, n(r)=0, p=0, pid=0x05):<0x05>");
    QTest::newRow("RR modulo 128") << response + bytes({0x01, 0xC9}) << FrameType::RR
                                   << QByteArray("N0CALL>N1CALL (RR res, mod 128, n(r)=100, f=1)");
    QTest::newRow("SREJ modulo 128") << command + bytes({0x0D, 0x04}) << FrameType::SREJ
                                     << QByteArray("N0CALL>N1CALL (SREJ cmd, mod 128, n(r)=2, p=0)");
    // Upper bits set: a modulo 8 RR with a stray information byte.
    QTest::newRow("RR modulo 8 with info") << response + bytes({0x51, 0x00}) << FrameType::RR
                                           << QByteArray("N0CALL>N1CALL (RR res, n(r)=2, f=1):<0x00>");
    QTest::newRow("RR modulo 8, two bytes after") << response + bytes({0x01, 0x04, 0x04}) << FrameType::RR
                                                  << QByteArray("N0CALL>N1CALL (RR res, n(r)=0, f=0):<0x04><0x04>");
}

void TestAx25Decode::decodesControlField()
{
    QFETCH(QByteArray, frame);
    QFETCH(FrameType, type);
    QFETCH(QByteArray, notation);

    const ax25::DecodedFrame decoded = ax25::decode(frame);
    QCOMPARE(decoded.type, type);
    QCOMPARE(notationOf(frame), notation);
    QCOMPARE(ax25::notation(decoded), QString::fromUtf8(notation));
    QCOMPARE(ax25::notationLength(decoded), QString::fromUtf8(notation).size());
    verifyRoundTrip(frame);
}

void TestAx25Decode::decodesNumbersAndPid()
{
    const QByteArray info("payload");
    // 0xFE is no PID, so modulo 128: N(S) 1, N(R) 127, P 0.
    const QByteArray frame = addresses() + bytes({0x02, 0xFE, 0xF0}) + info;
    const ax25::DecodedFrame decoded = ax25::decode(frame);
    QCOMPARE(decoded.type, FrameType::I);
    QVERIFY(decoded.modulo128);
    QCOMPARE(decoded.controlSize, 2);
    QCOMPARE(decoded.control, 0xFE02);
    QCOMPARE(decoded.ns, 1);
    QCOMPARE(decoded.nr, 127);
    QVERIFY(!decoded.pollFinal);
    QCOMPARE(decoded.pid, std::optional<quint8>(0xF0));
    QCOMPARE(decoded.info, QByteArrayView(info));
    // The information views the input, it is not a copy.
    QCOMPARE(decoded.info.data(), frame.constData() + frame.size() - info.size());
    QCOMPARE(decoded.flags, Flags());
    verifyRoundTrip(frame);

    const ax25::DecodedFrame rr = ax25::decode(addresses() + bytes({0xF1}));
    QVERIFY(!rr.pid);
    QCOMPARE(rr.nr, 7);
    QCOMPARE(rr.controlSize, 1);
    QCOMPARE(rr.control, 0xF1);
}

void TestAx25Decode::commandResponseAndRepeated_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("notation");
    QTest::addColumn<Flags>("flags");

    const QByteArray rr = bytes({0x11});
    const QByteArray destination = address("APRS", 0, true);
    const QByteArray source = address("N0CALL", 0, false);
    auto digi = [](QByteArrayView call, bool h, bool last = false) { return address(call, 0, h, last); };

    QTest::newRow("C 1/0 command") << address("B", 0, true) + address("A", 0, false, true) + rr
                                   << QByteArray("A>B (RR cmd, n(r)=0, p=1)") << Flags();
    QTest::newRow("C 0/1 response") << address("B", 0, false) + address("A", 0, true, true) + rr
                                    << QByteArray("A>B (RR res, n(r)=0, f=1)") << Flags();
    QTest::newRow("C 1/1 v1") << address("B", 0, true) + address("A", 0, true, true) + rr
                              << QByteArray("A>B (RR v1, n(r)=0, p/f=1)") << Flags();
    QTest::newRow("C 0/0 v1") << address("B", 0, false) + address("A", 0, false, true) + rr
                              << QByteArray("A>B (RR v1, n(r)=0, p/f=1)") << Flags();

    const QByteArray ui = bytes({0x03, 0xF0}) + "x";
    QTest::newRow("none repeated") << destination + source + digi("D1", false) + digi("D2", false, true) + ui
                                   << QByteArray("N0CALL>APRS,D1,D2:x") << Flags();
    QTest::newRow("first repeated") << destination + source + digi("D1", true) + digi("D2", false, true) + ui
                                    << QByteArray("N0CALL>APRS,D1*,D2:x") << Flags();
    // The star goes after the last repeated one only.
    QTest::newRow("all repeated") << destination + source + digi("D1", true) + digi("D2", true)
                                         + digi("D3", true, true) + ui
                                  << QByteArray("N0CALL>APRS,D1,D2,D3*:x") << Flags();
    QTest::newRow("out of order") << destination + source + digi("D1", false) + digi("D2", true, true) + ui
                                  << QByteArray("N0CALL>APRS,D1,D2*:x [H bits out of order]")
                                  << Flags(Flag::HBitOrder);
    QTest::newRow("gap in repeated") << destination + source + digi("D1", true) + digi("D2", false)
                                            + digi("D3", true, true) + ui
                                     << QByteArray("N0CALL>APRS,D1,D2,D3*:x [H bits out of order]")
                                     << Flags(Flag::HBitOrder);
}

void TestAx25Decode::commandResponseAndRepeated()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, notation);
    QFETCH(Flags, flags);

    QCOMPARE(notationOf(frame), notation);
    QCOMPARE(ax25::decode(frame).flags, flags);
    verifyRoundTrip(frame);
}

void TestAx25Decode::decodesSsidsAndEightDigipeaters()
{
    QByteArray frame = address("APZ123", 15, true) + address("N0CALL", 0, false);
    for (int i = 1; i <= 8; ++i)
        frame += address("DIGI" + QByteArray::number(i), i == 8 ? 15 : i - 1, i <= 3, i == 8);
    frame += bytes({0x03, 0xF0}) + "8";

    const ax25::DecodedFrame decoded = ax25::decode(frame);
    QCOMPARE(decoded.flags, Flags());
    QCOMPARE(decoded.addressCount, ax25::MaxAddresses);
    QCOMPARE(decoded.digipeaters().size(), std::size_t(8));
    QCOMPARE(decoded.destination().ssid, 15);
    QCOMPARE(decoded.source().ssid, 0);
    QCOMPARE(decoded.digipeaters()[7].callView(), QByteArrayView("DIGI8"));
    QCOMPARE(notationOf(frame),
             QByteArray("N0CALL>APZ123-15,DIGI1,DIGI2-1,DIGI3-2*,DIGI4-3,DIGI5-4,DIGI6-5,DIGI7-6,DIGI8-15:8"));
    verifyRoundTrip(frame);
}

void TestAx25Decode::flagsAnomalies_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<QByteArray>("notation");

    const QByteArray ui = bytes({0x03, 0xF0});
    QTest::newRow("two addresses only") << addresses()
                                        << (Flag::ShortFrame | Flag::UnknownControl)
                                        << QByteArray("N0CALL>N1CALL (unknown cmd, no control) [short frame, unknown control]");
    QTest::newRow("empty") << QByteArray() << (Flag::ShortFrame | Flag::AddressCutShort | Flag::UnknownControl)
                           << QByteArray("?>? (unknown v1, no control) [short frame, address cut short, unknown control]");
    // What is left of the cut address shows as information.
    QTest::newRow("cut inside source") << address("N1CALL", 0, true) + QByteArray("\x9c\x60\x86", 3)
                                       << (Flag::ShortFrame | Flag::AddressCutShort | Flag::UnknownControl)
                                       << QByteArray("?>N1CALL (unknown cmd, no control):<0x9c>`<0x86> [short frame, address cut short, unknown control]");
    QTest::newRow("end bit on destination") << address("N1CALL", 0, true, true) + ui + "abcdef"
                                            << Flags(Flag::AddressCutShort)
                                            << QByteArray("?>N1CALL:abcdef [address cut short]");
    QByteArray noEnd = address("N1CALL", 0, true) + address("N0CALL");
    for (int i = 0; i < 8; ++i)
        noEnd += address("WIDE" + QByteArray::number(i));
    QTest::newRow("no end within ten addresses")
        << noEnd + ui + "x" << Flags(Flag::NoAddressEnd)
        << QByteArray("N0CALL>N1CALL,WIDE0,WIDE1,WIDE2,WIDE3,WIDE4,WIDE5,WIDE6,WIDE7:x [no address end]");
    QTest::newRow("lower case call") << address("N1CALL", 0, true) + address("n0call", 0, false, true) + ui + "x"
                                     << Flags(Flag::BadCall) << QByteArray("n0call>N1CALL:x [bad call]");
    QTest::newRow("inner space") << address("N1CALL", 0, true) + address("N0 CAL", 0, false, true) + ui + "x"
                                 << Flags(Flag::BadCall) << QByteArray("N0<0x20>CAL>N1CALL:x [bad call]");
    QTest::newRow("punctuation") << address("N1CALL", 0, true) + address("A>B:C*", 0, false, true) + ui + "x"
                                 << Flags(Flag::BadCall)
                                 << QByteArray("A<0x3e>B<0x3a>C<0x2a>>N1CALL:x [bad call]");
    QTest::newRow("all spaces") << address("N1CALL", 0, true) + address("", 5, false, true) + ui + "x"
                                << Flags(Flag::BadCall) << QByteArray("-5>N1CALL:x [bad call]");
    QByteArray oddBit = address("N1CALL", 0, true) + address("N0CALL", 0, false, true) + ui;
    oddBit[8] = char(oddBit[8] | 0x01);
    QTest::newRow("bit 0 in a call byte") << oddBit << Flags(Flag::BadCall) << QByteArray("N0CALL>N1CALL: [bad call]");
    QTest::newRow("reserved bits clear") << address("N1CALL", 0, true, false, 0x00) + address("N0CALL", 1, false, true, 0x20) + ui
                                         << Flags(Flag::ReservedBits)
                                         << QByteArray("N0CALL-1>N1CALL: [unusual SSID bits]");
    QTest::newRow("H bits out of order") << address("N1CALL", 0, true) + address("N0CALL") + address("A")
                                                + address("B", 0, true, true) + ui
                                         << Flags(Flag::HBitOrder) << QByteArray("N0CALL>N1CALL,A,B*: [H bits out of order]");
    QTest::newRow("I without PID") << addresses() + bytes({0x10}) << Flags(Flag::NoPid)
                                   << QByteArray("N0CALL>N1CALL (I cmd, n(s)=0, n(r)=0, p=1): [no PID]");
    QTest::newRow("UI without PID") << addresses() + bytes({0x03}) << Flags(Flag::NoPid)
                                    << QByteArray("N0CALL>N1CALL (UI cmd, p=0): [no PID]");
    QTest::newRow("unknown control") << addresses() + bytes({0xFF, 0x41}) << Flags(Flag::UnknownControl)
                                     << QByteArray("N0CALL>N1CALL (unknown cmd, control=0xff):A [unknown control]");
    QTest::newRow("NUL in UI F0") << addresses() + ui + QByteArray("a\0b", 3) << Flags(Flag::NulInInfo)
                                  << QByteArray("N0CALL>N1CALL:a<0x00>b [NUL in info]");
    QTest::newRow("NUL in UI with other PID") << addresses() + bytes({0x03, 0xCF}) + QByteArray("a\0b", 3) << Flags()
                                              << QByteArray("N0CALL>N1CALL (UI cmd, p=0, pid=0xcf):a<0x00>b");
    QTest::newRow("NUL in I") << addresses() + bytes({0x00, 0xF0}) + QByteArray("\0", 1) << Flags()
                              << QByteArray("N0CALL>N1CALL (I cmd, n(s)=0, n(r)=0, p=0, pid=0xf0):<0x00>");
    QTest::newRow("several") << address("N1CALL", 0, true) + address("n0call", 0, false, true) + bytes({0x03})
                             << (Flag::BadCall | Flag::NoPid)
                             << QByteArray("n0call>N1CALL (UI cmd, p=0): [bad call, no PID]");
}

void TestAx25Decode::flagsAnomalies()
{
    QFETCH(QByteArray, frame);
    QFETCH(Flags, flags);
    QFETCH(QByteArray, notation);

    const ax25::DecodedFrame decoded = ax25::decode(frame);
    QCOMPARE(decoded.flags, flags);
    QCOMPARE(notationOf(frame), notation);
    verifyRoundTrip(frame);
}

void TestAx25Decode::neverReadsPastTheEnd()
{
    // Every prefix of a long frame, each in a buffer of its own size so that
    // the address sanitizer sees a read past its end.
    QByteArray full = address("APRS", 0, true) + address("N0CALL", 7);
    for (int i = 0; i < 8; ++i)
        full += address("WIDE", i, i < 4, i == 7);
    full += bytes({0x02, 0x05, 0xF0}) + "info";
    for (qsizetype size = 0; size <= full.size(); ++size) {
        const QByteArray prefix = full.first(size);
        const ax25::DecodedFrame decoded = ax25::decode(prefix);
        QVERIFY(decoded.info.isEmpty()
                || (decoded.info.data() >= prefix.constData()
                    && decoded.info.data() + decoded.info.size() <= prefix.constData() + prefix.size()));
        QVERIFY(!ax25::notation(decoded).isEmpty());
        // Up to the control byte of this I frame, something is always missing.
        if (size <= 10 * ax25::AddressSize + 1)
            QVERIFY2(decoded.flags != Flags(), qPrintable(QString::number(size)));
    }
}

void TestAx25Decode::escapesInformation_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("printable") << QByteArray(" !~az09") << QByteArray(" !~az09");
    QTest::newRow("line end") << QByteArray("a\r\n") << QByteArray("a<0x0d><0x0a>");
    QTest::newRow("tab and DEL") << QByteArray("\t\x7f") << QByteArray("<0x09><0x7f>");
    QTest::newRow("two-byte UTF-8") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
    // C1 controls, the line and paragraph separators and the bidirectional
    // formatting characters are valid UTF-8 that would steer a terminal (C2
    // 9B is its CSI), start a line of its own that reads as another packet,
    // or reorder what is read: each of their bytes is escaped. Their
    // neighbours pass.
    QTest::newRow("U+0080") << QByteArray("\xc2\x80") << QByteArray("<0xc2><0x80>");
    QTest::newRow("CSI") << QByteArray("\xc2\x9b" "31mred") << QByteArray("<0xc2><0x9b>31mred");
    QTest::newRow("U+009F") << QByteArray("a\xc2\x9f") << QByteArray("a<0xc2><0x9f>");
    QTest::newRow("U+00A0") << QByteArray("\xc2\xa0") << QByteArray("\xc2\xa0");
    QTest::newRow("U+2027") << QByteArray("\xe2\x80\xa7") << QByteArray("\xe2\x80\xa7");
    QTest::newRow("LS U+2028") << QByteArray("a\xe2\x80\xa8" "b") << QByteArray("a<0xe2><0x80><0xa8>b");
    QTest::newRow("PS U+2029") << QByteArray("\xe2\x80\xa9") << QByteArray("<0xe2><0x80><0xa9>");
    QTest::newRow("LRE U+202A") << QByteArray("\xe2\x80\xaa") << QByteArray("<0xe2><0x80><0xaa>");
    QTest::newRow("RLO U+202E") << QByteArray("abc\xe2\x80\xaexyz") << QByteArray("abc<0xe2><0x80><0xae>xyz");
    QTest::newRow("U+202F") << QByteArray("\xe2\x80\xaf") << QByteArray("\xe2\x80\xaf");
    QTest::newRow("U+2065") << QByteArray("\xe2\x81\xa5") << QByteArray("\xe2\x81\xa5");
    QTest::newRow("LRI U+2066") << QByteArray("\xe2\x81\xa6") << QByteArray("<0xe2><0x81><0xa6>");
    QTest::newRow("PDI U+2069") << QByteArray("\xe2\x81\xa9") << QByteArray("<0xe2><0x81><0xa9>");
    QTest::newRow("U+206A") << QByteArray("\xe2\x81\xaa") << QByteArray("\xe2\x81\xaa");
    QTest::newRow("three-byte UTF-8") << QByteArray("\xe2\x82\xac") << QByteArray("\xe2\x82\xac");
    QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x98\x80") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << QByteArray("\xf4\x8f\xbf\xbf");
    // Not UTF-8, and every byte a printable Latin-1 character (0x20 to
    // 0x7E, 0xA0 to 0xFF), as many older devices send: shown as Latin-1.
    QTest::newRow("Latin-1 text") << QByteArray("\xe9t\xe9") << QByteArray("\xc3\xa9t\xc3\xa9");
    QTest::newRow("Latin-1 degree") << QByteArray("21\xb0" "C") << QByteArray("21\xc2\xb0" "C");
    QTest::newRow("Latin-1 word") << QByteArray("Gr\xf6\xdf" "e") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e");
    QTest::newRow("Latin-1 beside UTF-8") << QByteArray("\xc3\xa9\xe9") << QByteArray("\xc3\x83\xc2\xa9\xc3\xa9");
    // A byte Latin-1 does not print (a control, or 0x80 to 0x9F, its C1
    // controls) keeps the text UTF-8 with escapes.
    QTest::newRow("Latin-1 with a line end") << QByteArray("21\xb0" "C\r") << QByteArray("21<0xb0>C<0x0d>");
    QTest::newRow("Latin-1 with C1") << QByteArray("\xb0\x9b" "31m") << QByteArray("<0xb0><0x9b>31m");
    QTest::newRow("lone continuation") << QByteArray("\x80\xbf") << QByteArray("<0x80><0xbf>");
    QTest::newRow("overlong") << QByteArray("\xc0\x80\xc1\xbf") << QByteArray("<0xc0><0x80><0xc1><0xbf>");
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\xaf") << QByteArray("<0xe0><0x80><0xaf>");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("<0xed><0xa0><0x80>");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("<0xf4><0x90><0x80><0x80>");
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80") << QByteArray("<0xf5><0x80>");
    QTest::newRow("cut at the end") << QByteArray("x\xe2\x82") << QByteArray("x<0xe2><0x82>");
    QTest::newRow("cut before ASCII") << QByteArray("\xe2\x82x") << QByteArray("<0xe2><0x82>x");
    QTest::newRow("FE FF") << QByteArray("\xfe\xff") << QByteArray("\xc3\xbe\xc3\xbf");
    QTest::newRow("FE FF and a tab") << QByteArray("\xfe\xff\t") << QByteArray("<0xfe><0xff><0x09>");
    QTest::newRow("looks like an escape") << QByteArray("<0x0d>") << QByteArray("<0x0d>");
}

void TestAx25Decode::escapesInformation()
{
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, expected);

    QByteArray out("keep:");
    ax25::appendEscapedInfo(out, info);
    QCOMPARE(out, "keep:" + expected);

    const QByteArray frame = addresses() + bytes({0x03, 0xF0}) + info;
    QCOMPARE(ax25::notation(ax25::decode(frame)), QString::fromUtf8("N0CALL>N1CALL:" + expected));
}

// Which texts are shown as Latin-1: those that are not UTF-8 and hold
// only bytes Latin-1 prints.
void TestAx25Decode::latin1Text_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<bool>("latin1");

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("ASCII") << QByteArray("21 C") << false;
    QTest::newRow("UTF-8") << QByteArray("21\xc2\xb0" "C") << false;
    QTest::newRow("degree") << QByteArray("21\xb0" "C") << true;
    QTest::newRow("every printable byte") << []() {
        QByteArray all;
        for (int b = 0x20; b <= 0xFF; ++b) {
            if (b < 0x7F || b >= 0xA0)
                all += char(b);
        }
        return all;
    }() << true;
    QTest::newRow("NBSP alone") << QByteArray("\xa0") << true;
    QTest::newRow("C1 byte") << QByteArray("\xb0\x85") << false;
    QTest::newRow("DEL") << QByteArray("\xb0\x7f") << false;
    QTest::newRow("NUL") << QByteArray("\xb0\x00", 2) << false;
    QTest::newRow("line end") << QByteArray("\xb0\r") << false;
    QTest::newRow("valid UTF-8 only") << QByteArray("\xc3\xa9\xc3\xa9") << false;
}

void TestAx25Decode::latin1Text()
{
    QFETCH(QByteArray, info);
    QTEST(ax25::isLatin1Text(info), "latin1");
}

void TestAx25Decode::callText_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("ssid");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ssid 0") << QByteArray("N0CALL") << 0 << QByteArray("N0CALL");
    QTest::newRow("ssid 7") << QByteArray("N0CALL") << 7 << QByteArray("N0CALL-7");
    QTest::newRow("ssid 15") << QByteArray("A") << 15 << QByteArray("A-15");
    QTest::newRow("control character") << QByteArray("A\x01") << 0 << QByteArray("A<0x01>");
    QTest::newRow("every character escaped, ssid 15")
            << QByteArray("\x01\x7f-.+*") << 15 << QByteArray("<0x01><0x7f><0x2d><0x2e><0x2b><0x2a>-15");
}

void TestAx25Decode::callText()
{
    QFETCH(QByteArray, call);
    QFETCH(int, ssid);
    QFETCH(QByteArray, expected);

    QCOMPARE(ax25::callText(ax25::makeAddress(call, ssid)), expected);
    QCOMPARE(ax25::callString(ax25::makeAddress(call, ssid)), QString::fromLatin1(expected));
}

void TestAx25Decode::namesFlags()
{
    QCOMPARE(ax25::flagNames(ax25::AllFlags),
             QStringLiteral("short frame, no address end, address cut short, bad call, unusual SSID bits, "
                            "H bits out of order, no PID, unknown control, NUL in info, bad CRC, bad escape, frame too long"));
    QCOMPARE(ax25::flagName(Flag::NoPid), QLatin1StringView("no PID"));
    QCOMPARE(ax25::flagNames(Flags()), QString());
    QCOMPARE(ax25::typeName(FrameType::SABME), QLatin1StringView("SABME"));
    QCOMPARE(ax25::typeName(FrameType::Unknown), QLatin1StringView("unknown"));
}

void TestAx25Decode::encodesBuiltFrames()
{
    ax25::DecodedFrame sabm;
    sabm.addresses[0] = ax25::makeAddress("N1CALL", 0, true);
    sabm.addresses[1] = ax25::makeAddress("N0CALL", 0, false);
    sabm.addresses[2] = ax25::makeAddress("RELAY", 3, true);
    sabm.addressCount = 3;
    sabm.type = FrameType::SABM;
    sabm.pollFinal = true;
    const QByteArray expected = address("N1CALL", 0, true) + address("N0CALL") + address("RELAY", 3, true, true)
        + bytes({0x3F});
    QCOMPARE(ax25::encode(sabm).toHex(' '), expected.toHex(' '));

    ax25::DecodedFrame iframe = ax25::decode(addresses() + bytes({0x00, 0xF0}));
    iframe.ns = 5;
    iframe.nr = 6;
    iframe.info = "data";
    QCOMPARE(notationOf(ax25::encode(iframe)), QByteArray("N0CALL>N1CALL (I cmd, n(s)=5, n(r)=6, p=0, pid=0xf0):data"));

    QCOMPARE(ax25::controlField(FrameType::REJ, 0, 127, true, true), 0xFF09);
    QCOMPARE(ax25::controlField(FrameType::UA, 0, 0, true, false), 0x73);
}

void TestAx25Decode::encodesWhatMonitorLinesBuild()
{
    // The simulator's frames decode back to the line they came from.
    const QByteArray line("N0CALL-7>APRS,WIDE1-1,WIDE2-2*,RELAY:caf\xc3\xa9 <0x0d>");
    const QByteArray frame = ax25::encodeMonitorLine(line);
    const ax25::DecodedFrame decoded = ax25::decode(frame);
    QCOMPARE(decoded.flags, Flags());
    // Both C bits set, as direwolf 1.6 builds UI frames.
    QCOMPARE(decoded.commandResponse, ax25::CommandResponse::Version1);
    QCOMPARE(notationOf(frame), line);
    QCOMPARE(ax25::encode(decoded), frame);
}

// The monitor measures lines by notationLength(): it must agree with the
// notation on every kind of frame, escapes and flags included.
void TestAx25Decode::notationLengthWithoutBuilding()
{
    QList<QByteArray> frames;
    for (const char *line : {"N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello",
                             "AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:CQ",
                             "N0CALL>APRS:Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 <0x0d><0xff><0x00>",
                             "N0CALL>APRS:"})
        frames << ax25::encodeMonitorLine(line);
    const QByteArray plain = ax25::encodeMonitorLine("N0CALL-12>APRS,WIDE1-1:hi");
    QByteArray lowerCall = plain;
    lowerCall[7] = char('a' << 1); // a source call with a lower-case letter
    QByteArray oddCall = plain;
    oddCall[8] = char(0x7F << 1); // and one shown as <0xNN>
    QByteArray iFrame = plain;
    iFrame[plain.indexOf(char(ax25::ControlUi))] = 0x10; // I, n(s)=0, p=1
    frames << lowerCall << oddCall << iFrame << plain.left(20) << plain.left(9) << QByteArray();
    // Calls are measured all characters at once: a lower-case letter, a
    // space and a byte shown as <0xNN> at each place of the source call.
    for (int at = 7; at < 13; ++at) {
        for (const char c : {'a', 'z', ' ', '\x7F', '/', '@', '['}) {
            QByteArray call = plain;
            call[at] = char(c << 1);
            frames << call;
        }
    }
    // Information is measured eight bytes at a time while they are plain:
    // runs of every length before and after each kind of byte that is not
    // plain ASCII, so that a run ends at every place of a word.
    const QByteArray header = plain.left(plain.size() - 2); // addresses, control and PID
    for (const QByteArray &other :
         {QByteArray(1, '\0'), QByteArray("\x1f"), QByteArray("\x7f"), QByteArray("\x80"), QByteArray("\xa0"),
          QByteArray("\xff"), QByteArray("\xc3\xbc"), QByteArray("\xe2\x82\xac"), QByteArray("\xf0\x9f\x98\x80"),
          QByteArray("\xf0\x9f"), QByteArray("\xc2\x9b"), QByteArray("\xe2\x80\xae"), QByteArray("\xe2\x81\xa9"),
          QByteArray("\xb0"), QByteArray("\xe9\xc3\xa9")}) {
        for (int before = 0; before <= 17; ++before) {
            for (const int after : {0, 1, 7, 8, 9})
                frames << header + QByteArray(before, ' ') + other + QByteArray(after, '~');
        }
    }
    QRandomGenerator random(5);
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes(random.bounded(0, 80), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        frames << bytes;
        // Valid addresses with random control, PID and information.
        QByteArray mixed = plain.left(21) + bytes;
        frames << mixed;
        // Mostly plain text, as most information is.
        for (char &c : bytes) {
            if (random.bounded(10) != 0)
                c = char(random.bounded(0x20, 0x7F));
        }
        frames << header + bytes;
    }
    for (const QByteArray &frame : frames) {
        const ax25::DecodedFrame decoded = ax25::decode(frame);
        QVERIFY2(ax25::notationLength(decoded) == ax25::notation(decoded).size(), frame.toHex().constData());
    }
}

QTEST_APPLESS_MAIN(TestAx25Decode)

#include "tst_ax25decode.moc"
