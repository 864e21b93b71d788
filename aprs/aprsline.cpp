#include "aprsline.h"

#include "aprsnumber.h"
#include "aprssymbols.h"
#include "units.h"

#include <charconv>
#include <cmath>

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
        appendByte(out, '?');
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
            appendLiteral(out, ", ");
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
    appendLiteral(out, "\xc2\xb0");
    if (minutes < 10)
        appendByte(out, '0');
    appendFixed(out, minutes, decimals);
    appendByte(out, '\'');
    appendByte(out, value < 0 ? negative : positive);
}

void appendSpeed(QByteArray &out, double kmh, Units units)
{
    if (units == Units::Metric) {
        appendFixed(out, kmh, 1);
        appendLiteral(out, " km/h");
    } else {
        appendFixed(out, kmh * KmToMiles, 1);
        appendLiteral(out, " mph");
    }
}

void appendAltitude(QByteArray &out, double m, Units units)
{
    if (units == Units::Metric) {
        appendFixed(out, m, 0);
        appendLiteral(out, " m");
    } else {
        appendFixed(out, m * MToFeet, 0);
        appendLiteral(out, " ft");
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
        appendLiteral(out, " mm");
    } else {
        appendFixed(out, mm * MmToInch, 2);
        appendLiteral(out, " in");
    }
}

void appendWeather(Parts &parts, const Weather &w, Units units)
{
    QByteArray &out = parts.out;
    if (w.temperatureC) {
        parts.next();
        if (units == Units::Metric) {
            appendFixed(out, *w.temperatureC, 1);
            appendLiteral(out, " \xc2\xb0" "C");
        } else {
            appendFixed(out, *w.temperatureC * 1.8 + 32.0, 1);
            appendLiteral(out, " \xc2\xb0" "F");
        }
    }
    if (w.humidityPct) {
        parts.next();
        appendFixed(out, *w.humidityPct, 0);
        appendLiteral(out, " %");
    }
    if (w.windDirectionDeg || w.windSpeedMs || w.windGustMs) {
        parts.next();
        appendLiteral(out, "wind");
        if (w.windDirectionDeg) {
            appendByte(out, ' ');
            appendFixed(out, *w.windDirectionDeg, 0);
            appendLiteral(out, "\xc2\xb0");
        }
        if (w.windSpeedMs) {
            appendByte(out, ' ');
            appendWind(out, *w.windSpeedMs, units);
            out.append(units == Units::Metric ? " m/s" : " mph");
        }
        if (w.windGustMs) {
            appendLiteral(out, " gusts ");
            appendWind(out, *w.windGustMs, units);
            if (!w.windSpeedMs)
                out.append(units == Units::Metric ? " m/s" : " mph");
        }
    }
    if (w.pressureHpa) {
        parts.next();
        if (units == Units::Metric) {
            appendFixed(out, *w.pressureHpa, 1);
            appendLiteral(out, " hPa");
        } else {
            appendFixed(out, *w.pressureHpa * HpaToInHg, 2);
            appendLiteral(out, " inHg");
        }
    }
    bool rain = false;
    auto appendRainPart = [&](const std::optional<double> &mm, const char *period) {
        if (!mm)
            return;
        parts.next();
        if (!rain)
            appendLiteral(out, "rain ");
        rain = true;
        appendRain(out, *mm, units);
        out.append(period);
    };
    appendRainPart(w.rain1hMm, "/1 h");
    appendRainPart(w.rain24hMm, "/24 h");
    appendRainPart(w.rainMidnightMm, " since midnight");
    if (w.snow24hMm) {
        parts.next();
        appendLiteral(out, "snow ");
        appendRain(out, *w.snow24hMm, units);
        appendLiteral(out, "/24 h");
    }
    if (w.luminosityWm2) {
        parts.next();
        appendFixed(out, *w.luminosityWm2, 0);
        appendLiteral(out, " W/m\xc2\xb2");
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
            appendLiteral(out, " (ambiguity ");
            appendByte(out, char('0' + p.ambiguity));
            appendByte(out, ')');
        }
    }
    if (p.speedKmh || p.courseDeg) {
        parts.next();
        if (p.speedKmh)
            appendSpeed(out, *p.speedKmh, units);
        if (p.courseDeg) {
            if (p.speedKmh)
                appendByte(out, ' ');
            appendFixed(out, *p.courseDeg, 0);
            appendLiteral(out, "\xc2\xb0");
        }
    }
    if (p.altitudeM) {
        parts.next();
        appendAltitude(out, *p.altitudeM, units);
    }
    if (p.rangeKm) {
        parts.next();
        appendLiteral(out, "range ");
        if (units == Units::Metric) {
            appendFixed(out, *p.rangeKm, 1);
            appendLiteral(out, " km");
        } else {
            appendFixed(out, *p.rangeKm * KmToMiles, 1);
            appendLiteral(out, " mi");
        }
    }
    if (const auto phg = phgValues(p.phg)) {
        parts.next();
        appendFixed(out, phg->powerW, 0);
        appendLiteral(out, " W, antenna ");
        appendAltitude(out, phg->heightM, units);
        appendByte(out, ' ');
        appendFixedNumber(out, phg->gainDb, 0);
        appendLiteral(out, " dB");
        if (phg->directivityDeg) {
            appendByte(out, ' ');
            appendFixedNumber(out, phg->directivityDeg, 0);
            appendLiteral(out, "\xc2\xb0");
        }
    }
    if (p.hasMicEBits()) {
        parts.next();
        const QLatin1StringView name = micEMessageName(p.micEMessage);
        out.append(name.data(), name.size());
    }
    appendWeather(parts, p.weather, units);
}

void appendHead(QByteArray &out, const Packet &p)
{
    switch (p.type) {
    case Type::None:
        return;
    case Type::Position: appendLiteral(out, "Position"); return;
    case Type::Weather: appendLiteral(out, "Weather"); return;
    case Type::Object:
    case Type::Item:
        out.append(p.type == Type::Object ? "Object" : "Item");
        if (!p.name.isEmpty()) {
            appendByte(out, ' ');
            appendAir(out, p.name);
        }
        if (!p.alive)
            appendLiteral(out, " (killed)");
        return;
    case Type::Message: {
        const Message &m = p.message;
        const QByteArrayView a = m.addressee;
        switch (m.kind) {
        case MessageKind::Bulletin:
        case MessageKind::GroupBulletin:
            appendLiteral(out, "Bulletin ");
            appendAir(out, a.sliced(3, 1));
            if (m.kind == MessageKind::GroupBulletin) {
                appendLiteral(out, " to ");
                appendAir(out, a.sliced(4));
            }
            return;
        case MessageKind::Announcement:
            appendLiteral(out, "Announcement ");
            appendAir(out, a.sliced(3, 1));
            return;
        case MessageKind::NwsBulletin:
            appendLiteral(out, "Weather bulletin ");
            appendAir(out, a);
            return;
        case MessageKind::Ack:
        case MessageKind::Reject:
            out.append(m.kind == MessageKind::Ack ? "Ack to " : "Reject to ");
            appendAir(out, a);
            appendLiteral(out, " for id ");
            appendAir(out, m.kind == MessageKind::Ack ? m.ack : m.rej);
            if (!m.replyAck.isEmpty()) {
                appendLiteral(out, " (acks ");
                appendAir(out, m.replyAck);
                appendByte(out, ')');
            }
            return;
        case MessageKind::TelemetryNames: appendLiteral(out, "Telemetry names for "); break;
        case MessageKind::TelemetryUnits: appendLiteral(out, "Telemetry units for "); break;
        case MessageKind::TelemetryEquations: appendLiteral(out, "Telemetry equations for "); break;
        case MessageKind::TelemetryBits: appendLiteral(out, "Telemetry bits for "); break;
        case MessageKind::None:
        case MessageKind::Message:
            appendLiteral(out, "Message to ");
            break;
        }
        appendAir(out, a);
        if (!m.id.isEmpty()) {
            appendLiteral(out, " (id ");
            appendAir(out, m.id);
            if (!m.replyAck.isEmpty()) {
                appendLiteral(out, ", acks ");
                appendAir(out, m.replyAck);
            }
            appendByte(out, ')');
        }
        return;
    }
    case Type::Status: appendLiteral(out, "Status"); return;
    case Type::Telemetry:
        appendLiteral(out, "Telemetry");
        if (!p.telemetry.sequence.isEmpty()) {
            appendLiteral(out, " #");
            appendAir(out, p.telemetry.sequence);
        }
        return;
    case Type::Query: appendLiteral(out, "Query"); return;
    case Type::Capabilities: appendLiteral(out, "Capabilities"); return;
    case Type::ThirdParty:
        appendLiteral(out, "Third-party");
        if (!p.thirdParty.source.isEmpty()) {
            appendLiteral(out, " from ");
            appendAir(out, p.thirdParty.source);
        }
        return;
    case Type::UserDefined: appendLiteral(out, "User-defined"); return;
    case Type::Other:
        appendLiteral(out, "Other (data type ");
        appendAir(out, QByteArrayView(&p.dataType, 1));
        appendByte(out, ')');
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
    default: return p.comment;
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
    appendByte(out, ' ');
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
        appendLiteral(out, ": ");
        const QLatin1StringView reason = errorText(p.error);
        out.append(reason.data(), reason.size());
        return;
    }
    if (p.type == Type::ThirdParty) {
        appendLiteral(out, ": ");
        appendLine(out, decodeInner(p), units);
        return;
    }
    if (p.hasSymbol() && p.hasPosition()) {
        appendLiteral(out, ", ");
        appendSymbolText(out, p.symbol[0], p.symbol[1]);
    }
    QByteArray details;
    Parts parts{details};
    appendDetails(parts, p, units);
    if (p.type == Type::Telemetry) {
        const Telemetry &t = p.telemetry;
        for (int i = 0; i < t.valueCount; ++i) {
            parts.next();
            appendShortest(details, t.values[size_t(i)]);
        }
        if (!t.bits.isEmpty()) {
            parts.next();
            appendLiteral(details, "bits ");
            appendAir(details, t.bits);
        }
    }
    if (!details.isEmpty()) {
        appendLiteral(out, ": ");
        out.append(details);
    }
    // Blanks between an extension and the comment are not worth showing.
    QByteArrayView body = bodyText(p);
    while (!body.isEmpty() && body.front() == ' ')
        body = body.sliced(1);
    if (!body.isEmpty()) {
        appendLiteral(out, ": ");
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
