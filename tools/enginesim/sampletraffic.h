// The traffic the engine simulator sends when no file is given: a mix of
// APRS and plain packets of the kinds a monitor meets on a busy channel.
#pragma once

#include "ax25.h"

#include <QByteArray>
#include <QList>

namespace korvale::enginesim {

// One monitor line per packet, in the form ax25::parseMonitorLine() reads.
// Bytes that are not printable are written "<0xNN>".
QList<QByteArray> sampleTrafficLines();

// The same lines, parsed.
QList<ax25::UiFrame> sampleTraffic();

} // namespace korvale::enginesim
