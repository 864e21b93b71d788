// Holds strictToInt against a reading of the same rules written another way:
// the digits are counted before any arithmetic, so no overflow can hide.
//
// Every input is tried twice: as Latin-1 text (one character per byte) and
// as UTF-16 text (two bytes per character, so digits of other scripts and
// look-alike signs come up too).

#include "strtoint.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

bool isDecimal(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isHex(char16_t c)
{
    return isDecimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int hexValue(char16_t c)
{
    if (isDecimal(c))
        return c - u'0';
    return (c | 0x20) - u'a' + 10;
}

std::optional<qint32> reference(QStringView text)
{
    // Blanks (spaces only), a sign, then a prefix or none.
    while (text.startsWith(u' '))
        text = text.sliced(1);
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.sliced(1);
    bool hex = true;
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        text = text.sliced(2);
    else if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X'))
        text = text.sliced(1);
    else
        hex = false;

    // Then digits only, at least one.
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (hex ? !isHex(c.unicode()) : !isDecimal(c.unicode()))
            return std::nullopt;
    }

    // Leading zeros add nothing; beyond 8 hex or 10 decimal significant
    // digits the value is out of range whatever they are.
    while (text.size() > 1 && text.front() == u'0')
        text = text.sliced(1);
    if (text.size() > (hex ? 8 : 10))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text)
        value = value * (hex ? 16 : 10) + std::uint64_t(hex ? hexValue(c.unicode()) : c.unicode() - u'0');

    if (hex) {
        // A 32-bit pattern; a minus sign negates it as a 32-bit register would.
        const std::uint32_t bits = negative ? std::uint32_t(0) - std::uint32_t(value) : std::uint32_t(value);
        return qint32(bits);
    }
    const std::int64_t signedValue = negative ? -std::int64_t(value) : std::int64_t(value);
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return std::nullopt;
    return qint32(signedValue);
}

void compare(QStringView text)
{
    const std::optional<qint32> got = korvale::strictToInt(text);
    const std::optional<qint32> want = reference(text);
    if (got == want)
        return;
    std::fprintf(stderr, "strictToInt(\"%s\") gave %s%d, expected %s%d\n",
                 qPrintable(text.toString()),
                 got ? "" : "nullopt ", got.value_or(0),
                 want ? "" : "nullopt ", want.value_or(0));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    compare(QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size)));

    QString wide(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        wide[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    compare(wide);
    return 0;
}
