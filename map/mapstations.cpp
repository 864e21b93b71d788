#include "mapstations.h"

#include "ax25.h"

#include <algorithm>
#include <cmath>

namespace korvale::map {

MapStations::MapStations(StationIndex &index, QObject *parent) : MapStations(nullptr, &index, parent)
{
}

MapStations::MapStations(QObject *parent) : MapStations(std::make_unique<StationIndex>(), nullptr, parent)
{
}

MapStations::MapStations(std::unique_ptr<StationIndex> ownIndex, StationIndex *index, QObject *parent)
    : QObject(parent)
    , m_ownIndex(std::move(ownIndex))
    , m_index(index ? *index : *m_ownIndex)
{
    m_publish.setSingleShot(true);
    m_publish.setInterval(PublishInterval);
    connect(&m_publish, &QTimer::timeout, this, &MapStations::changed);
}

MapStations::~MapStations() = default;

void MapStations::take(std::span<const Packet> packets)
{
    bool changed = false;
    for (const Packet &packet : packets) {
        const aprs::Packet &aprs = packet.aprs();
        if (!packet.isRadioFrame() || aprs.depth != 0)
            continue;
        const bool object = aprs.type == aprs::Type::Object || aprs.type == aprs::Type::Item;
        const bool killed = object && !aprs.alive;
        if (!killed && (!aprs.hasPosition() || aprs.error != aprs::Error::None))
            continue;
        const ax25::DecodedAddress &source = packet.decoded().source();
        const StationKey key = !object                       ? StationKey::station(source)
            : aprs.type == aprs::Type::Item ? StationKey::item(aprs.name)
                                            : StationKey::object(aprs.name);
        // A source without a call has no text to show (nor to send from).
        if (!key.isValid() || (source.callLength == 0 && source.ssid == 0))
            continue;
        if (killed) {
            removeKey(key);
            continue;
        }
        const geo::Position position{*aprs.latitude, *aprs.longitude};
        // A station is its own sender: its text is made once, when it first
        // comes; an object's sender may change with any report.
        if (const int index = object ? -1 : indexOf(key); index >= 0) {
            m_stations[size_t(index)].symbol = aprs.symbol;
            moveStation(m_stations[size_t(index)], position, packet.utc.msecs);
        } else {
            placeKey(key, ax25::callString(source), position, aprs.symbol, packet.utc.msecs);
        }
        changed = true;
    }
    if (changed)
        touched();
}

void MapStations::place(const QString &call, const QString &sender, geo::Position position,
                        std::array<char, 2> symbol, qint64 utcMs, bool object)
{
    const QByteArray text = call.toUtf8();
    const std::optional<StationKey> key = object ? StationKey::object(text) : StationKey::fromCallText(text);
    if (!key || !key->isValid())
        return;
    placeKey(*key, sender, position, symbol, utcMs);
    touched();
}

int MapStations::indexOf(const QString &call) const
{
    const QByteArray text = call.toUtf8();
    if (const std::optional<StationKey> station = StationKey::fromCallText(text)) {
        if (const int index = indexOf(*station); index >= 0)
            return index;
    }
    for (const StationKey &key : {StationKey::object(text), StationKey::item(text)}) {
        if (const int index = key.isValid() ? indexOf(key) : -1; index >= 0)
            return index;
    }
    // A call or name whose text is not its bytes (shown escaped, or a call
    // no station could send from) is found by its text.
    const auto found = std::find_if(m_stations.begin(), m_stations.end(),
                                    [&](const MapStation &station) { return station.call == call; });
    return found == m_stations.end() ? -1 : int(found - m_stations.begin());
}

int MapStations::indexOf(const StationKey &key) const
{
    const std::optional<StationId> id = m_index.find(key);
    return id && *id < m_stationOf.size() ? m_stationOf[*id] : -1;
}

void MapStations::placeKey(const StationKey &key, const QString &sender, geo::Position position,
                           std::array<char, 2> symbol, qint64 utcMs)
{
    const StationId id = m_index.id(key);
    if (id >= m_stationOf.size())
        m_stationOf.resize(size_t(m_index.size()), -1);
    if (m_stationOf[id] < 0) {
        const WorldPoint point = project(position);
        m_stationOf[id] = int(m_stations.size());
        m_stations.push_back({key.text(), sender, position, point, symbol, utcMs, !key.isStation(), id, {{point, utcMs}}});
        return;
    }
    MapStation &station = m_stations[size_t(m_stationOf[id])];
    if (station.sender != sender)
        station.sender = sender;
    station.symbol = symbol;
    moveStation(station, position, utcMs);
}

void MapStations::moveStation(MapStation &station, geo::Position position, qint64 utcMs)
{
    station.lastHeardMs = std::max(station.lastHeardMs, utcMs);
    std::vector<TrackPoint> &track = station.track;
    const qint64 oldest = utcMs - std::chrono::milliseconds(TrackSpan).count();
    const auto keepFrom = std::find_if(track.begin(), track.end() - 1, [oldest](const TrackPoint &p) {
        return p.utcMs >= oldest;
    });
    track.erase(track.begin(), keepFrom);
    // Most stations stay where they are: the same position again is no move
    // to measure or project.
    if (position == station.position) {
        track.back().utcMs = utcMs;
        return;
    }
    const WorldPoint point = project(position);
    if (geo::distanceKm(station.position, position) * 1000 >= MinMoveM) {
        if (int(track.size()) >= MaxTrackPoints)
            track.erase(track.begin());
        track.push_back({point, utcMs});
    } else {
        track.back().utcMs = utcMs;
    }
    station.position = position;
    station.point = point;
}

void MapStations::remove(const QString &call)
{
    const QByteArray text = call.toUtf8();
    for (const StationKey &key : {StationKey::object(text), StationKey::item(text)}) {
        if (key.isValid())
            removeKey(key);
    }
}

void MapStations::removeKey(const StationKey &key)
{
    const int index = indexOf(key);
    if (index < 0)
        return;
    // The last station takes the place of the one removed.
    const size_t last = m_stations.size() - 1;
    m_stationOf[m_stations[size_t(index)].id] = -1;
    if (size_t(index) != last) {
        m_stations[size_t(index)] = std::move(m_stations[last]);
        m_stationOf[m_stations[size_t(index)].id] = index;
    }
    m_stations.pop_back();
    touched();
}

void MapStations::clear()
{
    m_stations.clear();
    m_stationOf.clear();
    touched();
}

void MapStations::touched()
{
    if (!m_publish.isActive())
        m_publish.start();
}

} // namespace korvale::map
