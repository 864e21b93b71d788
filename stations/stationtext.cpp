#include "stationtext.h"

#include "aprssymbols.h"
#include "units.h"

#include <QStringList>

#include <cmath>

namespace korvale::stations {

namespace {

using units::KmToMiles;
using units::MsToMph;
using units::MToFeet;

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString degreesText(double degrees)
{
    return QString::number(std::lround(degrees) % 360) + u'\u00B0';
}

} // namespace

const ax25::DecodedAddress *lastRepeater(const ax25::DecodedFrame &frame)
{
    const auto digipeaters = frame.digipeaters();
    for (auto it = digipeaters.rbegin(); it != digipeaters.rend(); ++it) {
        if (it->chBit)
            return &*it;
    }
    return nullptr;
}

QString airText(QByteArrayView bytes)
{
    QByteArray out;
    ax25::appendEscapedInfo(out, bytes);
    return QString::fromUtf8(out);
}

QString heardText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString placeText(const QString &engine, int port)
{
    if (port < 0)
        return engine;
    const QString number = QString::number(port + 1);
    return engine.isEmpty() ? number : engine + u' ' + number;
}

QString heardViaText(const QString &call)
{
    return call.isEmpty() ? QStringLiteral("direct") : call;
}

QString symbolText(std::array<char, 2> symbol)
{
    if (symbol[0] == 0)
        return {};
    QByteArray out;
    aprs::appendSymbolText(out, symbol[0], symbol[1]);
    return QString::fromUtf8(out);
}

QString positionText(std::optional<double> latitude, std::optional<double> longitude)
{
    if (!latitude || !longitude)
        return {};
    aprs::Packet packet;
    packet.latitude = latitude;
    packet.longitude = longitude;
    // The line's usual hundredths of a minute: the list keeps a position to
    // about a metre, never the finer form the line keeps for exact ones.
    packet.resolutionM = 18.52;
    QByteArray out;
    aprs::appendPosition(out, packet);
    return QString::fromUtf8(out);
}

QString distanceText(std::optional<double> km, aprs::Units units)
{
    if (!km)
        return {};
    return units == aprs::Units::Metric ? number(*km, 1) + QStringLiteral(" km")
                                        : number(*km * KmToMiles, 1) + QStringLiteral(" mi");
}

QString bearingText(std::optional<double> degrees)
{
    return degrees ? degreesText(*degrees) : QString();
}

QString speedText(std::optional<double> kmh, aprs::Units units)
{
    if (!kmh)
        return {};
    return units == aprs::Units::Metric ? number(*kmh, 1) + QStringLiteral(" km/h")
                                        : number(*kmh * KmToMiles, 1) + QStringLiteral(" mph");
}

QString courseText(std::optional<double> degrees)
{
    return degrees ? degreesText(*degrees) : QString();
}

QString altitudeText(std::optional<double> metres, aprs::Units units)
{
    if (!metres)
        return {};
    return units == aprs::Units::Metric ? number(*metres, 0) + QStringLiteral(" m")
                                        : number(*metres * MToFeet, 0) + QStringLiteral(" ft");
}

QString weatherText(const WeatherValues &weather, aprs::Units units)
{
    const bool metric = units == aprs::Units::Metric;
    const auto wind = [metric](double ms) { return number(metric ? ms : ms * MsToMph, 1); };
    QStringList parts;
    if (weather.temperatureC) {
        const double c = *weather.temperatureC;
        parts += metric ? number(c, 1) + QStringLiteral(" \u00B0C") : number(c * 9 / 5 + 32, 1) + QStringLiteral(" \u00B0F");
    }
    if (weather.windDirectionDeg || weather.windSpeedMs || weather.windGustMs) {
        QString text = QStringLiteral("wind");
        if (weather.windDirectionDeg)
            text += u' ' + degreesText(*weather.windDirectionDeg);
        if (weather.windSpeedMs)
            text += u' ' + wind(*weather.windSpeedMs) + (metric ? QStringLiteral(" m/s") : QStringLiteral(" mph"));
        if (weather.windGustMs)
            text += QStringLiteral(" gusts ") + wind(*weather.windGustMs);
        parts += text;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace korvale::stations
