// What the station database keeps of one station, object or item: the last
// values heard and the packets counted per UTC day. The same record carries
// one batch's changes to the database (fields not heard in the batch left
// unset, so the stored ones stay) and a stored entry read back.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace korvale::stations {

enum class StoredKind : quint8 { Station = 0, Object = 1, Item = 2 };

// Packets counted on one UTC day.
struct DayCount
{
    qint32 day = 0;      // days since 1970-01-01, UTC
    quint32 count = 0;

    friend bool operator==(const DayCount &, const DayCount &) = default;
};

struct StoredStation
{
    // The entry's key: kind and name.
    StoredKind kind = StoredKind::Station;
    QString name;                 // "N0CALL-7" ("N0CALL" for SSID 0), or the object's or item's name
    QString sender;               // objects and items: the station that sent it last; empty for stations

    qint64 firstHeard = 0;        // milliseconds since 1970-01-01T00:00:00Z
    qint64 lastHeard = 0;
    QString engine;               // the engine it was last heard on; empty when the run has only one
    int port = 0;                 // radio port from 1, as every view shows it; 0 when not known
    // "Direct", or the last digipeater that repeated the last frame; null
    // when not known (an object's entry).
    QString via;

    // APRS: the last value of each, null or unset when none was ever heard
    // (in a batch: none was heard in it).
    QString symbol;               // table or overlay, then code: "/>"
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> speedKmh;
    std::optional<double> courseDeg;
    std::optional<double> altitudeM;
    QString comment;              // the last comment or status text
    std::optional<double> temperatureC;
    std::optional<double> windDirectionDeg;
    std::optional<double> windSpeedMs;
    std::optional<double> windGustMs;
    std::optional<bool> killed;   // objects and items

    // A batch: its packets per day. Read back: empty.
    std::vector<DayCount> days;
    // Read back: the packets of the days kept. A batch: its packets.
    quint64 packets = 0;

    bool hasWeather() const { return temperatureC || windDirectionDeg || windSpeedMs || windGustMs; }
};

// Days since 1970-01-01 of a time in milliseconds since then.
inline qint32 unixDay(qint64 unixMsecs)
{
    constexpr qint64 MsecsPerDay = 24LL * 60 * 60 * 1000;
    return qint32(unixMsecs >= 0 ? unixMsecs / MsecsPerDay : (unixMsecs - MsecsPerDay + 1) / MsecsPerDay);
}

// An entry's kind and name as one text, to find it again by: a station and
// an object of the same name are two entries.
inline QString storedKey(StoredKind kind, const QString &name)
{
    return QChar(u'0' + int(kind)) + name;
}
inline QString storedKey(const StoredStation &entry)
{
    return storedKey(entry.kind, entry.name);
}

// Merges a later change into an earlier one: times widen, set fields of
// the later win, day counts add up.
void mergeInto(StoredStation &earlier, const StoredStation &later);

} // namespace korvale::stations
