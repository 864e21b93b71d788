#include "csv.h"

#include <algorithm>

namespace korvale {

bool csvNeedsNeutralising(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

void appendCsvCell(QByteArray &out, QByteArrayView text)
{
    const bool neutralise = csvNeedsNeutralising(text);
    const bool quote = std::any_of(text.begin(), text.end(),
                                   [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (quote)
        out.append('"');
    if (neutralise)
        out.append('\'');
    if (!quote) {
        out.append(text);
        return;
    }
    // Runs between quotes go in whole; each quote is doubled.
    qsizetype from = 0;
    for (qsizetype at = text.indexOf('"'); at >= 0; at = text.indexOf('"', from)) {
        out.append(text.sliced(from, at + 1 - from));
        out.append('"');
        from = at + 1;
    }
    out.append(text.sliced(from));
    out.append('"');
}

} // namespace korvale
