// AX.25 2.2 frames: decoding what an engine receives, the one-line monitor
// notation an operator reads, and encoding frames back into bytes.
//
// The decoder takes any bytes: it never throws, never reads past the end and
// allocates nothing, and whatever is wrong with a frame becomes a flag on it,
// so that no frame is ever dropped or hidden.
//
// UI frames can also be built from the monitor form that engines print,
// e.g. "N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello". The bytes
// match what direwolf builds from the same text (gen_packets) and later hands
// out in its raw 'K' frames, so test traffic made here can be compared byte
// for byte with traffic decoded off the air.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace korvale::ax25 {

inline constexpr int MaxDigipeaters = 8;
inline constexpr int MaxAddresses = 2 + MaxDigipeaters;
// Two addresses and a control byte: anything shorter is flagged ShortFrame.
inline constexpr qsizetype MinFrameSize = 15;
inline constexpr int MaxCallLength = 6;
inline constexpr int MaxSsid = 15;
inline constexpr qsizetype AddressSize = 7;
// Longest information part accepted, as in direwolf.
inline constexpr qsizetype MaxInfoLength = 2048;

inline constexpr quint8 ControlUi = 0x03;
inline constexpr quint8 PidNoLayer3 = 0xF0;

// Bits of the last byte of an address.
inline constexpr quint8 SsidReservedBits = 0x60;
inline constexpr quint8 SsidHBit = 0x80;   // "has been repeated" on a digipeater, C bit on destination and source
inline constexpr quint8 SsidEndBit = 0x01; // set on the last address only

struct Address
{
    QByteArray call;        // 1 to 6 upper-case letters and digits
    int ssid = 0;           // 0 to 15
    bool repeated = false;  // digipeaters only: the H bit

    // "N0CALL-7", or "N0CALL" when the SSID is 0: the form of the AGWPE
    // header's call fields.
    QByteArray text() const;

    friend bool operator==(const Address &, const Address &) = default;
};

struct UiFrame
{
    Address destination;
    Address source;
    QList<Address> digipeaters;
    QByteArray info;

    friend bool operator==(const UiFrame &, const UiFrame &) = default;
};

// ---------------------------------------------------------------------------
// Decoding

enum class FrameType : quint8 {
    I,
    RR, RNR, REJ, SREJ,
    SABM, SABME, DISC, DM, UA, FRMR, UI, XID, TEST,
    Unknown,
};

// From the C bits of destination and source: 1/0 command, 0/1 response,
// equal bits the AX.25 version 1 frames older stations still send.
enum class CommandResponse : quint8 { Command, Response, Version1 };

// Anomalies of a frame. The frame is decoded as far as it goes either way.
enum class Flag : quint16 {
    ShortFrame = 0x0001,        // fewer than MinFrameSize bytes
    NoAddressEnd = 0x0002,      // no end-of-address bit within MaxAddresses addresses
    AddressCutShort = 0x0004,   // the frame ends inside the address field, or after one address
    BadCall = 0x0008,           // a call with other than A-Z, 0-9 and trailing spaces
    ReservedBits = 0x0010,      // SSID reserved bits not both set; informational only
    HBitOrder = 0x0020,         // a repeated digipeater after one not repeated
    NoPid = 0x0040,             // an I or UI frame that ends after its control field
    UnknownControl = 0x0080,    // no control field, or one AX.25 does not define
    NulInInfo = 0x0100,         // a NUL in the information of a UI frame with PID F0
    // What the engine's link found wrong with the frame it carried; never
    // set by decode(), the intake adds them (engine/frameintake).
    BadCrc = 0x0200,            // the link's own check failed: a KISS TNC's SMACK CRC
    BadEscape = 0x0400,         // a bad escape in the link's framing; the frame ends before it
    TooLong = 0x0800,           // longer than the link takes; the frame holds its start
};
Q_DECLARE_FLAGS(Flags, Flag)
inline constexpr Flags AllFlags{0x0fff};
// The flags that make a frame malformed: all but the reserved SSID bits,
// which many stations set their own way and which harm nothing.
inline constexpr Flags MalformedFlags = AllFlags & ~Flags(Flag::ReservedBits);

// Eight bytes and trivially made, as a decoded frame holds room for ten of
// them and the decoder fills only those the frame has. Start from
// BlankAddress to make one.
struct DecodedAddress
{
    // The six characters as sent (shifted back), trailing spaces included.
    std::array<char, MaxCallLength> call;
    quint8 callLength;  // without the trailing spaces
    quint8 ssid : 4;    // 0 to 15
    bool chBit : 1;     // C bit on destination and source, H bit ("repeated") on a digipeater
    quint8 reserved : 2; // bits 5 and 6 of the SSID byte, normally both set

    QByteArrayView callView() const { return QByteArrayView(call.data(), callLength); }
};

// No call (six spaces), SSID 0, no C or H bit, the reserved bits set.
inline constexpr DecodedAddress BlankAddress{{' ', ' ', ' ', ' ', ' ', ' '}, 0, 0, false, 3};

// The six call bytes and the SSID in one integer, for finding a station
// again without making its call text: equal for the same call and SSID
// (the C or H bit and the reserved bits aside), and never 0.
constexpr quint64 packedCall(const DecodedAddress &address)
{
    quint64 key = 0;
    for (const char c : address.call)
        key = (key << 8) | quint8(c);
    return (key << 5) | 0x10 | address.ssid;
}

// Builds an address for encoding; call is cut to six characters.
DecodedAddress makeAddress(QByteArrayView call, int ssid = 0, bool chBit = false);

struct DecodedFrame
{
    // Copied whole: assigning the bit-fields would first read the fresh
    // memory they live in.
    DecodedFrame()
    {
        std::memcpy(&addresses[0], &BlankAddress, sizeof(DecodedAddress));
        std::memcpy(&addresses[1], &BlankAddress, sizeof(DecodedAddress));
    }

    // The first addressCount are the frame's. Destination and source are
    // blank when it has none; the others past addressCount are unset.
    std::array<DecodedAddress, MaxAddresses> addresses;
    quint8 addressCount = 0;  // 2 to 10 in a frame without address flags

    FrameType type = FrameType::Unknown;
    CommandResponse commandResponse = CommandResponse::Version1;
    // The frame was read as modulo 128 because it could not be modulo 8.
    bool modulo128 = false;
    quint16 control = 0;      // as sent: first byte in the low 8 bits, second above
    quint8 controlSize = 0;   // 0 (none), 1, or 2 when modulo 128
    quint8 ns = 0;            // N(S) of an I frame
    quint8 nr = 0;            // N(R) of an I or S frame
    bool pollFinal = false;
    std::optional<quint8> pid; // I and UI frames only
    QByteArrayView info;      // views into the decoded bytes
    Flags flags;

    const DecodedAddress &destination() const { return addresses[0]; }
    const DecodedAddress &source() const { return addresses[1]; }
    // Empty when the frame has fewer than three addresses.
    std::span<const DecodedAddress> digipeaters() const
    {
        return addressCount > 2 ? std::span(addresses.data() + 2, addressCount - 2)
                                : std::span<const DecodedAddress>();
    }
    // The index among digipeaters() of the last one that repeated the frame,
    // the one shown with '*' (it marks those before it too); -1 for none.
    qsizetype lastRepeated() const
    {
        const auto digis = digipeaters();
        for (qsizetype i = qsizetype(digis.size()) - 1; i >= 0; --i) {
            if (digis[i].chBit)
                return i;
        }
        return -1;
    }
};

// The kind an AGWPE engine gives a received radio frame ('K'); its other
// kinds are the engine's own frames, which are not AX.25.
inline constexpr char RadioFrameKind = 'K';

// Decodes a frame without its FCS: the data of a raw 'K' frame after its
// first byte. The returned info views frame's bytes.
DecodedFrame decode(QByteArrayView frame) noexcept;

// ---------------------------------------------------------------------------
// Monitor notation
//
// SOURCE>DESTINATION[,DIGI...]:INFO for a UI frame with PID F0, with '*'
// after the last repeated digipeater; every other frame gets a description
// in parentheses before the colon, e.g.
//   N0CALL>N1CALL (I cmd, n(s)=1, n(r)=2, p=1, pid=0xf0):hello
//   N1CALL>N0CALL (RR res, n(r)=2, f=1)
// then " [flag, flag]" when the frame has flags. Bytes below 0x20, 0x7F,
// bytes that are not part of valid UTF-8, and each byte of a C1 control
// (U+0080 to U+009F), a line or paragraph separator (U+2028, U+2029) or a
// bidirectional formatting character (U+202A to U+202E, U+2066 to U+2069)
// show as <0xNN>: text from the air never steers a terminal, breaks its
// line or reorders what is read.
// Information that is not UTF-8 but all printable in Latin-1
// (isLatin1Text()) shows as Latin-1 instead.

// Appends the line as UTF-8, without a line end. Allocates only when out
// has to grow.
void appendNotation(QByteArray &out, const DecodedFrame &frame);
QString notation(const DecodedFrame &frame);
// notation(frame).size(), without building it: the monitor measures lines
// by the thousand.
qsizetype notationLength(const DecodedFrame &frame);

// "N0CALL-7", or "N0CALL" when the SSID is 0. Characters other than letters
// and digits show as <0xNN>.
void appendCallText(QByteArray &out, const DecodedAddress &address);
QByteArray callText(const DecodedAddress &address);
// The same as a QString, without a QByteArray between.
QString callString(const DecodedAddress &address);

// "I", "RR", ..., "TEST", "unknown".
QLatin1StringView typeName(FrameType type);
// "cmd", "res" or "v1".
QLatin1StringView commandResponseName(CommandResponse commandResponse);
// The description between the parentheses, e.g. "RR res, n(r)=2, f=1".
void appendDescription(QByteArray &out, const DecodedFrame &frame);
// The information part escaped as in the notation.
void appendEscapedInfo(QByteArray &out, QByteArrayView info);
// True when the text is not valid UTF-8 and every byte of it is a
// character Latin-1 prints (0x20 to 0x7E, 0xA0 to 0xFF), as many older
// APRS devices send it ("21\xb0C"): the notation then shows it as Latin-1.
bool isLatin1Text(QByteArrayView text);
// True when the notation of this frame has no description.
bool isPlainUi(const DecodedFrame &frame);

// "short frame", "bad call", ... for one flag.
QLatin1StringView flagName(Flag flag);
// The names of the set flags joined by ", ", in the order of Flag.
void appendFlagNames(QByteArray &out, Flags flags);
QString flagNames(Flags flags);

// ---------------------------------------------------------------------------
// Encoding

// The bytes of a frame: its addresses with their C/H and reserved bits and
// the end bit on the last one, the control field built from type, N(S),
// N(R), P/F and modulo (the raw control when the type is Unknown), the PID
// when present, and the information. encode(decode(x)) == x for every frame
// decode() flags nothing but ReservedBits on.
QByteArray encode(const DecodedFrame &frame);
void appendEncoded(QByteArray &out, const DecodedFrame &frame);

// The control field of a known type, low byte first.
quint16 controlField(FrameType type, quint8 ns, quint8 nr, bool pollFinal, bool modulo128);

// ---------------------------------------------------------------------------
// UI frames from monitor lines

// True for 1 to 6 upper-case ASCII letters and digits.
bool isValidCall(QByteArrayView call);

// Parses "CALL" or "CALL-SSID" (SSID of one or two digits, 0 to 15).
// The '*' of a repeated digipeater is not part of it.
std::optional<Address> parseAddress(QByteArrayView text, QString *errorMessage = nullptr);

// Parses one monitor line: SOURCE>DESTINATION[,DIGI...]:INFO. A '*' after a
// digipeater marks it and every digipeater before it as repeated. The
// information part is everything after the first ':'; "<0xNN>" in it (two
// hex digits of either case) stands for the byte NN, as in direwolf's own
// monitor output. A trailing "\r" or "\n" is not part of the line.
std::optional<UiFrame> parseMonitorLine(QByteArrayView line, QString *errorMessage = nullptr);

// Parses a text of monitor lines, skipping blank lines and lines whose
// first character is '#'. An error message starts with "line N: ".
std::optional<QList<UiFrame>> parseMonitorText(QByteArrayView text, QString *errorMessage = nullptr);

// The frame as sent on the air without its FCS: the addresses (7 bytes
// each), control 0x03, PID 0xF0 and the information part. Destination and
// source carry the C bit (0x80) as direwolf sets it, digipeaters the H bit
// when repeated, the last address the end bit.
QByteArray encode(const UiFrame &frame);

// The same frame in decoded form, for encode() above and for building other
// frame types from it; info views frame.info. Digipeaters after the eighth,
// which parseMonitorLine() never makes, are left out.
DecodedFrame toDecodedFrame(const UiFrame &frame);

// Shorthand for parseMonitorLine() then encode(); empty on error.
QByteArray encodeMonitorLine(QByteArrayView line, QString *errorMessage = nullptr);

} // namespace korvale::ax25

Q_DECLARE_OPERATORS_FOR_FLAGS(korvale::ax25::Flags)
