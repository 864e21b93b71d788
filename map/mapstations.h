// Where each station was last heard, for the map: the last position,
// symbol and time of every station (or object, or item) whose APRS packets
// carry a position, and its track over the last hour.
//
// A station costs its call texts and at most MaxTrackPoints points, so
// 100,000 stations stay within a few tens of MB. Stations, objects and
// items are known by their key in the run's station index, as the station
// list and the station database know them. Killed objects and items leave
// the map. Third-party packets are left to the station list: their inner
// station was not heard here.
#pragma once

#include "geo.h"
#include "mercator.h"
#include "packet.h"
#include "stationindex.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

namespace korvale::map {

struct TrackPoint
{
    WorldPoint point;
    qint64 utcMs = 0;
};

struct MapStation
{
    QString call;       // "N0CALL-7", or an object's or item's name
    QString sender;     // the station that sent it: the call, or the object's owner
    geo::Position position;
    WorldPoint point;   // position, projected
    std::array<char, 2> symbol{}; // table, code; 0 without a symbol
    qint64 lastHeardMs = 0;       // UTC
    bool object = false;          // an object or item
    StationId id = 0;             // in the station index
    // Earlier positions of the last TrackSpan, oldest first, then the
    // current one; one point for a station that has not moved.
    std::vector<TrackPoint> track;
};

class MapStations : public QObject, public PacketSink
{
    Q_OBJECT

public:
    static constexpr std::chrono::minutes TrackSpan{60};
    static constexpr int MaxTrackPoints = 120;
    // Nearer moves (in metres) do not make a track point: GPS jitter.
    static constexpr double MinMoveM = 20;
    static constexpr std::chrono::milliseconds PublishInterval{250};

    // index: the run's station index, shared with the other parts that keep
    // stations; it is used until the last packet is taken or station
    // looked up.
    explicit MapStations(StationIndex &index, QObject *parent = nullptr);
    // Stations with an index of their own.
    explicit MapStations(QObject *parent = nullptr);
    ~MapStations() override;

    void take(std::span<const Packet> packets) override;
    // Places a station (call "N0CALL-7") or an object (its name) as a
    // packet would; for packets made elsewhere and tests. A call no station
    // could send from places nothing.
    void place(const QString &call, const QString &sender, geo::Position position, std::array<char, 2> symbol,
               qint64 utcMs, bool object = false);
    // Takes an object or item off the map (it was killed).
    void remove(const QString &call);
    void clear();

    const std::vector<MapStation> &stations() const { return m_stations; }
    // The index in stations() of a call or name, -1 when not on the map: a
    // station before an object or item of the same name.
    int indexOf(const QString &call) const;

signals:
    // Stations moved, came or went; at most once per PublishInterval.
    void changed();

private:
    MapStations(std::unique_ptr<StationIndex> ownIndex, StationIndex *index, QObject *parent);
    int indexOf(const StationKey &key) const;
    void placeKey(const StationKey &key, const QString &sender, geo::Position position, std::array<char, 2> symbol,
                  qint64 utcMs);
    static void moveStation(MapStation &station, geo::Position position, qint64 utcMs);
    void removeKey(const StationKey &key);
    void touched();

    std::unique_ptr<StationIndex> m_ownIndex; // when no index was given
    StationIndex &m_index;
    std::vector<MapStation> m_stations;
    std::vector<int> m_stationOf; // by station id: its index in m_stations, -1 for none
    QTimer m_publish;
};

} // namespace korvale::map
