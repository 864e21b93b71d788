// The readable APRS line the monitor shows under a packet, e.g.
//   Position, car: 49°03.50'N 72°01.75'W, 66.7 km/h 88°, 376 m: hello
//   Message to OH7LZB (id 42): Testing, 1 2 3
//   Weather: 3.9 °C, wind 150° 0.9 m/s gusts 1.8, 1012.5 hPa, rain 0.3 mm/1 h
//   Object LEADER (killed)
// or, for a packet that does not parse, its kind and the reason:
//   Position: invalid latitude
// Text from the air shows escaped as in the monitor notation (<0xNN>).
#pragma once

#include "aprs.h"

#include <QByteArray>
#include <QString>

namespace korvale::aprs {

enum class Units : quint8 {
    Metric,   // km/h, m, km, °C, m/s, hPa, mm
    Imperial, // mph, ft, mi, °F, mph, inHg, in
};

// Appends the line as UTF-8, without a line end; nothing for Type::None.
// A third-party packet shows its inner packet after "Third-party from
// SOURCE: ".
void appendLine(QByteArray &out, const Packet &packet, Units units = Units::Metric);
QString line(const Packet &packet, Units units = Units::Metric);

// "49°03.50'N 72°01.75'W": degrees and minutes, more decimals for a
// position finer than a hundredth of a minute.
void appendPosition(QByteArray &out, const Packet &packet);

} // namespace korvale::aprs
