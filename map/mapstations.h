// Where each station was last heard, for the map: the last position,
// symbol and time of every station (or object, or item) whose APRS packets
// carry a position, and its track over the last hour.
//
// A station costs its call texts and at most MaxTrackPoints points, so
// 100,000 stations stay within a few tens of MB. Killed objects and items
// leave the map. Third-party packets are left to the station list: their
// inner station was not heard here.
#pragma once

#include "geo.h"
#include "mercator.h"
#include "packet.h"
#include "recenttable.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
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

    explicit MapStations(QObject *parent = nullptr);

    void take(std::span<const Packet> packets) override;
    // Places a station as a packet would; for packets made elsewhere and tests.
    void place(const QString &call, const QString &sender, geo::Position position, std::array<char, 2> symbol,
               qint64 utcMs, bool object = false);
    // Takes an object or item off the map (it was killed).
    void remove(const QString &call);
    void clear();

    const std::vector<MapStation> &stations() const { return m_stations; }
    // The index in stations() of a call or name, -1 when not on the map.
    int indexOf(const QString &call) const;

signals:
    // Stations moved, came or went; at most once per PublishInterval.
    void changed();

private:
    // Calls and names as their Latin-1 bytes, as they came from the air.
    // Returns the station's index.
    int placeKey(QByteArrayView call, QByteArrayView sender, geo::Position position, std::array<char, 2> symbol,
                 qint64 utcMs, bool object);
    static void moveStation(MapStation &station, geo::Position position, std::array<char, 2> symbol, qint64 utcMs,
                            bool object);
    void removeKey(QByteArrayView call);
    static bool movedEnough(geo::Position from, geo::Position to);
    void touched();

    std::vector<MapStation> m_stations;
    QHash<QByteArray, int> m_index; // a call's Latin-1 bytes: its index in m_stations
    QByteArray m_sender;            // the sender's call of the packet taken; reused
    // In front of m_index for the stations heard again and again: a source
    // address (ax25::packedCall()) to its index, found with no text made.
    // Indices move only when a station is removed, and the slots follow then.
    RecentTable<int> m_recent;
    QTimer m_publish;
};

} // namespace korvale::map
