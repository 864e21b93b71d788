// Growing a byte array at its end for text written piece by piece.
#pragma once

#include <QByteArray>

namespace korvale {

// Makes room for n more bytes at the end of out and returns where they
// start; the caller writes all n. A record of the converter's output is
// written in dozens of small pieces, and QByteArray::resize(), out of line
// and checking every case, took a tenth of a JSON conversion's time (0.162
// against 0.146 s of CPU time for 300,000 APRS packets, bench/run.sh json,
// whose target it keeps): while the array is not shared and has the room,
// this only moves its end. The terminating NUL that QByteArray keeps is
// written as resize() would.
inline char *growBy(QByteArray &out, qsizetype n)
{
    QByteArray::DataPointer &d = out.data_ptr();
    if (!d.needsDetach() && d.freeSpaceAtEnd() > n) {
        char *p = d.data() + d.size;
        d.size += n;
        p[n] = '\0';
        return p;
    }
    const qsizetype size = out.size();
    out.resize(size + n);
    return out.data() + size;
}

// Appends one byte; QByteArray::append(char) too is out of line.
inline void appendByte(QByteArray &out, char c)
{
    *growBy(out, 1) = c;
}

} // namespace korvale
