#include "ax25.h"

#include "bytegrow.h"
#include "utf8.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace korvale::ax25 {

namespace {

// QByteArray::append() of a text goes through insert(), which checks for
// aliasing first; growing the end and copying costs a fraction of it,
// which the converter's millions of calls and notations feel.
void appendRaw(QByteArray &out, const char *data, qsizetype size)
{
    std::memcpy(growBy(out, size), data, size_t(size));
}

void setError(QString *errorMessage, const QString &text)
{
    if (errorMessage)
        *errorMessage = text;
}

QString quoted(QByteArrayView text)
{
    return u'"' + QString::fromLatin1(text) + u'"';
}

bool isUpperAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Engines print bytes that are not printable as "<0xNN>"; reading them back
// the same way lets a line copied from a monitor rebuild the same frame.
QByteArray unescapeInfo(QByteArrayView text)
{
    QByteArray info;
    info.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 5 < text.size() && text[i + 1] == '0' && text[i + 2] == 'x'
            && text[i + 5] == '>') {
            const int high = hexValue(text[i + 3]);
            const int low = hexValue(text[i + 4]);
            if (high >= 0 && low >= 0) {
                info.append(char(high << 4 | low));
                i += 5;
                continue;
            }
        }
        info.append(text[i]);
    }
    return info;
}

// ---------------------------------------------------------------------------
// Decoding

const quint8 *bytes(QByteArrayView view)
{
    return reinterpret_cast<const quint8 *>(view.data());
}

// A call's six characters sit in the six low bytes of a word, a run of
// information in all eight.
constexpr quint64 SixLanes = 0x0000'0101'0101'0101ull;
constexpr quint64 EightLanes = 0x0101'0101'0101'0101ull;

// value in each lane of a word: by default the six bytes of a call.
constexpr quint64 eachByte(quint8 value, quint64 lanes = SixLanes)
{
    return value * lanes;
}

// The high bit of each byte of chars (bytes below 0x80) whose value lies in
// lo..hi: adding 0x80 - lo sets it from lo on, adding 0x7F - hi from past
// hi on, and no byte carries into the next.
constexpr quint64 inRange(quint64 chars, quint8 lo, quint8 hi, quint64 lanes = SixLanes)
{
    const quint64 fromLo = chars + eachByte(quint8(0x80 - lo), lanes);
    const quint64 pastHi = chars + eachByte(quint8(0x7F - hi), lanes);
    return fromLo & ~pastHi & eachByte(0x80, lanes);
}

// The six call bytes at `in`, the first in the lowest byte.
quint64 callWord(const quint8 *in)
{
    quint64 word = 0;
    for (int i = 0; i < MaxCallLength; ++i)
        word |= quint64(in[i]) << (8 * i);
    return word;
}

// The high bits of the first `length` bytes of a call word.
constexpr quint64 callBytes(int length)
{
    return length == 0 ? 0 : eachByte(0x80) >> (8 * (MaxCallLength - length));
}

// Reads one address of 7 bytes; returns whether its call is well formed.
// The six call bytes sit side by side in one word, the first in the lowest
// byte, and are checked all at once: every frame passes through here, most
// with three or four addresses.
bool decodeAddress(const quint8 *in, DecodedAddress &address)
{
    const quint64 raw = callWord(in);
    // Bit 0 of a call byte is always clear; set, the byte is no character.
    bool wellFormed = (raw & eachByte(0x01)) == 0;
    const quint64 chars = (raw >> 1) & eachByte(0x7F);
    for (int i = 0; i < MaxCallLength; ++i)
        address.call[i] = char(chars >> (8 * i));

    // The call ends after its last byte that is not a space.
    const quint64 notSpace = chars ^ eachByte(' ');
    const quint64 notSpaceBits = (((notSpace & eachByte(0x7F)) + eachByte(0x7F)) | notSpace) & eachByte(0x80);
    const int length = notSpaceBits == 0 ? 0 : (63 - std::countl_zero(notSpaceBits)) / 8 + 1;
    address.callLength = quint8(length);
    const quint64 inCall = callBytes(length);
    const quint64 upperAlnum = inRange(chars, 'A', 'Z') | inRange(chars, '0', '9');
    wellFormed &= length > 0 && (upperAlnum & inCall) == inCall;

    const quint8 ssidByte = in[MaxCallLength];
    address.ssid = (ssidByte >> 1) & 0x0F;
    address.chBit = (ssidByte & SsidHBit) != 0;
    address.reserved = (ssidByte >> 5) & 0x03;
    return wellFormed;
}

// PIDs that AX.25 2.2 defines: the layer 3 ranges yy01yyyy and yy10yyyy and
// the single values of its table.
bool isDefinedPid(quint8 pid)
{
    const quint8 layer3 = pid & 0x30;
    if (layer3 == 0x10 || layer3 == 0x20)
        return true;
    switch (pid) {
    case 0x01: case 0x06: case 0x07: case 0x08:
    case 0xC3: case 0xC4: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF:
    case 0xF0: case 0xFF:
        return true;
    default:
        return false;
    }
}

// Control bytes of the unnumbered frames with the P/F bit (0x10) clear.
struct UnnumberedType
{
    quint8 control;
    FrameType type;
};
constexpr std::array<UnnumberedType, 9> UnnumberedTypes{{
    {0x2F, FrameType::SABM},
    {0x6F, FrameType::SABME},
    {0x43, FrameType::DISC},
    {0x0F, FrameType::DM},
    {0x63, FrameType::UA},
    {0x87, FrameType::FRMR},
    {0x03, FrameType::UI},
    {0xAF, FrameType::XID},
    {0xE3, FrameType::TEST},
}};
constexpr quint8 PollFinalBit = 0x10;

constexpr std::array<FrameType, 4> SupervisoryTypes{FrameType::RR, FrameType::RNR, FrameType::REJ,
                                                    FrameType::SREJ};

bool isSupervisory(FrameType type)
{
    return type == FrameType::RR || type == FrameType::RNR || type == FrameType::REJ || type == FrameType::SREJ;
}

void decodeControl(const quint8 *in, qsizetype size, DecodedFrame &frame)
{
    const quint8 first = in[0];
    if ((first & 0x01) == 0) {
        frame.type = FrameType::I;
        // Modulo 8 puts the PID right after the control byte; a byte there
        // that no PID can be, followed by one that can, is a modulo 128 frame.
        frame.modulo128 = size >= 3 && !isDefinedPid(in[1]) && isDefinedPid(in[2]);
        if (frame.modulo128) {
            frame.ns = first >> 1;
            frame.nr = in[1] >> 1;
            frame.pollFinal = (in[1] & 0x01) != 0;
        } else {
            frame.ns = (first >> 1) & 0x07;
            frame.nr = first >> 5;
            frame.pollFinal = (first & PollFinalBit) != 0;
        }
    } else if ((first & 0x03) == 0x01) {
        frame.type = SupervisoryTypes[(first >> 2) & 0x03];
        // A modulo 8 S frame carries no information, so exactly one more byte
        // after a first byte with the modulo 128 reserved bits clear is the
        // second control byte.
        frame.modulo128 = size == 2 && (first & 0xF0) == 0;
        if (frame.modulo128) {
            frame.nr = in[1] >> 1;
            frame.pollFinal = (in[1] & 0x01) != 0;
        } else {
            frame.nr = first >> 5;
            frame.pollFinal = (first & PollFinalBit) != 0;
        }
    } else {
        frame.pollFinal = (first & PollFinalBit) != 0;
        const quint8 base = first & ~PollFinalBit;
        const auto known = std::find_if(UnnumberedTypes.begin(), UnnumberedTypes.end(),
                                        [base](const UnnumberedType &u) { return u.control == base; });
        frame.type = known == UnnumberedTypes.end() ? FrameType::Unknown : known->type;
    }
    frame.controlSize = frame.modulo128 ? 2 : 1;
    frame.control = frame.modulo128 ? quint16(first | in[1] << 8) : first;
}

void flagCommandResponse(DecodedFrame &frame)
{
    const bool destination = frame.addressCount > 0 && frame.addresses[0].chBit;
    const bool source = frame.addressCount > 1 && frame.addresses[1].chBit;
    if (destination == source)
        frame.commandResponse = CommandResponse::Version1;
    else
        frame.commandResponse = destination ? CommandResponse::Command : CommandResponse::Response;
}

// ---------------------------------------------------------------------------
// Notation

constexpr char HexDigits[] = "0123456789abcdef";

void appendHexByte(QByteArray &out, quint8 byte)
{
    const char text[] = {'<', '0', 'x', HexDigits[byte >> 4], HexDigits[byte & 0x0F], '>'};
    out.append(text, sizeof text);
}

void appendNumber(QByteArray &out, unsigned value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        out.append(digits[--count]);
}

void appendPlainHex(QByteArray &out, quint8 byte)
{
    const char text[] = {'0', 'x', HexDigits[byte >> 4], HexDigits[byte & 0x0F]};
    out.append(text, sizeof text);
}


// Valid UTF-8 that still must not reach a reader as itself: the C1 controls
// U+0080 to U+009F (C2 9B is a terminal's CSI, which lets a station move the
// cursor or recolour the screen), the line and paragraph separators U+2028
// and U+2029 (a text view, a terminal or a JSON reader breaks the line
// there, and what follows reads as another packet) and the bidirectional
// formatting characters U+202A to U+202E and U+2066 to U+2069, which
// reorder what an operator reads. The sequence at in, of the given length,
// is one of them.
bool isHiddenControl(const quint8 *in, qsizetype length)
{
    if (length == 2)
        return in[0] == 0xC2 && in[1] <= 0x9F;
    if (length == 3 && in[0] == 0xE2)
        return (in[1] == 0x80 && in[2] >= 0xA8 && in[2] <= 0xAE) || (in[1] == 0x81 && in[2] >= 0xA6 && in[2] <= 0xA9);
    return false;
}

// The length of the UTF-8 sequence at in that shows as its character, or 0
// when its first byte shows as <0xNN>. Escaping only that byte is enough:
// the bytes after it are continuation bytes, which never start a sequence,
// so each of them is escaped in turn.
qsizetype shownSequenceLength(const quint8 *in, qsizetype size)
{
    const qsizetype length = utf8::sequenceLength(in, size);
    return isHiddenControl(in, length) ? 0 : length;
}

// A character Latin-1 prints: not a C0 control, DEL or a C1 control.
constexpr bool isLatin1Printable(quint8 byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte >= 0xA0;
}

// Each byte as the character of that code point, in UTF-8.
void appendLatin1AsUtf8(QByteArray &out, QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = quint8(c);
        if (byte < 0x80) {
            appendByte(out, c);
        } else {
            appendByte(out, char(0xC0 | byte >> 6));
            appendByte(out, char(0x80 | (byte & 0x3F)));
        }
    }
}

void appendAddressPart(QByteArray &out, const DecodedFrame &frame)
{
    // A frame cut short inside its addresses still shows where each call
    // would be, so the notation keeps its shape.
    if (frame.addressCount > 1)
        appendCallText(out, frame.source());
    else
        appendByte(out, '?');
    appendByte(out, '>');
    if (frame.addressCount > 0)
        appendCallText(out, frame.destination());
    else
        appendByte(out, '?');

    const auto digipeaters = frame.digipeaters();
    const qsizetype lastRepeated = frame.lastRepeated();
    for (qsizetype i = 0; i < qsizetype(digipeaters.size()); ++i) {
        appendByte(out, ',');
        appendCallText(out, digipeaters[i]);
        if (i == lastRepeated)
            appendByte(out, '*');
    }
}

bool carriesInfo(FrameType type)
{
    switch (type) {
    case FrameType::I:
    case FrameType::UI:
    case FrameType::FRMR:
    case FrameType::XID:
    case FrameType::TEST:
        return true;
    default:
        return false;
    }
}

constexpr std::array<QLatin1StringView, 12> FlagNames{
    QLatin1StringView("short frame"),
    QLatin1StringView("no address end"),
    QLatin1StringView("address cut short"),
    QLatin1StringView("bad call"),
    QLatin1StringView("unusual SSID bits"),
    QLatin1StringView("H bits out of order"),
    QLatin1StringView("no PID"),
    QLatin1StringView("unknown control"),
    QLatin1StringView("NUL in info"),
    QLatin1StringView("bad CRC"),
    QLatin1StringView("bad escape"),
    QLatin1StringView("frame too long"),
};

// ---------------------------------------------------------------------------
// Encoding

void appendEncodedAddress(QByteArray &out, const DecodedAddress &address, bool last)
{
    char encoded[AddressSize];
    for (int i = 0; i < MaxCallLength; ++i)
        encoded[i] = char(quint8(address.call[i]) << 1);
    encoded[MaxCallLength] = char((address.chBit ? SsidHBit : 0) | (address.reserved & 0x03) << 5
                                  | (address.ssid & 0x0F) << 1 | (last ? SsidEndBit : 0));
    out.append(encoded, AddressSize);
}

} // namespace

QByteArray Address::text() const
{
    return ssid == 0 ? call : call + '-' + QByteArray::number(ssid);
}

bool isValidCall(QByteArrayView call)
{
    if (call.isEmpty() || call.size() > MaxCallLength)
        return false;
    return std::all_of(call.begin(), call.end(), isUpperAlnum);
}

std::optional<Address> parseAddress(QByteArrayView text, QString *errorMessage)
{
    const qsizetype dash = text.indexOf('-');
    const QByteArrayView call = dash < 0 ? text : text.first(dash);
    if (!isValidCall(call)) {
        setError(errorMessage,
                 QStringLiteral("bad call sign %1: 1 to 6 upper-case letters and digits expected")
                     .arg(quoted(text)));
        return std::nullopt;
    }
    Address address{.call = call.toByteArray()};
    if (dash >= 0) {
        const QByteArrayView digits = text.sliced(dash + 1);
        const bool allDigits = !digits.isEmpty() && digits.size() <= 2
            && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int ssid = allDigits ? digits.toByteArray().toInt() : -1;
        if (ssid < 0 || ssid > MaxSsid) {
            setError(errorMessage,
                     QStringLiteral("bad SSID in %1: a number from 0 to 15 expected").arg(quoted(text)));
            return std::nullopt;
        }
        address.ssid = ssid;
    }
    return address;
}

std::optional<UiFrame> parseMonitorLine(QByteArrayView line, QString *errorMessage)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);

    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        setError(errorMessage, QStringLiteral("no ':' before the information part"));
        return std::nullopt;
    }
    const QByteArrayView path = line.first(colon);
    const qsizetype arrow = path.indexOf('>');
    if (arrow < 0) {
        setError(errorMessage, QStringLiteral("no '>' between source and destination"));
        return std::nullopt;
    }

    UiFrame frame;
    const auto source = parseAddress(path.first(arrow), errorMessage);
    if (!source)
        return std::nullopt;
    frame.source = *source;

    // Destination, then the digipeaters, separated by commas.
    QByteArrayView rest = path.sliced(arrow + 1);
    int index = 0;
    int lastRepeated = -1;
    for (;;) {
        const qsizetype comma = rest.indexOf(',');
        QByteArrayView field = comma < 0 ? rest : rest.first(comma);
        const bool isDigipeater = index > 0;
        const bool starred = field.endsWith('*');
        if (starred) {
            if (!isDigipeater) {
                setError(errorMessage,
                         QStringLiteral("'*' after the destination %1: only digipeaters are marked as repeated")
                             .arg(quoted(field)));
                return std::nullopt;
            }
            field.chop(1);
        }
        if (isDigipeater && index > MaxDigipeaters) {
            setError(errorMessage, QStringLiteral("more than %1 digipeaters").arg(MaxDigipeaters));
            return std::nullopt;
        }
        const auto address = parseAddress(field, errorMessage);
        if (!address)
            return std::nullopt;
        if (isDigipeater) {
            frame.digipeaters.append(*address);
            if (starred)
                lastRepeated = index - 1;
        } else {
            frame.destination = *address;
        }
        ++index;
        if (comma < 0)
            break;
        rest = rest.sliced(comma + 1);
    }
    // A digipeater that repeated the frame implies the ones before it did.
    for (int i = 0; i <= lastRepeated; ++i)
        frame.digipeaters[i].repeated = true;

    frame.info = unescapeInfo(line.sliced(colon + 1));
    if (frame.info.size() > MaxInfoLength) {
        setError(errorMessage,
                 QStringLiteral("information part of %1 bytes, at most %2 allowed")
                     .arg(frame.info.size())
                     .arg(MaxInfoLength));
        return std::nullopt;
    }
    return frame;
}

std::optional<QList<UiFrame>> parseMonitorText(QByteArrayView text, QString *errorMessage)
{
    QList<UiFrame> frames;
    int lineNumber = 0;
    while (!text.isEmpty()) {
        ++lineNumber;
        const qsizetype newline = text.indexOf('\n');
        QByteArrayView line = newline < 0 ? text : text.first(newline);
        text = newline < 0 ? QByteArrayView() : text.sliced(newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        QString lineError;
        const auto frame = parseMonitorLine(line, &lineError);
        if (!frame) {
            setError(errorMessage, QStringLiteral("line %1: %2").arg(lineNumber).arg(lineError));
            return std::nullopt;
        }
        frames.append(*frame);
    }
    return frames;
}

DecodedFrame toDecodedFrame(const UiFrame &frame)
{
    DecodedFrame decoded;
    decoded.addresses[0] = makeAddress(frame.destination.call, frame.destination.ssid, true);
    decoded.addresses[1] = makeAddress(frame.source.call, frame.source.ssid, true);
    decoded.addressCount = 2;
    for (const Address &digipeater : frame.digipeaters) {
        if (decoded.addressCount == MaxAddresses)
            break;
        decoded.addresses[decoded.addressCount++] = makeAddress(digipeater.call, digipeater.ssid, digipeater.repeated);
    }
    decoded.type = FrameType::UI;
    decoded.commandResponse = CommandResponse::Version1;
    decoded.control = ControlUi;
    decoded.controlSize = 1;
    decoded.pid = PidNoLayer3;
    decoded.info = frame.info;
    return decoded;
}

QByteArray encode(const UiFrame &frame)
{
    return encode(toDecodedFrame(frame));
}

QByteArray encodeMonitorLine(QByteArrayView line, QString *errorMessage)
{
    const auto frame = parseMonitorLine(line, errorMessage);
    return frame ? encode(*frame) : QByteArray();
}

// ---------------------------------------------------------------------------
// Decoding

DecodedAddress makeAddress(QByteArrayView call, int ssid, bool chBit)
{
    DecodedAddress address = BlankAddress;
    const qsizetype length = std::min<qsizetype>(call.size(), MaxCallLength);
    std::copy_n(call.data(), length, address.call.begin());
    address.callLength = quint8(length);
    address.ssid = quint8(ssid & 0x0F);
    address.chBit = chBit;
    return address;
}

DecodedFrame decode(QByteArrayView frame) noexcept
{
    DecodedFrame decoded;
    const quint8 *in = bytes(frame);
    const qsizetype size = frame.size();
    if (size < MinFrameSize)
        decoded.flags |= Flag::ShortFrame;

    qsizetype pos = 0;
    bool ended = false;
    bool seenUnrepeated = false;
    while (!ended && decoded.addressCount < MaxAddresses && size - pos >= AddressSize) {
        const int index = decoded.addressCount;
        DecodedAddress &address = decoded.addresses[index];
        if (!decodeAddress(in + pos, address))
            decoded.flags |= Flag::BadCall;
        if (address.reserved != 0x03)
            decoded.flags |= Flag::ReservedBits;
        if (index >= 2) {
            if (address.chBit && seenUnrepeated)
                decoded.flags |= Flag::HBitOrder;
            seenUnrepeated |= !address.chBit;
        }
        ended = (in[pos + MaxCallLength] & SsidEndBit) != 0;
        pos += AddressSize;
        ++decoded.addressCount;
    }
    flagCommandResponse(decoded);

    if (!ended && decoded.addressCount < MaxAddresses) {
        // The bytes run out inside the address field: what is left of it is
        // shown as information rather than guessed at.
        decoded.flags |= Flag::AddressCutShort | Flag::UnknownControl;
        decoded.info = frame.sliced(pos);
        return decoded;
    }
    if (!ended)
        decoded.flags |= Flag::NoAddressEnd;
    else if (decoded.addressCount < 2)
        decoded.flags |= Flag::AddressCutShort;

    if (pos == size) {
        decoded.flags |= Flag::UnknownControl;
        return decoded;
    }
    decodeControl(in + pos, size - pos, decoded);
    pos += decoded.controlSize;
    if (decoded.type == FrameType::Unknown)
        decoded.flags |= Flag::UnknownControl;

    if (decoded.type == FrameType::I || decoded.type == FrameType::UI) {
        if (pos < size)
            decoded.pid = in[pos++];
        else
            decoded.flags |= Flag::NoPid;
    }
    decoded.info = frame.sliced(pos);
    // memchr() itself: contains() goes through the library's general search.
    if (decoded.type == FrameType::UI && decoded.pid == PidNoLayer3 && !decoded.info.isEmpty()
        && std::memchr(decoded.info.data(), 0, size_t(decoded.info.size())) != nullptr)
        decoded.flags |= Flag::NulInInfo;
    return decoded;
}

// ---------------------------------------------------------------------------
// Notation

namespace {

// The longest call text: every character escaped, and a three-digit SSID.
constexpr int EscapedSize = 6; // "<0xNN>"
constexpr int MaxCallTextSize = MaxCallLength * EscapedSize + 4;

// Writes the call text at out, which has room for MaxCallTextSize; returns
// the end.
char *writeCallText(char *out, const DecodedAddress &address)
{
    char *end = out;
    for (int i = 0; i < address.callLength && i < MaxCallLength; ++i) {
        const char c = address.call[i];
        if (isUpperAlnum(c) || (c >= 'a' && c <= 'z')) {
            *end++ = c;
        } else {
            const auto byte = quint8(c);
            for (const char e : {'<', '0', 'x', HexDigits[byte >> 4], HexDigits[byte & 0x0F], '>'})
                *end++ = e;
        }
    }
    if (address.ssid != 0) {
        const unsigned ssid = address.ssid; // 1 to 255 in the type, 15 at most from a frame
        *end++ = '-';
        if (ssid >= 100)
            *end++ = char('0' + ssid / 100);
        if (ssid >= 10)
            *end++ = char('0' + ssid / 10 % 10);
        *end++ = char('0' + ssid % 10);
    }
    return end;
}

} // namespace

void appendCallText(QByteArray &out, const DecodedAddress &address)
{
    // Built aside and appended once: the monitor measures thousands of calls
    // a second, and appending byte by byte costs more than the bytes.
    char text[MaxCallTextSize];
    appendRaw(out, text, writeCallText(text, address) - text);
}

QString callString(const DecodedAddress &address)
{
    char text[MaxCallTextSize];
    return QString::fromLatin1(text, writeCallText(text, address) - text);
}

QByteArray callText(const DecodedAddress &address)
{
    QByteArray text;
    appendCallText(text, address);
    return text;
}

QLatin1StringView typeName(FrameType type)
{
    switch (type) {
    case FrameType::I: return QLatin1StringView("I");
    case FrameType::RR: return QLatin1StringView("RR");
    case FrameType::RNR: return QLatin1StringView("RNR");
    case FrameType::REJ: return QLatin1StringView("REJ");
    case FrameType::SREJ: return QLatin1StringView("SREJ");
    case FrameType::SABM: return QLatin1StringView("SABM");
    case FrameType::SABME: return QLatin1StringView("SABME");
    case FrameType::DISC: return QLatin1StringView("DISC");
    case FrameType::DM: return QLatin1StringView("DM");
    case FrameType::UA: return QLatin1StringView("UA");
    case FrameType::FRMR: return QLatin1StringView("FRMR");
    case FrameType::UI: return QLatin1StringView("UI");
    case FrameType::XID: return QLatin1StringView("XID");
    case FrameType::TEST: return QLatin1StringView("TEST");
    case FrameType::Unknown: break;
    }
    return QLatin1StringView("unknown");
}

QLatin1StringView commandResponseName(CommandResponse commandResponse)
{
    switch (commandResponse) {
    case CommandResponse::Command: return QLatin1StringView("cmd");
    case CommandResponse::Response: return QLatin1StringView("res");
    case CommandResponse::Version1: break;
    }
    return QLatin1StringView("v1");
}

bool isPlainUi(const DecodedFrame &frame)
{
    return frame.type == FrameType::UI && frame.pid == PidNoLayer3;
}

void appendDescription(QByteArray &out, const DecodedFrame &frame)
{
    out.append(typeName(frame.type));
    out.append(' ');
    out.append(commandResponseName(frame.commandResponse));
    if (frame.modulo128)
        out.append(", mod 128");
    if (frame.type == FrameType::Unknown) {
        if (frame.controlSize == 0) {
            out.append(", no control");
        } else {
            out.append(", control=");
            appendPlainHex(out, quint8(frame.control));
        }
        return;
    }
    if (frame.type == FrameType::I) {
        out.append(", n(s)=");
        appendNumber(out, frame.ns);
    }
    if (frame.type == FrameType::I || isSupervisory(frame.type)) {
        out.append(", n(r)=");
        appendNumber(out, frame.nr);
    }
    switch (frame.commandResponse) {
    case CommandResponse::Command: out.append(", p="); break;
    case CommandResponse::Response: out.append(", f="); break;
    case CommandResponse::Version1: out.append(", p/f="); break;
    }
    out.append(frame.pollFinal ? '1' : '0');
    if (frame.pid) {
        out.append(", pid=");
        appendPlainHex(out, *frame.pid);
    }
}

void appendEscapedInfo(QByteArray &out, QByteArrayView info)
{
    if (isLatin1Text(info)) {
        appendLatin1AsUtf8(out, info);
        return;
    }
    const quint8 *in = bytes(info);
    const qsizetype size = info.size();
    qsizetype i = 0;
    while (i < size) {
        // Copy runs of printable ASCII in one go: most information is that.
        qsizetype run = i;
        while (run < size && in[run] >= 0x20 && in[run] < 0x7F)
            ++run;
        if (run > i) {
            appendRaw(out, info.data() + i, run - i);
            i = run;
            continue;
        }
        const qsizetype length = in[i] >= 0x80 ? shownSequenceLength(in + i, size - i) : 0;
        if (length > 0) {
            appendRaw(out, info.data() + i, length);
            i += length;
        } else {
            appendHexByte(out, in[i]);
            ++i;
        }
    }
}

bool isLatin1Text(QByteArrayView text)
{
    const quint8 *in = bytes(text);
    const qsizetype size = text.size();
    bool high = false;
    for (qsizetype i = 0; i < size; ++i) {
        if (!isLatin1Printable(in[i]))
            return false;
        high = high || in[i] >= 0x80;
    }
    if (!high)
        return false; // ASCII: UTF-8 as well
    for (qsizetype i = 0; i < size;) {
        const qsizetype length = utf8::sequenceLength(in + i, size - i);
        if (length == 0)
            return true;
        i += length;
    }
    return false;
}

QLatin1StringView flagName(Flag flag)
{
    const auto value = quint16(flag);
    for (std::size_t bit = 0; bit < FlagNames.size(); ++bit) {
        if (value == 1u << bit)
            return FlagNames[bit];
    }
    return QLatin1StringView("unknown flag");
}

void appendFlagNames(QByteArray &out, Flags flags)
{
    bool first = true;
    for (std::size_t bit = 0; bit < FlagNames.size(); ++bit) {
        if (!flags.testFlag(Flag(1u << bit)))
            continue;
        if (!first)
            out.append(", ");
        out.append(FlagNames[bit]);
        first = false;
    }
}

QString flagNames(Flags flags)
{
    QByteArray text;
    appendFlagNames(text, flags);
    return QString::fromLatin1(text);
}

void appendNotation(QByteArray &out, const DecodedFrame &frame)
{
    appendAddressPart(out, frame);
    if (isPlainUi(frame)) {
        out.append(':');
        appendEscapedInfo(out, frame.info);
    } else {
        out.append(" (");
        appendDescription(out, frame);
        out.append(')');
        if (carriesInfo(frame.type) || !frame.info.isEmpty()) {
            out.append(':');
            appendEscapedInfo(out, frame.info);
        }
    }
    if (frame.flags) {
        out.append(" [");
        appendFlagNames(out, frame.flags);
        out.append(']');
    }
}

namespace {

// Letters and digits show as themselves, any other byte as "<0xNN>". The
// call's bytes are looked at all at once, as the decoder does.
qsizetype callTextLength(const DecodedAddress &address)
{
    constexpr qsizetype EscapedSize = 6; // "<0xNN>"
    const int callLength = std::min<int>(address.callLength, MaxCallLength);
    const quint64 raw = callWord(reinterpret_cast<const quint8 *>(address.call.data()));
    const quint64 chars = raw & eachByte(0x7F);
    const quint64 shown = (inRange(chars, 'A', 'Z') | inRange(chars, '0', '9') | inRange(chars, 'a', 'z'))
            & ~raw & callBytes(callLength); // a byte from 0x80 on is escaped
    // One bit per byte: the multiply adds the bytes up in the top one.
    const auto plain = int(((shown >> 7) * EightLanes) >> 56);
    qsizetype length = plain + (callLength - plain) * EscapedSize;
    if (address.ssid != 0)
        length += 1 + (address.ssid >= 100 ? 3 : address.ssid >= 10 ? 2 : 1);
    return length;
}

// UTF-16 units of the escaped information: one per character (one per
// byte of a text shown as Latin-1), two beyond the BMP, six for each byte
// shown as "<0xNN>" (C1 controls, separators and bidirectional formatting
// characters included, as appendEscapedInfo()).
qsizetype escapedInfoLength(QByteArrayView info)
{
    if (isLatin1Text(info))
        return info.size(); // one UTF-16 unit a byte
    constexpr quint64 HighBits = eachByte(0x80, EightLanes);
    const quint8 *in = bytes(info);
    const qsizetype size = info.size();
    qsizetype length = 0;
    for (qsizetype i = 0; i < size;) {
        // Mostly plain ASCII: eight bytes at a time while they are printable
        // (0x20 to 0x7E).
        if (size - i >= 8) {
            quint64 word;
            std::memcpy(&word, in + i, sizeof word);
            word = qFromLittleEndian(word);
            const quint64 printable = inRange(word, 0x20, 0x7E, EightLanes) & ~word;
            if (printable == HighBits) {
                length += 8;
                i += 8;
                continue;
            }
            // Bytes from 0x80 on may carry into the next one: only the run
            // below the lowest byte that is not printable counts. That byte
            // is taken below.
            const int run = std::countr_zero(~printable & HighBits) / 8;
            length += run;
            i += run;
        } else if (in[i] >= 0x20 && in[i] < 0x7F) {
            ++length;
            ++i;
            continue;
        }
        const qsizetype sequence = in[i] >= 0x80 ? shownSequenceLength(in + i, size - i) : 0;
        if (sequence > 0) {
            length += sequence == 4 ? 2 : 1;
            i += sequence;
        } else {
            length += 6;
            ++i;
        }
    }
    return length;
}

} // namespace

qsizetype notationLength(const DecodedFrame &frame)
{
    qsizetype length = (frame.addressCount > 1 ? callTextLength(frame.source()) : 1) + 1
            + (frame.addressCount > 0 ? callTextLength(frame.destination()) : 1);
    bool repeated = false;
    for (const DecodedAddress &digipeater : frame.digipeaters()) {
        length += 1 + callTextLength(digipeater);
        repeated = repeated || digipeater.chBit;
    }
    length += repeated ? 1 : 0; // the '*'
    if (isPlainUi(frame)) {
        length += 1 + escapedInfoLength(frame.info);
    } else {
        // Descriptions are short ASCII and rare beside UI frames: built.
        QByteArray description;
        appendDescription(description, frame);
        length += 3 + description.size(); // " (" ... ")"
        if (carriesInfo(frame.type) || !frame.info.isEmpty())
            length += 1 + escapedInfoLength(frame.info);
    }
    if (frame.flags) {
        QByteArray names;
        appendFlagNames(names, frame.flags);
        length += 3 + names.size(); // " [" ... "]"
    }
    return length;
}

QString notation(const DecodedFrame &frame)
{
    QByteArray text;
    appendNotation(text, frame);
    return QString::fromUtf8(text);
}

// ---------------------------------------------------------------------------
// Encoding

quint16 controlField(FrameType type, quint8 ns, quint8 nr, bool pollFinal, bool modulo128)
{
    if (type == FrameType::I) {
        if (modulo128)
            return quint16((ns & 0x7F) << 1 | ((nr & 0x7F) << 1 | (pollFinal ? 1 : 0)) << 8);
        return quint16((nr & 0x07) << 5 | (pollFinal ? PollFinalBit : 0) | (ns & 0x07) << 1);
    }
    if (isSupervisory(type)) {
        const auto kind = quint8(std::find(SupervisoryTypes.begin(), SupervisoryTypes.end(), type)
                                 - SupervisoryTypes.begin());
        if (modulo128)
            return quint16(kind << 2 | 0x01 | ((nr & 0x7F) << 1 | (pollFinal ? 1 : 0)) << 8);
        return quint16((nr & 0x07) << 5 | (pollFinal ? PollFinalBit : 0) | kind << 2 | 0x01);
    }
    const auto known = std::find_if(UnnumberedTypes.begin(), UnnumberedTypes.end(),
                                    [type](const UnnumberedType &u) { return u.type == type; });
    const quint8 base = known == UnnumberedTypes.end() ? 0 : known->control;
    return quint16(base | (pollFinal ? PollFinalBit : 0));
}

void appendEncoded(QByteArray &out, const DecodedFrame &frame)
{
    const int count = std::min<int>(frame.addressCount, MaxAddresses);
    for (int i = 0; i < count; ++i)
        appendEncodedAddress(out, frame.addresses[i], i == count - 1);

    const bool unknown = frame.type == FrameType::Unknown;
    const quint16 control = unknown
        ? frame.control
        : controlField(frame.type, frame.ns, frame.nr, frame.pollFinal, frame.modulo128);
    const bool twoBytes = frame.modulo128 && (frame.type == FrameType::I || isSupervisory(frame.type));
    const int controlSize = unknown ? std::min<int>(frame.controlSize, 2) : (twoBytes ? 2 : 1);
    for (int i = 0; i < controlSize; ++i)
        out.append(char(control >> (8 * i)));
    if (frame.pid)
        out.append(char(*frame.pid));
    out.append(frame.info);
}

QByteArray encode(const DecodedFrame &frame)
{
    QByteArray out;
    out.reserve(frame.addressCount * AddressSize + 3 + frame.info.size());
    appendEncoded(out, frame);
    return out;
}

} // namespace korvale::ax25
