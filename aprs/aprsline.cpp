#include "aprsline.h"

#include "aprsnumber.h"
#include "aprssymbols.h"
#include "units.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace korvale::aprs {

namespace {

using units::HpaToInHg;
using units::KmToMiles;
using units::MmToInch;
using units::MsToMph;
using units::MToFeet;

void appendFixed(QByteArray &out, double v, int decimals)
{
    if (!std::isfinite(v)) {
        out.append('?');
        return;
    }
    appendFixedNumber(out, v, decimals);
}

void appendShortest(QByteArray &out, double v)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, result.ptr - buffer);
}

void appendAir(QByteArray &out, QByteArrayView text)
{
    ax25::appendEscapedInfo(out, text);
}

// Parts of a line joined by ", ".
struct Parts
{
    QByteArray &out;
    bool first = true;

    void next()
    {
        if (!first)
            out.append(", ");
        first = false;
    }
};

// decimals: 0 to 9.
void appendCoordinate(QByteArray &out, double value, char positive, char negative, int decimals)
{
    const double a = std::abs(value);
    const double scale = PowerOfTen[decimals];
    // Rounded in whole units of the last decimal, so 59.999' never shows as 60.00'.
    const long long units = std::llround(a * 60.0 * scale);
    const long long perDegree = std::llround(60.0 * scale);
    const long long degrees = units / perDegree;
    const double minutes = double(units % perDegree) / scale;
    appendFixedNumber(out, double(degrees), 0);
    out.append("\xc2\xb0");
    if (minutes < 10)
        out.append('0');
    appendFixed(out, minutes, decimals);
    out.append('\'');
    out.append(value < 0 ? negative : positive);
}

void appendSpeed(QByteArray &out, double kmh, Units units)
{
    if (units == Units::Metric) {
        appendFixed(out, kmh, 1);
        out.append(" km/h");
    } else {
        appendFixed(out, kmh * KmToMiles, 1);
        out.append(" mph");
    }
}

void appendAltitude(QByteArray &out, double m, Units units)
{
    if (units == Units::Metric) {
        appendFixed(out, m, 0);
        out.append(" m");
    } else {
        appendFixed(out, m * MToFeet, 0);
        out.append(" ft");
    }
}

void appendWind(QByteArray &out, double ms, Units units)
{
    appendFixed(out, units == Units::Metric ? ms : ms * MsToMph, 1);
}

void appendRain(QByteArray &out, double mm, Units units)
{
    if (units == Units::Metric) {
        appendFixed(out, mm, 1);
        out.append(" mm");
    } else {
        appendFixed(out, mm * MmToInch, 2);
        out.append(" in");
    }
}

// As the line names them, in the order of WeatherValue.
constexpr std::pair<WeatherValue, const char *> WeatherValueNames[] = {
    {WeatherValue::WindDirection, "wind direction"},
    {WeatherValue::WindSpeed, "wind speed"},
    {WeatherValue::WindGust, "gusts"},
    {WeatherValue::Temperature, "temperature"},
    {WeatherValue::Humidity, "humidity"},
    {WeatherValue::Pressure, "pressure"},
    {WeatherValue::Rain1h, "rain 1 h"},
    {WeatherValue::Rain24h, "rain 24 h"},
    {WeatherValue::RainMidnight, "rain since midnight"},
    {WeatherValue::Luminosity, "luminosity"},
    {WeatherValue::Snow24h, "snow"},
};

void appendWeather(Parts &parts, const Weather &w, Units units)
{
    QByteArray &out = parts.out;
    if (w.temperatureC) {
        parts.next();
        if (units == Units::Metric) {
            appendFixed(out, *w.temperatureC, 1);
            out.append(" \xc2\xb0" "C");
        } else {
            appendFixed(out, *w.temperatureC * 1.8 + 32.0, 1);
            out.append(" \xc2\xb0" "F");
        }
    }
    if (w.humidityPct) {
        parts.next();
        appendFixed(out, *w.humidityPct, 0);
        out.append(" %");
    }
    if (w.windDirectionDeg || w.windSpeedMs || w.windGustMs) {
        parts.next();
        out.append("wind");
        if (w.windDirectionDeg) {
            out.append(' ');
            appendFixed(out, *w.windDirectionDeg, 0);
            out.append("\xc2\xb0");
        }
        if (w.windSpeedMs) {
            out.append(' ');
            appendWind(out, *w.windSpeedMs, units);
            out.append(units == Units::Metric ? " m/s" : " mph");
        }
        if (w.windGustMs) {
            out.append(" gusts ");
            appendWind(out, *w.windGustMs, units);
            if (!w.windSpeedMs)
                out.append(units == Units::Metric ? " m/s" : " mph");
        }
    }
    if (w.pressureHpa) {
        parts.next();
        if (units == Units::Metric) {
            appendFixed(out, *w.pressureHpa, 1);
            out.append(" hPa");
        } else {
            appendFixed(out, *w.pressureHpa * HpaToInHg, 2);
            out.append(" inHg");
        }
    }
    bool rain = false;
    auto appendRainPart = [&](const std::optional<double> &mm, const char *period) {
        if (!mm)
            return;
        parts.next();
        if (!rain)
            out.append("rain ");
        rain = true;
        appendRain(out, *mm, units);
        out.append(period);
    };
    appendRainPart(w.rain1hMm, "/1 h");
    appendRainPart(w.rain24hMm, "/24 h");
    appendRainPart(w.rainMidnightMm, " since midnight");
    if (w.snow24hMm) {
        parts.next();
        out.append("snow ");
        appendRain(out, *w.snow24hMm, units);
        out.append("/24 h");
    }
    if (w.luminosityWm2) {
        parts.next();
        appendFixed(out, *w.luminosityWm2, 0);
        out.append(" W/m\xc2\xb2");
    }
    if (w.outOfRange) {
        parts.next();
        out.append("out of range (");
        bool first = true;
        for (const auto &[value, name] : WeatherValueNames) {
            if (!w.isOutOfRange(value))
                continue;
            if (!first)
                out.append(", ");
            first = false;
            out.append(name);
        }
        out.append(')');
    }
}

// "199, 0, 255, bits 01101001"
void appendTelemetryValues(Parts &parts, const Telemetry &t)
{
    for (int i = 0; i < t.valueCount; ++i) {
        parts.next();
        appendShortest(parts.out, t.values[size_t(i)]);
    }
    if (!t.bits.isEmpty()) {
        parts.next();
        parts.out.append("bits ");
        appendAir(parts.out, t.bits);
    }
}

// Position, course and speed, altitude, range, PHG, Mic-E message, weather.
void appendDetails(Parts &parts, const Packet &p, Units units)
{
    QByteArray &out = parts.out;
    if (p.hasPosition()) {
        parts.next();
        appendPosition(out, p);
        if (p.ambiguity > 0) {
            out.append(" (ambiguity ");
            out.append(char('0' + p.ambiguity));
            out.append(')');
        }
        if (!p.locator.isEmpty()) {
            out.append(" (locator ");
            appendAir(out, p.locator);
            out.append(')');
        }
    }
    if (p.speedKmh || p.courseDeg) {
        parts.next();
        if (p.speedKmh)
            appendSpeed(out, *p.speedKmh, units);
        if (p.courseDeg) {
            if (p.speedKmh)
                out.append(' ');
            appendFixed(out, *p.courseDeg, 0);
            out.append("\xc2\xb0");
        }
    }
    if (p.altitudeM) {
        parts.next();
        appendAltitude(out, *p.altitudeM, units);
    }
    if (p.rangeKm) {
        parts.next();
        out.append("range ");
        if (units == Units::Metric) {
            appendFixed(out, *p.rangeKm, 1);
            out.append(" km");
        } else {
            appendFixed(out, *p.rangeKm * KmToMiles, 1);
            out.append(" mi");
        }
    }
    if (const auto phg = phgValues(p.phg)) {
        parts.next();
        appendFixed(out, phg->powerW, 0);
        out.append(" W, antenna ");
        appendAltitude(out, phg->heightM, units);
        out.append(' ');
        appendFixedNumber(out, phg->gainDb, 0);
        out.append(" dB");
        if (phg->directivityDeg) {
            out.append(' ');
            appendFixedNumber(out, phg->directivityDeg, 0);
            out.append("\xc2\xb0");
        }
        if (phg->beaconsPerHour) {
            parts.next();
            appendFixedNumber(out, phg->beaconsPerHour, 0);
            out.append(" beacons/h");
        }
    }
    if (p.hasMicEBits()) {
        parts.next();
        const QLatin1StringView name = micEMessageName(p.micEMessage);
        out.append(name.data(), name.size());
    }
    appendWeather(parts, p.weather, units);
    // A T# report shows its values after the rest; a comment's are one part.
    if (p.type != Type::Telemetry && p.telemetry.valueCount > 0) {
        parts.next();
        out.append("telemetry #");
        appendAir(out, p.telemetry.sequence);
        out.append(" (");
        Parts values{out};
        appendTelemetryValues(values, p.telemetry);
        out.append(')');
    }
}

void appendHead(QByteArray &out, const Packet &p)
{
    switch (p.type) {
    case Type::None:
        return;
    case Type::Position: out.append("Position"); return;
    case Type::Weather: out.append("Weather"); return;
    case Type::Object:
    case Type::Item:
        out.append(p.type == Type::Object ? "Object" : "Item");
        if (!p.name.isEmpty()) {
            out.append(' ');
            appendAir(out, p.name);
        }
        if (!p.alive)
            out.append(" (killed)");
        return;
    case Type::Message: {
        const Message &m = p.message;
        const QByteArrayView a = m.addressee;
        switch (m.kind) {
        case MessageKind::Bulletin:
        case MessageKind::GroupBulletin:
            out.append("Bulletin ");
            appendAir(out, a.sliced(3, 1));
            if (m.kind == MessageKind::GroupBulletin) {
                out.append(" to ");
                appendAir(out, a.sliced(4));
            }
            return;
        case MessageKind::Announcement:
            out.append("Announcement ");
            appendAir(out, a.sliced(3, 1));
            return;
        case MessageKind::NwsBulletin:
            out.append("Weather bulletin ");
            appendAir(out, a);
            return;
        case MessageKind::Ack:
        case MessageKind::Reject:
            out.append(m.kind == MessageKind::Ack ? "Ack to " : "Reject to ");
            appendAir(out, a);
            out.append(" for id ");
            appendAir(out, m.kind == MessageKind::Ack ? m.ack : m.rej);
            if (!m.replyAck.isEmpty()) {
                out.append(" (acks ");
                appendAir(out, m.replyAck);
                out.append(')');
            }
            return;
        case MessageKind::TelemetryNames: out.append("Telemetry names for "); break;
        case MessageKind::TelemetryUnits: out.append("Telemetry units for "); break;
        case MessageKind::TelemetryEquations: out.append("Telemetry equations for "); break;
        case MessageKind::TelemetryBits: out.append("Telemetry bits for "); break;
        case MessageKind::None:
        case MessageKind::Message:
            out.append("Message to ");
            break;
        }
        appendAir(out, a);
        if (!m.id.isEmpty()) {
            out.append(" (id ");
            appendAir(out, m.id);
            if (!m.replyAck.isEmpty()) {
                out.append(", acks ");
                appendAir(out, m.replyAck);
            }
            out.append(')');
        }
        return;
    }
    case Type::Status: out.append("Status"); return;
    case Type::Telemetry:
        out.append("Telemetry");
        if (!p.telemetry.sequence.isEmpty()) {
            out.append(" #");
            appendAir(out, p.telemetry.sequence);
        }
        return;
    case Type::Query: out.append("Query"); return;
    case Type::Capabilities: out.append("Capabilities"); return;
    case Type::ThirdParty:
        out.append("Third-party");
        if (!p.thirdParty.source.isEmpty()) {
            out.append(" from ");
            appendAir(out, p.thirdParty.source);
        }
        return;
    case Type::UserDefined: out.append("User-defined"); return;
    case Type::Other:
        out.append("Other (data type ");
        appendAir(out, QByteArrayView(&p.dataType, 1));
        out.append(')');
        return;
    }
}

// The text after the last ": ", if any.
QByteArrayView bodyText(const Packet &p)
{
    switch (p.type) {
    case Type::Message: {
        const Message &m = p.message;
        if (m.kind >= MessageKind::TelemetryNames && m.text.size() >= 5)
            return m.text.sliced(5);
        return m.text;
    }
    case Type::Status: return p.status;
    case Type::Query:
    case Type::Capabilities:
    case Type::UserDefined:
    case Type::Other: return p.text;
    default: return p.comment.view();
    }
}

} // namespace

void appendPosition(QByteArray &out, const Packet &packet)
{
    if (!packet.hasPosition())
        return;
    const double resolution = packet.resolutionM.value_or(18.52);
    const int decimals = resolution < 0.5 ? 4 : resolution < 5 ? 3 : 2;
    appendCoordinate(out, *packet.latitude, 'N', 'S', decimals);
    out.append(' ');
    appendCoordinate(out, *packet.longitude, 'E', 'W', decimals);
}

void appendLine(QByteArray &out, const Packet &p, Units units)
{
    if (p.type == Type::None)
        return;
    appendHead(out, p);
    if (p.type == Type::Object || p.type == Type::Item) {
        if (!p.alive && p.error == Error::None)
            return;
    }
    if (p.error != Error::None) {
        out.append(": ");
        const QLatin1StringView reason = errorText(p.error);
        out.append(reason.data(), reason.size());
        return;
    }
    if (p.type == Type::ThirdParty) {
        out.append(": ");
        appendLine(out, decodeInner(p), units);
        return;
    }
    if (p.hasSymbol() && p.hasPosition()) {
        out.append(", ");
        appendSymbolText(out, p.symbol[0], p.symbol[1]);
    }
    QByteArray details;
    Parts parts{details};
    appendDetails(parts, p, units);
    if (p.type == Type::Telemetry)
        appendTelemetryValues(parts, p.telemetry);
    if (!details.isEmpty()) {
        out.append(": ");
        out.append(details);
    }
    // Blanks between an extension and the comment are not worth showing.
    QByteArrayView body = bodyText(p);
    while (!body.isEmpty() && body.front() == ' ')
        body = body.sliced(1);
    if (!body.isEmpty()) {
        out.append(": ");
        appendAir(out, body);
    }
}

QString line(const Packet &packet, Units units)
{
    QByteArray out;
    appendLine(out, packet, units);
    return QString::fromUtf8(out);
}

} // namespace korvale::aprs
