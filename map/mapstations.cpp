#include "mapstations.h"

#include "ax25.h"

#include <cmath>
#include <numbers>

namespace korvale::map {

namespace {

// A key to look up with, borrowing the bytes.
QByteArray lookupKey(QByteArrayView call)
{
    return QByteArray::fromRawData(call.data(), call.size());
}

// The name less the white space QString::trimmed() takes off its Latin-1
// text, with no text made.
QByteArrayView trimmedName(QByteArrayView name)
{
    const auto space = [](char c) { return QChar::isSpace(char32_t(uchar(c))); };
    while (!name.isEmpty() && space(name.front()))
        name = name.sliced(1);
    while (!name.isEmpty() && space(name.back()))
        name.chop(1);
    return name;
}

} // namespace

MapStations::MapStations(QObject *parent) : QObject(parent)
{
    m_publish.setSingleShot(true);
    m_publish.setInterval(PublishInterval);
    connect(&m_publish, &QTimer::timeout, this, &MapStations::changed);
}

void MapStations::take(std::span<const Packet> packets)
{
    bool changed = false;
    for (const Packet &packet : packets) {
        const aprs::Packet &aprs = packet.aprs();
        if (!packet.isRadioFrame() || aprs.depth != 0)
            continue;
        const bool object = aprs.type == aprs::Type::Object || aprs.type == aprs::Type::Item;
        const bool killed = object && !aprs.alive;
        // Most packets carry no position: they are passed over before any
        // text is made for them.
        if (!killed && (!aprs.hasPosition() || aprs.error != aprs::Error::None))
            continue;
        const ax25::DecodedAddress &source = packet.decoded().source();
        // A station heard again is found by its address: no text at all. An
        // entry an object shares (an object may bear a station's call) goes
        // the long way, which sets its sender.
        RecentTable<int>::Slot *recent = nullptr;
        quint64 address = 0;
        if (!object) {
            address = ax25::packedCall(source);
            recent = &m_recent.slot(address);
            if (recent->key == address && !m_stations[size_t(recent->value)].object) {
                moveStation(m_stations[size_t(recent->value)], {*aprs.latitude, *aprs.longitude}, aprs.symbol,
                            packet.utc.msecs, false);
                changed = true;
                continue;
            }
        }
        m_sender.resize(0);
        ax25::appendCallText(m_sender, source);
        if (m_sender.isEmpty())
            continue;
        // An object's or item's name is trimmed as the text shown is.
        const QByteArrayView call = object ? trimmedName(aprs.name) : QByteArrayView(m_sender);
        if (call.isEmpty())
            continue;
        if (killed) {
            removeKey(call);
            continue;
        }
        const int index = placeKey(call, m_sender, {*aprs.latitude, *aprs.longitude}, aprs.symbol, packet.utc.msecs,
                                   object);
        if (recent)
            *recent = {address, index};
        changed = true;
    }
    if (changed)
        touched();
}

void MapStations::place(const QString &call, const QString &sender, geo::Position position,
                        std::array<char, 2> symbol, qint64 utcMs, bool object)
{
    placeKey(call.toLatin1(), sender.toLatin1(), position, symbol, utcMs, object);
    touched();
}

int MapStations::indexOf(const QString &call) const
{
    return m_index.value(call.toLatin1(), -1);
}

int MapStations::placeKey(QByteArrayView call, QByteArrayView sender, geo::Position position,
                          std::array<char, 2> symbol, qint64 utcMs, bool object)
{
    int index = m_index.value(lookupKey(call), -1);
    if (index < 0) {
        const WorldPoint point = project(position);
        index = int(m_stations.size());
        m_index.insert(call.toByteArray(), index);
        m_stations.push_back({QString::fromLatin1(call), QString::fromLatin1(sender), position, point, symbol, utcMs,
                              object, {{point, utcMs}}});
        return index;
    }
    MapStation &station = m_stations[size_t(index)];
    if (station.sender != QLatin1StringView(sender))
        station.sender = QString::fromLatin1(sender);
    moveStation(station, position, symbol, utcMs, object);
    return index;
}

void MapStations::moveStation(MapStation &station, geo::Position position, std::array<char, 2> symbol,
                              qint64 utcMs, bool object)
{
    station.symbol = symbol;
    station.object = object;
    station.lastHeardMs = std::max(station.lastHeardMs, utcMs);
    std::vector<TrackPoint> &track = station.track;
    const qint64 oldest = utcMs - std::chrono::milliseconds(TrackSpan).count();
    const auto keepFrom = std::find_if(track.begin(), track.end() - 1, [oldest](const TrackPoint &p) {
        return p.utcMs >= oldest;
    });
    track.erase(track.begin(), keepFrom);
    // Most stations stay where they are: the same position again costs no
    // projection and no distance.
    if (position.latitude != station.position.latitude || position.longitude != station.position.longitude) {
        const WorldPoint point = project(position);
        if (movedEnough(station.position, position)) {
            if (int(track.size()) >= MaxTrackPoints)
                track.erase(track.begin());
            track.push_back({point, utcMs});
        } else {
            track.back().utcMs = utcMs;
        }
        station.position = position;
        station.point = point;
    } else {
        track.back().utcMs = utcMs;
    }
}

// A move north or south of MinMoveM is enough whatever the longitude: most
// moves are spared the great-circle sum. The margin covers the rounding of
// either way of measuring.
bool MapStations::movedEnough(geo::Position from, geo::Position to)
{
    constexpr double MetresPerDegree = geo::EarthRadiusKm * 1000 * std::numbers::pi / 180;
    if (std::abs(to.latitude - from.latitude) * MetresPerDegree >= MinMoveM * 1.001)
        return true;
    return geo::distanceKm(from, to) * 1000 >= MinMoveM;
}

void MapStations::remove(const QString &call)
{
    removeKey(call.toLatin1());
}

void MapStations::removeKey(QByteArrayView call)
{
    const int index = m_index.value(lookupKey(call), -1);
    if (index < 0)
        return;
    // The last station takes the place of the one removed.
    const int last = int(m_stations.size()) - 1;
    if (index != last) {
        m_stations[size_t(index)] = std::move(m_stations[size_t(last)]);
        m_index.insert(m_stations[size_t(index)].call.toLatin1(), index);
    }
    m_stations.pop_back();
    m_index.remove(lookupKey(call));
    for (auto &recent : m_recent) {
        if (recent.value == index)
            recent = {};
        else if (recent.value == last)
            recent.value = index;
    }
    touched();
}

void MapStations::clear()
{
    m_stations.clear();
    m_index.clear();
    m_recent.clear();
    touched();
}

void MapStations::touched()
{
    if (!m_publish.isActive())
        m_publish.start();
}

} // namespace korvale::map
