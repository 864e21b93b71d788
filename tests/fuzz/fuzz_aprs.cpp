// Any bytes as an APRS packet: the first line of the input (up to a
// newline) is the destination call, the rest the information field. The
// decoder stays inside the information (a comment with a mark cut from its
// middle inside the packet's own bytes), its numbers are finite and in range,
// every error has a reason, the line is valid UTF-8 without control
// characters, the JSON parses, and third-party nesting stops at its limit.

#include "aprs.h"
#include "aprsfields.h"
#include "aprsline.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_aprs: %s\n", what);
        std::abort();
    }
}

using namespace korvale;

void checkView(QByteArrayView outer, QByteArrayView view, const char *what)
{
    check(view.isEmpty() || (view.data() >= outer.data() && view.data() + view.size() <= outer.data() + outer.size()),
          what);
}

// A comment views the information, or the packet's copy of its parts.
void checkComment(QByteArrayView info, const aprs::Packet &p)
{
    const QByteArrayView own(reinterpret_cast<const char *>(&p.comment), sizeof p.comment);
    const QByteArrayView comment = p.comment;
    const bool inOwn = !comment.isEmpty() && comment.data() >= own.data()
        && comment.data() + comment.size() <= own.data() + own.size();
    if (!inOwn)
        checkView(info, comment, "comment outside the information");
}

void checkInRange(const std::optional<double> &v, double low, double high, const char *what)
{
    check(!v || (std::isfinite(*v) && *v >= low && *v <= high), what);
}

void checkPacket(QByteArrayView info, const aprs::Packet &p)
{
    checkComment(info, p);
    checkView(info, p.locator, "locator outside the information");
    checkView(info, p.timestamp, "timestamp outside the information");
    checkView(info, p.name, "name outside the information");
    checkView(info, p.message.text, "message outside the information");
    checkView(info, p.status, "status outside the information");
    checkView(info, p.text, "text outside the information");
    checkView(info, p.thirdParty.info, "third-party information outside the information");
    checkView(info, p.weather.software, "software outside the information");
    checkView(info, p.micEType, "Mic-E type outside the information");
    checkView(info, p.micEDevice, "Mic-E device code outside the information");
    checkInRange(p.latitude, -90, 90, "latitude out of range");
    checkInRange(p.longitude, -180, 180, "longitude out of range");
    checkInRange(p.courseDeg, 0, 360, "course out of range");
    checkInRange(p.speedKmh, 0, 1e20, "speed negative or not finite");
    checkInRange(p.altitudeM, -1e20, 1e20, "altitude not finite");
    check(p.ambiguity <= 4, "ambiguity above 4");
    check(p.telemetry.valueCount <= aprs::MaxTelemetryValues, "too many telemetry values");
    const aprs::Weather &w = p.weather;
    checkInRange(w.humidityPct, 0, 100, "humidity out of range");
    checkInRange(w.windSpeedMs, 0, 150, "wind speed out of range");
    checkInRange(w.windGustMs, 0, 150, "gust out of range");
    checkInRange(w.windDirectionDeg, 0, 360, "wind direction out of range");
    checkInRange(w.temperatureC, -100, 100, "temperature out of range");
    checkInRange(w.pressureHpa, 300, 1100, "pressure out of range");
    check(p.error == aprs::Error::None || !aprs::errorText(p.error).isEmpty(), "error without a reason");
    check(p.type != aprs::Type::None || p.error == aprs::Error::None, "error on a packet that is not APRS");
    check(p.depth <= aprs::MaxThirdPartyDepth, "nested deeper than the limit");
}

void checkOutputs(const aprs::Packet &p)
{
    QByteArray line;
    aprs::appendLine(line, p, aprs::Units::Metric);
    aprs::appendLine(line, p, aprs::Units::Imperial);
    for (char c : line)
        check(uchar(c) >= 0x20 && uchar(c) != 0x7f, "control character in the line");
    check(QString::fromUtf8(line).toUtf8() == line, "line is not valid UTF-8");

    QByteArray json;
    aprs::appendJson(json, p);
    QJsonParseError error;
    QJsonDocument::fromJson(json, &error);
    check(error.error == QJsonParseError::NoError, "JSON does not parse");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Copies of exactly the parts' sizes, so a read past the end is caught.
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray destination = newline < 0 ? QByteArray("APRS") : input.left(newline);
    const QByteArray info = newline < 0 ? input : input.mid(newline + 1);

    aprs::Packet p = aprs::decode(destination, info);
    checkPacket(info, p);
    checkOutputs(p);
    while (p.type == aprs::Type::ThirdParty && p.error == aprs::Error::None) {
        p = aprs::decodeInner(p);
        checkPacket(info, p);
    }
    return 0;
}
