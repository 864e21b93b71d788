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

// Made-up calls for load tests: "S" and four base-36 digits, with SSIDs
// 0 to 15, so that index i < 26,873,856 names a station of its own.
ax25::Address syntheticStation(qint64 index);

// The traffic spread over this many sending stations: frame i is
// traffic[i % traffic.size()] sent by syntheticStation(i). The list has
// max(stations, traffic.size()) frames; an empty traffic stays empty.
QList<ax25::UiFrame> withDistinctSources(const QList<ax25::UiFrame> &traffic, qint64 stations);

// Monitor lines of stations that drive round and round: mover k (from 1)
// is "KM0VE-k", on a circle of 4 + 3k km around a point near N0CALL-7,
// one position every 6 degrees (60 a lap), with its course and speed.
// Line i holds step i of every mover in turn, so that a loop of the
// traffic makes every mover go once round its circle.
QList<QByteArray> moverLines(int movers);

// The traffic with the movers' positions mixed in: after traffic line i
// come the movers' step i, for the 60 steps of a lap (the traffic starts
// again if it is shorter); the rest of a longer traffic follows.
QList<ax25::UiFrame> withMovers(const QList<ax25::UiFrame> &traffic, int movers);

} // namespace korvale::enginesim
