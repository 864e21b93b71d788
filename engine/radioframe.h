// One frame as a radio port heard it, whatever protocol the engine speaks:
// the shape every kind of engine link hands on, so that what takes frames
// needs nothing kind-specific.
#pragma once

#include "agwpe.h"
#include "kiss.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

namespace korvale {

struct RadioFrame
{
    QByteArrayView frame; // the AX.25 frame without its FCS
    quint8 port = 0;      // radio port, 0 for the first
    kiss::Flags faults;   // what the link found wrong with the frame; none from an AGWPE engine
};

// The frames of one read, in order. The views are valid only while the
// batch is being handed on.
using RadioFrameBatch = std::vector<RadioFrame>;

// An AGWPE raw ('K') frame as a radio frame: the port from the header, the
// frame after the header and the data's port byte (empty when shorter).
inline RadioFrame radioFrameOfAgwpe(QByteArrayView agwpeFrame)
{
    constexpr qsizetype prefix = qsizetype(agwpe::HeaderSize) + 1;
    RadioFrame r;
    r.port = agwpeFrame.isEmpty() ? 0 : quint8(agwpeFrame[0]);
    r.frame = agwpeFrame.size() > prefix ? agwpeFrame.sliced(prefix) : QByteArrayView();
    return r;
}

} // namespace korvale
