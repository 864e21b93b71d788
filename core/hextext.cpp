#include "hextext.h"

#include "bytegrow.h"

#include <array>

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
