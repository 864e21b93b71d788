// The one rule for where a UTF-8 character ends, shared by the AX.25
// notation and the log reader.
#pragma once

#include <QtGlobal>

namespace korvale::utf8 {

// Length of the well-formed UTF-8 sequence that starts at in[0] (Unicode
// table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF):
// 1 for an ASCII byte, 2 to 4 for a longer one, 0 when the bytes there,
// within size, are not a whole well-formed sequence.
inline qsizetype sequenceLength(const quint8 *in, qsizetype size)
{
    if (size < 1)
        return 0;
    const quint8 lead = in[0];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    quint8 low = 0x80;
    quint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (size < length || in[1] < low || in[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (in[i] < 0x80 || in[i] > 0xBF)
            return 0;
    }
    return length;
}

} // namespace korvale::utf8
