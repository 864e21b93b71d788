// A station's details as the details pane shows them: its positions over
// time, the paths it was heard on, its telemetry with the labels it sent,
// and its last packets drawn as the monitor draws their blocks.
#pragma once

#include "packetmonitor.h"
#include "stationhistory.h"

#include <QString>

namespace korvale::stations {

// Rich text (HTML) of details, newest position first and packets oldest
// first as in the monitor. Text from the air is escaped: it is shown, never
// taken for markup.
QString detailsHtml(const StationDetails &details, const BlockLayout &layout);

// One packet's block, the monitor's lines joined by line ends: header,
// decoded line, APRS line, hex and "ASCII:" text, as layout asks.
QString blockText(const Packet &packet, const BlockLayout &layout);

// "Battery 12.8 V, Temp 21.5 °C, bits 10100000": a telemetry report with
// its station's names, units and equations; empty without a report.
QString telemetryText(const TelemetryLabels &labels);

} // namespace korvale::stations
