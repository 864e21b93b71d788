// The hex text of arbitrary bytes, its printable rendering and that
// rendering's length, and the rendering of arbitrary text, each held against
// a plain rewrite of its rule.

#include "hextext.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_hextext: %s\n", what);
        std::abort();
    }
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

bool isUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The character a byte of payload shows as, or none.
void appendPrintable(QString &out, int byte)
{
    if (byte == 0)
        out += u' ';
    else if (byte >= 0x20 && byte <= 0xDF)
        out += QChar(char16_t(byte));
}

QString expectedText(QStringView hexText)
{
    QString out;
    for (qsizetype i = 0; i + 1 < hexText.size(); i += 2) {
        const int hi = hexValue(hexText[i].unicode());
        const int lo = hexValue(hexText[i + 1].unicode());
        appendPrintable(out, hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
    }
    return out;
}

void checkPrintable(QStringView text)
{
    for (const QChar c : text)
        check(c.unicode() >= 0x20 && c.unicode() <= 0xDF, "a character outside U+0020..U+00DF");
}

// Payload bytes: hex text, back to the bytes, and the rendering.
void checkBytes(QByteArrayView bytes)
{
    const QByteArray hex = korvale::toHexText(bytes);
    check(hex.size() == 2 * bytes.size(), "hex text is not two digits per byte");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char hi = hex[2 * i];
        const char lo = hex[2 * i + 1];
        check(isUpperHexDigit(hi) && isUpperHexDigit(lo), "hex text holds something other than 0-9 A-F");
        check(hexValue(hi) * 16 + hexValue(lo) == uchar(bytes[i]), "hex text does not spell its byte");
    }

    QByteArray appended("prefix");
    korvale::appendHexText(appended, bytes);
    check(appended == "prefix" + hex, "appendHexText differs from toHexText");

    const QString text = korvale::HexToText(QByteArrayView(hex));
    check(text.size() <= bytes.size(), "rendering longer than its payload");
    checkPrintable(text);
    QString expected;
    for (const char b : bytes)
        appendPrintable(expected, uchar(b));
    check(text == expected, "wrong rendering of a payload");
    check(korvale::HexToText(QStringView(QString::fromLatin1(hex))) == text,
          "the two overloads differ on hex text");
}

// Whatever the text, the rendering follows the pair rule.
void checkText(QByteArrayView latin1, QStringView wide)
{
    const QString fromBytes = korvale::HexToText(latin1);
    check(fromBytes.size() <= latin1.size() / 2, "rendering longer than half its text");
    checkPrintable(fromBytes);
    const QString latin1Text = QString::fromLatin1(latin1);
    check(korvale::HexToText(QStringView(latin1Text)) == fromBytes,
          "the two overloads differ on Latin-1 text");
    check(fromBytes == expectedText(latin1Text), "wrong rendering of Latin-1 text");

    const QString fromWide = korvale::HexToText(wide);
    check(fromWide.size() <= wide.size() / 2, "rendering longer than half its text");
    checkPrintable(fromWide);
    check(fromWide == expectedText(wide), "wrong rendering of UTF-16 text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    checkBytes(bytes);

    // The same bytes as text: Latin-1, and UTF-16 from byte pairs, where
    // characters past U+00FF whose low byte is a digit must not pass as one.
    QString wide(qsizetype(size / 2), Qt::Uninitialized);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        wide[qsizetype(i / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
    checkText(bytes, wide);
    return 0;
}
