// The station list: one row per source station and radio port, counting
// every frame since the start (or of an opened file).
//
// Frames come in read by read and change only plain numbers; the views
// learn of them in one batch at most four times a second: one
// beginInsertRows for the new stations, one dataChanged over the rows that
// changed, and a re-sort when the list is sorted. A station is found by its
// id in the run's station index (stationindex.h), shared with the map and
// the station database; paths and comments are interned. APRS adds the
// last position, symbol, motion, comment and weather; objects and items
// are rows of their own. The details of a station (its last frames, paths,
// positions) live apart, within a budget (stationhistory.h).
#pragma once

#include "aprsline.h"
#include "ax25.h"
#include "datetime.h"
#include "geo.h"
#include "stationhistory.h"
#include "stationindex.h"
#include "stringpool.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <chrono>
#include <limits>
#include <memory>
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

    // index: the run's station index, shared with the other parts that keep
    // stations; it is used until the model is destroyed.
    explicit StationModel(StationIndex &index, int maxStations = DefaultMaxStations, QObject *parent = nullptr);
    // A list with an index of its own, for a list that shares it with no one.
    explicit StationModel(int maxStations = DefaultMaxStations, QObject *parent = nullptr);
    ~StationModel() override;

    // Counts frames; the views see them at the next publish(), which a
    // timer calls PublishInterval after the first unpublished change.
    void add(std::span<const HeardFrame> frames);
    void add(const HeardFrame &frame) { add(std::span(&frame, 1)); }
    // Shows every change counted so far.
    void publish();
    // Forgets every station, e.g. before the frames of an opened file.
    void clear();
    // While held, the rows the views know stay where they are: publishing
    // waits, and happens at once when released. For the time between a
    // press on a row and its release, so that a click takes the station
    // that was under the pointer.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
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
    // A digipeater's or sender's call and SSID packed into one integer whose
    // order is the call's text order: the six call bytes from the top, then
    // the SSID; 0 for none. A value shown and sorted, never a key.
    using PackedAddress = quint64;

    StationModel(std::unique_ptr<StationIndex> ownIndex, StationIndex *index, int maxStations, QObject *parent);

    enum class RowKind : quint8 { Station, Object, Item };

    // Where a station's APRS packets last put it.
    struct Place
    {
        float latitude = 0;   // floats hold a position to about a metre
        float longitude = 0;
        float resolutionM = 0; // the size of the area the position stands for
    };

    static constexpr quint32 NoRow = std::numeric_limits<quint32>::max();

    struct Row
    {
        StationId id = 0;           // in the station index
        quint32 nextOfStation = NoRow; // the same station's row on another port
        quint64 nameOrder = 0;      // the name's text order, for sorting
        quint64 packets = 0;
        quint64 bytes = 0;
        qint64 firstHeard = 0;      // DateTime msecs, UTC
        qint64 lastHeard = 0;
        PackedAddress via = 0;      // last digipeater that repeated the last frame; 0 for direct
        quint32 path = 0;           // into m_paths; 0 for no digipeaters
        quint32 malformed = 0;
        qint32 engine = -1;         // of the last frame counted
        // APRS: the last value of each; none where never sent.
        std::optional<Place> place;
        std::optional<float> distanceKm; // from my position, when set
        std::optional<float> bearingDeg; // none also when nearer than the position is known
        std::optional<float> speedKmh;   // these three as the last position gave them
        std::optional<float> altitudeM;
        std::optional<float> courseDeg;
        std::optional<float> temperatureC;
        std::optional<float> windDirectionDeg;
        std::optional<float> windSpeedMs;
        std::optional<float> windGustMs;
        quint32 comment = 0;        // into m_comments: the last comment or status
        PackedAddress sender = 0;   // objects and items: the station that sent the last report
        qint16 port = -1;           // radio port of the last frame; a station's row keeps its own
        std::array<char, 2> symbol{};
        RowKind kind = RowKind::Station;
        bool alive = true;          // objects and items: false once killed
        bool changed = false;       // since the last publish
    };

    struct PathHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    void count(const HeardFrame &heard);
    quint32 findRow(StationId id, int port) const;
    Row &rowFor(const StationKey &key, const HeardFrame &heard);
    void countFrame(Row &row, const HeardFrame &heard);
    void applyAprs(Row &row, const aprs::Packet &packet, qint64 utc);
    void applyTelemetryDefinition(const HeardFrame &heard, StationId source, const aprs::Packet &packet);
    void updateDistance(Row &row) const;
    void compactComments();
    QString nameText(const Row &row) const;
    QVariant toolTip(const Row &row, int column) const;
    QString valueText(const Row &row, int column) const;
    quint32 internPath(const ax25::DecodedFrame &frame, quint32 current);
    void compactPaths();
    void dropLeastRecent(int keep);
    void eraseRows(std::vector<char> drop);
    void linkRows();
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
    bool orderedLess(int missing, int c, const Row &a, const Row &b) const;
    QString pathText(quint32 path) const;
    QVariant display(const Row &row, int column) const;
    QString placeText(const Row &row) const;

    std::unique_ptr<StationIndex> m_ownIndex; // when no index was given
    StationIndex &m_index;
    std::vector<Row> m_rows;        // shown rows first, in shown order, then the unpublished
    // By station id: its first row, the others chained by Row::nextOfStation;
    // NoRow for a station without a row.
    std::vector<quint32> m_rowOf;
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
    bool m_held = false;
    bool m_publishWaits = false;    // a publish came while held
};

// A DateTime reading of the UTC clock as a QDateTime in UTC.
QDateTime toUtcDateTime(DateTime utc);

// A UTC reading as the station views show it, to the second:
// "yyyy-MM-dd HH:mm:ss".
QString utcText(qint64 msecs);

} // namespace korvale::stations
