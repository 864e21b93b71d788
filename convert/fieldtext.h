// Small pieces of field text shared by the converter's text, CSV and JSON
// writers.
#pragma once

#include "ax25.h"

#include <QByteArray>

namespace korvale::convert {

// A non-negative number in decimal, without a number object per record.
inline void appendNumber(QByteArray &out, int value)
{
    char text[12];
    int n = 0;
    do {
        text[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        out.append(text[--n]);
}

// The frame types that carry N(R).
inline bool carriesNr(ax25::FrameType type)
{
    using ax25::FrameType;
    return type == FrameType::I || type == FrameType::RR || type == FrameType::RNR || type == FrameType::REJ
        || type == FrameType::SREJ;
}

} // namespace korvale::convert
