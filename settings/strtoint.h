// Strict text-to-integer conversion, as used for the port text and for
// integer values in settings.ini.
#pragma once

#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace korvale {

// Accepts optional leading blanks, an optional '+' or '-', then either
// decimal digits or hexadecimal digits (either case) after "$", "x", "X",
// "0x" or "0X"; nothing may follow. A decimal value must lie in the signed
// 32-bit range, a hexadecimal one within 32 bits (taken as a two's-complement
// pattern). Anything else, including the empty text, gives nullopt.
std::optional<qint32> strictToInt(QStringView text);

} // namespace korvale
