// The texts of the station columns, one rule for the list of this run and
// the "All time" list, so that both read the same: each value in the
// operator's units as the monitor's APRS line gives it, empty where there
// is none.
#pragma once

#include "aprsline.h"
#include "ax25.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

namespace korvale::stations {

// The last digipeater that repeated the frame, as the H bits tell; null
// for a frame heard direct.
const ax25::DecodedAddress *lastRepeater(const ax25::DecodedFrame &frame);

// Text from the air (a comment, a status, a name) escaped as the monitor
// shows it.
QString airText(QByteArrayView bytes);

// A time in UTC, to the second: "yyyy-MM-dd HH:mm:ss", as the window's other
// lists and the monitor give their times.
QString heardText(const QDateTime &time);
// Where a station was last heard: "VHF 1" with the engine's name, "1"
// without; only the engine's name, or nothing, when the port is not known
// (port below 0).
QString placeText(const QString &engine, int port);
// The digipeater's call, or "direct" for none.
QString heardViaText(const QString &call);
// The symbol's name, with its overlay: "car", "digipeater (overlay S)".
QString symbolText(std::array<char, 2> symbol);
// "49°03.50'N 72°01.75'W", to a hundredth of a minute.
QString positionText(std::optional<double> latitude, std::optional<double> longitude);
QString distanceText(std::optional<double> km, aprs::Units units);  // "111.2 km", "69.1 mi"
QString bearingText(std::optional<double> degrees);                 // "90°"
QString speedText(std::optional<double> kmh, aprs::Units units);    // "66.7 km/h", "41.4 mph"
QString courseText(std::optional<double> degrees);                  // "88°"
QString altitudeText(std::optional<double> metres, aprs::Units units); // "376 m", "1234 ft"

struct WeatherValues
{
    std::optional<double> temperatureC;
    std::optional<double> windDirectionDeg;
    std::optional<double> windSpeedMs;
    std::optional<double> windGustMs;
};
// "25.0 °C, wind 220° 1.8 m/s gusts 2.2"
QString weatherText(const WeatherValues &weather, aprs::Units units);

} // namespace korvale::stations
