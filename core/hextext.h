// The payload hex text and its printable rendering.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace korvale {

// Two upper-case hexadecimal digits per byte, in order, no separators.
// Built as Latin-1 bytes: the log writes them as they are and the monitor
// widens them once.
QByteArray toHexText(QByteArrayView bytes);
// Appends the hex text of bytes to out (no allocation when out has room).
void appendHexText(QByteArray &out, QByteArrayView bytes);
// Writes the hex text of bytes at dst, which has room for 2 * bytes.size()
// characters; returns the end.
char *writeHexText(char *dst, QByteArrayView bytes);

// The printable rendering of a hex text: each pair of characters read as a
// byte (a pair that is not two hex digits counts as 0, a final odd
// character is ignored); 0 gives a space, 1..31 and 224..255 give nothing,
// 32..223 give the character with that code point.
QString HexToText(QStringView hexText);
QString HexToText(QByteArrayView hexText);

} // namespace korvale
