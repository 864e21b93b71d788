// CSV cells as every CSV file of the program writes them: RFC 4180 quoting,
// and text that a spreadsheet would run as a formula made harmless.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace korvale {

// Appends one cell of UTF-8 text. A cell that begins with '=', '+', '-',
// '@', a tab or a carriage return gets a leading apostrophe, as OWASP
// advises against formula injection: text from the air such as
// "=HYPERLINK(...)" or "-2+3" is then shown, never run. A cell that holds a
// comma, a double quote, a CR or an LF (the apostrophe's counted in) is put
// in double quotes with its quotes doubled. Allocates only when out grows.
void appendCsvCell(QByteArray &out, QByteArrayView text);

// Whether appendCsvCell() puts an apostrophe before text.
bool csvNeedsNeutralising(QByteArrayView text);

} // namespace korvale
