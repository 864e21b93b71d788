#include "strtoint.h"

namespace korvale {

namespace {

// The value of c as a digit in base 10 or 16, or -1. Only ASCII digits
// count: a port typed with other digit forms is a typing error, not a number.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isHexPrefix(QChar c)
{
    return c == u'$' || c == u'x' || c == u'X';
}

} // namespace

std::optional<qint32> strictToInt(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size && text[i] == u' ')
        ++i;

    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    int base = 10;
    if (i < size && isHexPrefix(text[i])) {
        base = 16;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == size)
        return std::nullopt; // a sign or a prefix without digits

    // Hexadecimal text is a 32-bit pattern; decimal text is a signed value,
    // whose magnitude may reach 2^31 only when negative.
    const quint64 limit = base == 16 ? 0xFFFF'FFFFu : (negative ? 0x8000'0000u : 0x7FFF'FFFFu);
    quint64 magnitude = 0;
    for (; i < size; ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }

    // Unsigned arithmetic wraps, so "-$80000000" stays the lowest value and
    // "$FFFFFFFF" becomes -1, as a 32-bit register would hold them.
    quint32 bits = quint32(magnitude);
    if (negative)
        bits = 0u - bits;
    return qint32(bits);
}

} // namespace korvale
