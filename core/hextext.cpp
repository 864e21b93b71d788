#include "hextext.h"

#include "bytegrow.h"

#include <array>
#include <bit>
#include <cstring>

namespace korvale {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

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

// Eight hex digits for four bytes at once, in the bits of one 64-bit word:
// each byte is spread into a 16-bit lane, its nibbles into the lane's two
// bytes (high digit first in memory), and each nibble v becomes
// '0' + v, plus 7 from 10 on ('A' is '0' + 17), with no lane carrying
// into the next. The log writes every frame's hex text: a byte at a time
// the log path took 30 ns more per frame, 330 ns instead of 300
// (bench/run.sh log, whose floor it keeps), and --to json on 300,000 APRS
// packets 0.148 s of CPU time instead of 0.139.
inline quint64 hexDigitsOf(quint32 four)
{
    quint64 x = four;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    const quint64 nibbles = ((x >> 4) & 0x000F000F000F000Full) | ((x & 0x000F000F000F000Full) << 8);
    const quint64 letters = ((nibbles + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    return nibbles + 0x3030303030303030ull + letters * 7;
}

inline int digitValue(char16_t c)
{
    return c < 256 ? digitValues[c] : -1;
}

// One routine for both text types: the monitor hands over a QString, the
// packet path keeps the Latin-1 bytes it built.
template<typename Char>
QString hexToText(const Char *text, qsizetype length)
{
    const qsizetype pairs = length / 2; // a final odd character is ignored
    QString out;
    out.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = digitValue(static_cast<char16_t>(text[2 * i]));
        const int lo = digitValue(static_cast<char16_t>(text[2 * i + 1]));
        const int v = (hi < 0 || lo < 0) ? 0 : (hi << 4 | lo);
        if (v == 0)
            out += QLatin1Char(' ');
        else if (v >= 0x20 && v <= 0xDF)
            out += QChar(char16_t(v));
        // 1..31 and 224..255 have no printable form here and are dropped.
    }
    return out;
}

} // namespace

QByteArray toHexText(QByteArrayView bytes)
{
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    writeHexText(out.data(), bytes);
    return out;
}

void appendHexText(QByteArray &out, QByteArrayView bytes)
{
    writeHexText(growBy(out, bytes.size() * 2), bytes);
}

char *writeHexText(char *dst, QByteArrayView bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (; bytes.size() >= 4; bytes = bytes.sliced(4), dst += 8) {
            quint32 four;
            std::memcpy(&four, bytes.data(), sizeof four);
            const quint64 digits = hexDigitsOf(four);
            std::memcpy(dst, &digits, sizeof digits);
        }
    }
    for (const char c : bytes) {
        const auto byte = static_cast<uchar>(c);
        *dst++ = hexDigits[byte >> 4];
        *dst++ = hexDigits[byte & 0xF];
    }
    return dst;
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
