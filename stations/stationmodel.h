// The station list: one row per source station and radio port, counting
// every frame since the start (or of an opened file).
//
// Frames come in read by read and change only plain numbers; the views
// learn of them in one batch at most four times a second: one
// beginInsertRows for the new stations, one dataChanged over the rows that
// changed, and a re-sort when the list is sorted. Calls and paths are
// packed or interned, so a station costs under a hundred bytes whatever
// it sends. APRS adds the last position, symbol, motion, comment and
// weather in a few floats and small integers, comments interned; objects
// and items are rows of their own. The details of a station (its last
// frames, paths, positions) live apart, within a budget (stationhistory.h).
#pragma once

#include "aprsline.h"
#include "ax25.h"
#include "datetime.h"
#include "geo.h"
#include "recenttable.h"
#include "stationhistory.h"
#include "stringpool.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace korvale {
class Packet;
}

namespace korvale::stations {

// One received frame as the station list counts it.
struct HeardFrame
{
    DateTime utc;                               // when it was received, UTC
    int port = -1;                              // radio port from 0, -1 when unknown
    const ax25::DecodedFrame *frame = nullptr;
    qint64 byteCount = 0;                       // size of the frame as received, as Packet counts it
    int engine = -1;                            // index of its engine in the run's list, -1 when unknown
    // The whole packet, for its APRS and the station's details; null where
    // only the frame is counted.
    const Packet *packet = nullptr;
};

using ax25::MalformedFlags;

class StationModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(qint64 droppedStations READ droppedStations NOTIFY droppedStationsChanged)

public:
    enum Column { Station, Port, Packets, Bytes, FirstHeard, LastHeard, HeardVia, LastPath, Malformed,
                  Symbol, Position, Distance, Bearing, Speed, Course, Altitude, Comment, Weather, Kind, SentBy,
                  ColumnCount };
    // The station column's call text ("N0CALL-7", "N0CALL" for SSID 0) on
    // every column, for turning a row into a filter; an object's or item's
    // name for those.
    static constexpr int CallRole = Qt::UserRole;
    // The APRS symbol as table and code ("/>"), empty without one.
    static constexpr int SymbolRole = Qt::UserRole + 1;
    // True on every column of a killed object or item.
    static constexpr int KilledRole = Qt::UserRole + 2;
    // "station", "object" or "item" on every column.
    static constexpr int KindRole = Qt::UserRole + 3;

    static constexpr int DefaultMaxStations = 100'000;
    static constexpr std::chrono::milliseconds PublishInterval{250};

    explicit StationModel(int maxStations = DefaultMaxStations, QObject *parent = nullptr);

    // Counts frames; the views see them at the next publish(), which a
    // timer calls PublishInterval after the first unpublished change.
    void add(std::span<const HeardFrame> frames);
    void add(const HeardFrame &frame) { add(std::span(&frame, 1)); }
    // Shows every change counted so far.
    void publish();
    // Forgets every station, e.g. before the frames of an opened file.
    void clear();
    // With several engines, their names by index: the Port column (and the
    // CSV's) then tells where the station was last heard, "VHF 1". Empty
    // with one engine: the plain port number.
    void setEngineNames(const QStringList &names);
    // Where distances and bearings are measured from; nullopt leaves those
    // columns blank, their tooltip saying why.
    void setMyPosition(std::optional<geo::Position> position);
    std::optional<geo::Position> myPosition() const { return m_myPosition; }
    // The units of speed, altitude, distance and weather, as the monitor's
    // APRS line shows them.
    void setUnits(aprs::Units units);
    aprs::Units units() const { return m_units; }
    // The details of a shown row: empty (no frames, no positions) when its
    // history went to stay within the budget or the row is out of range.
    StationDetails details(int row) const;
    const StationHistories &histories() const { return m_histories; }

    int maxStations() const { return m_maxStations; }
    // Stations counted, shown or not yet.
    int stationCount() const { return int(m_rows.size()); }
    // Least recently heard stations dropped to stay within maxStations.
    qint64 droppedStations() const { return m_droppedStations; }
    // Frames without a source address, which no row can hold.
    qint64 framesWithoutSource() const { return m_framesWithoutSource; }

    // Writes every station in the shown order as CSV (RFC 4180: a header
    // line, CRLF line ends, fields with a comma, quote, CR or LF in quotes,
    // quotes doubled; a field that a spreadsheet would take for a formula
    // starts with an apostrophe, see appendCsvCell()). Returns the device's
    // error text, empty on success.
    QString writeCsv(QIODevice &device) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void droppedStationsChanged(qint64 droppedStations);

private:
    // Addresses packed into one integer whose order is the call's text
    // order: the six call bytes from the top, then the SSID, then (for a
    // station) its port + 1; bit 0 marks a present address.
    using PackedAddress = quint64;

    enum class RowKind : quint8 { Station, Object, Item };

    struct Row
    {
        PackedAddress key = 0;      // call, SSID and port; or an object's or item's name
        quint64 packets = 0;
        quint64 bytes = 0;
        qint64 firstHeard = 0;      // DateTime msecs, UTC
        qint64 lastHeard = 0;
        PackedAddress via = 0;      // last digipeater that repeated the last frame; 0 for direct
        quint32 path = 0;           // into m_paths; 0 for no digipeaters
        quint32 malformed = 0;
        qint32 engine = -1;         // of the last frame counted
        // APRS: NaN, -1 or the Missing marks where never sent.
        float latitude = NaN;
        float longitude = NaN;      // floats hold a position to about a metre
        float distanceKm = NaN;     // from my position, when set
        float bearingDeg = NaN;
        float speedKmh = NaN;       // these three as the last position gave them
        float altitudeM = NaN;
        qint16 courseDeg = -1;
        qint16 temperatureDeciC = Missing16; // tenths of a degree Celsius
        qint16 windDirectionDeg = -1;
        qint16 windDeciMs = -1;     // tenths of m/s
        quint32 comment = 0;        // into m_comments: the last comment or status
        PackedAddress sender = 0;   // objects and items: the station that sent the last report
        qint16 port = -1;           // radio port of the last frame
        std::array<char, 2> symbol{};
        RowKind kind = RowKind::Station;
        bool alive = true;          // objects and items: false once killed
        bool changed = false;       // since the last publish
    };
    static constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    static constexpr qint16 Missing16 = std::numeric_limits<qint16>::min();

    struct PathHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    void count(const HeardFrame &heard);
    Row &rowFor(PackedAddress key, const HeardFrame &heard);
    void countFrame(Row &row, const HeardFrame &heard);
    void applyAprs(Row &row, const aprs::Packet &packet, qint64 utc);
    void applyTelemetryDefinition(const HeardFrame &heard, const aprs::Packet &packet);
    void updateDistance(Row &row) const;
    void compactComments();
    QString nameText(const Row &row) const;
    QVariant toolTip(const Row &row, int column) const;
    QString valueText(const Row &row, int column) const;
    quint32 internPath(const ax25::DecodedFrame &frame, quint32 current);
    void compactPaths();
    void dropLeastRecent(int keep);
    void eraseRows(std::vector<char> drop);
    void rebuildIndex();
    void sortRows(bool onlyChanged);
    struct SortKey
    {
        quint64 value = 0;
        bool missing = false;
    };
    struct SortRanks
    {
        std::vector<quint64> path;
        std::vector<quint64> comment;
        std::vector<quint64> symbol; // by table << 8 | code
    };
    SortKey sortKey(const Row &row, const SortRanks *ranks) const;
    SortRanks sortRanks() const;
    bool less(const Row &a, const Row &b) const;
    bool orderedLess(int missing, int c, PackedAddress a, PackedAddress b) const;
    QString pathText(quint32 path) const;
    QVariant display(const Row &row, int column) const;
    QString placeText(const Row &row) const;

    std::vector<Row> m_rows;        // shown rows first, in shown order, then the unpublished
    QHash<PackedAddress, quint32> m_index; // key to row
    // In front of m_index: the same few stations come again and again, and
    // most are found here without hashing (no row has the key 0). A row
    // found is checked against its key, so rows that move or go leave no
    // wrong answer behind.
    RecentTable<quint32> m_recentRows;
    // Interned paths: 7 bytes per digipeater (call, then SSID | H bit << 4).
    std::vector<std::string> m_paths{std::string()};
    std::unordered_map<std::string, quint32, PathHash, std::equal_to<>> m_pathIndex;
    StringPool m_comments;
    StationHistories m_histories;
    std::optional<geo::Position> m_myPosition;
    aprs::Units m_units = aprs::Units::Metric;
    QTimer m_publishTimer;
    qint64 m_droppedStations = 0;
    qint64 m_framesWithoutSource = 0;
    int m_maxStations = DefaultMaxStations;
    int m_published = 0;            // rows the views know
    int m_sortColumn = -1;
    QStringList m_engineNames;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_anyChanged = false;
};

// A DateTime reading of the UTC clock as a QDateTime in UTC.
QDateTime toUtcDateTime(DateTime utc);

// A UTC reading as the station views show it, to the second:
// "yyyy-MM-dd HH:mm:ss".
QString utcText(qint64 msecs);

} // namespace korvale::stations
