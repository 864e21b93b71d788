#include "hextext.h"

#include "bytegrow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Eight hex digits for four bytes at once, in the bits of one 64-bit word:
// each byte is spread into a 16-bit lane, its nibbles into the lane's two
// bytes (high digit first in memory), and each nibble v becomes
// '0' + v, plus 7 from 10 on ('A' is '0' + 17), with no lane carrying
// into the next.
inline quint64 hexDigitsOf(quint32 four)
{
    quint64 x = four;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    const quint64 nibbles = ((x >> 4) & 0x000F000F000F000Full) | ((x & 0x000F000F000F000Full) << 8);
    const quint64 letters = ((nibbles + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    return nibbles + 0x3030303030303030ull + letters * 7;
}

#if defined(__SSE2__)
// Sixteen bytes at once: their nibbles become digits side by side, the same
// rule as hexDigitsOf(), then high and low digits are interleaved.
inline __m128i hexDigitsOfNibbles(__m128i nibbles)
{
    const __m128i letter = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), _mm_and_si128(letter, _mm_set1_epi8(7)));
}
#endif

inline char *writeHex(char *dst, QByteArrayView bytes)
{
    const char *src = bytes.data();
    qsizetype left = bytes.size();
#if defined(__SSE2__)
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    for (; left >= 16; left -= 16, src += 16, dst += 32) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i high = hexDigitsOfNibbles(_mm_and_si128(_mm_srli_epi16(sixteen, 4), lowNibble));
        const __m128i low = hexDigitsOfNibbles(_mm_and_si128(sixteen, lowNibble));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; left >= 4; left -= 4, src += 4, dst += 8) {
            quint32 four;
            std::memcpy(&four, src, sizeof four);
            const quint64 digits = hexDigitsOf(four);
            std::memcpy(dst, &digits, sizeof digits);
        }
    }
    for (; left > 0; --left, ++src, dst += 2) {
        const auto &pair = hexPairs[static_cast<uchar>(*src)];
        dst[0] = pair[0];
        dst[1] = pair[1];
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
    writeHex(growBy(out, bytes.size() * 2), bytes);
}

char *writeHexText(char *dst, QByteArrayView bytes)
{
    return writeHex(dst, bytes);
}

qsizetype printableLengthOf(QByteArrayView bytes)
{
    // 0 shows as a space and 32..223 as themselves; the rest draw nothing.
    const auto *src = reinterpret_cast<const uchar *>(bytes.data());
    qsizetype left = bytes.size();
    qsizetype length = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time. SSE2 compares signed bytes only: v - 32 is
    // below 192 exactly when, moved down by 128, it is below 64.
    const __m128i zero = _mm_setzero_si128();
    while (left >= 16) {
        // Each byte of the counts holds 255 at most: they are added up at
        // least that often.
        const qsizetype blocks = std::min<qsizetype>(left / 16, 255);
        __m128i counts = zero;
        for (qsizetype i = 0; i < blocks; ++i, src += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
            const __m128i moved = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(32)), _mm_set1_epi8(char(0x80)));
            const __m128i shown = _mm_or_si128(_mm_cmplt_epi8(moved, _mm_set1_epi8(192 - 128)), _mm_cmpeq_epi8(v, zero));
            counts = _mm_sub_epi8(counts, shown); // shown bytes are -1
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        length += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
        left -= blocks * 16;
    }
#endif
    for (; left > 0; --left, ++src)
        length += (*src == 0) | (uchar(*src - 32) < 192);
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
