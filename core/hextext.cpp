#include "hextext.h"

#include <array>

namespace korvale {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Both digits of every byte, so a byte costs one lookup and one 16-bit copy.
constexpr std::array<std::array<char, 2>, 256> makeHexPairs()
{
    std::array<std::array<char, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b)
        pairs[b] = {hexDigits[b >> 4], hexDigits[b & 0xF]};
    return pairs;
}
constexpr auto hexPairs = makeHexPairs();

// The value of a hex digit of either case, -1 for any other Latin-1 code.
constexpr std::array<signed char, 256> makeDigitValues()
{
    std::array<signed char, 256> values{};
    for (auto &v : values)
        v = -1;
    for (int d = 0; d < 10; ++d)
        values['0' + d] = static_cast<signed char>(d);
    for (int d = 0; d < 6; ++d) {
        values['A' + d] = static_cast<signed char>(10 + d);
        values['a' + d] = static_cast<signed char>(10 + d);
    }
    return values;
}
constexpr auto digitValues = makeDigitValues();

inline int digitValue(char16_t c)
{
    return c < 256 ? digitValues[c] : -1;
}

inline char *writeHex(char *dst, QByteArrayView bytes)
{
    for (const char byte : bytes) {
        const auto &pair = hexPairs[static_cast<uchar>(byte)];
        dst[0] = pair[0];
        dst[1] = pair[1];
        dst += 2;
    }
    return dst;
}

// One routine for both text types: the monitor hands over a QString, the
// packet path keeps the Latin-1 bytes it built.
template<typename Char>
QString hexToText(const Char *text, qsizetype length)
{
    const qsizetype pairs = length / 2; // a final odd character is ignored
    QString out(pairs, Qt::Uninitialized);
    QChar *dst = out.data();
    QChar *const begin = dst;
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = digitValue(static_cast<char16_t>(text[2 * i]));
        const int lo = digitValue(static_cast<char16_t>(text[2 * i + 1]));
        const int v = (hi < 0 || lo < 0) ? 0 : (hi << 4 | lo);
        if (v == 0)
            *dst++ = QLatin1Char(' ');
        else if (v >= 0x20 && v <= 0xDF)
            *dst++ = QChar(char16_t(v));
        // 1..31 and 224..255 have no printable form here and are dropped.
    }
    out.resize(dst - begin);
    return out;
}

} // namespace

QByteArray toHexText(QByteArrayView bytes)
{
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    writeHex(out.data(), bytes);
    return out;
}

void appendHexText(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype oldSize = out.size();
    out.resize(oldSize + bytes.size() * 2);
    writeHex(out.data() + oldSize, bytes);
}

char *writeHexText(char *dst, QByteArrayView bytes)
{
    return writeHex(dst, bytes);
}

qsizetype printableLengthOf(QByteArrayView bytes)
{
    // 0 shows as a space and 32..223 as themselves; the rest draw nothing.
    // Branch-free, so that the compiler can count many bytes at a time.
    qsizetype length = 0;
    for (const char c : bytes) {
        const auto v = uchar(c);
        length += (v == 0) | (uchar(v - 32) < 192);
    }
    return length;
}

QString HexToText(QStringView hexText)
{
    return hexToText(hexText.utf16(), hexText.size());
}

QString HexToText(QByteArrayView hexText)
{
    return hexToText(reinterpret_cast<const uchar *>(hexText.data()), hexText.size());
}

} // namespace korvale
