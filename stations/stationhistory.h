// What a station's details show beyond its row: its last frames, the paths
// it was heard on and its positions over time, on whichever port it was
// heard (its rows, one per port, show the same details). Each station
// keeps at most MaxFrames frames, MaxPositions positions and MaxPaths
// paths; all the stations' histories together stay within a byte budget,
// and the least recently heard stations lose theirs first (their rows
// stay).
#pragma once

#include "aprs.h"
#include "ax25.h"
#include "packet.h"
#include "stationindex.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::stations {

// One frame kept: enough to decode it again and draw it as the monitor does.
struct HistoryFrame
{
    qint64 utc = 0;          // DateTime msecs, UTC
    qint16 port = -1;
    qint16 engine = -1;
    QByteArray payload;
};

struct PositionFix
{
    qint64 utc = 0;
    float latitude = 0;
    float longitude = 0;
};

// A path as the station list interns it (seven bytes per digipeater: the
// call, then SSID | H bit << 4); empty for a frame without digipeaters.
struct PathCount
{
    std::string path;
    quint64 frames = 0;
};

// The texts of a station's PARM., UNIT., EQNS. and BITS. messages, after
// the dot, and its last telemetry report.
struct TelemetryLabels
{
    QByteArray names;
    QByteArray units;
    QByteArray equations;
    QByteArray bits;
    std::array<double, aprs::MaxTelemetryValues> values{};
    quint8 valueCount = 0;
    QByteArray valueBits;    // '0'/'1' as sent
    QByteArray sequence;
    qint64 utc = 0;          // of the last report, 0 without one

    bool isEmpty() const { return names.isEmpty() && units.isEmpty() && equations.isEmpty() && bits.isEmpty() && utc == 0; }
};

struct StationHistory
{
    static constexpr size_t MaxFrames = 20;
    static constexpr size_t MaxPositions = 32;
    static constexpr size_t MaxPaths = 8;

    std::vector<HistoryFrame> frames;   // oldest first
    std::vector<PositionFix> positions; // oldest first; a new one only when the position moved
    std::vector<PathCount> paths;       // in the order first heard
    quint64 otherPathFrames = 0;        // frames on paths beyond MaxPaths
    TelemetryLabels telemetry;
    qint64 lastHeard = 0;

    // About what it holds on the heap, for the budget.
    size_t bytes() const;
};

// A station's details, ready to show.
struct StationDetails
{
    QString name;                              // "N0CALL-7", or an object's name
    std::vector<Packet> packets;               // decoded again, oldest first
    std::vector<std::pair<QString, quint64>> paths; // "WIDE1-1*,WIDE2-1" or "direct", frames; most heard first
    quint64 otherPathFrames = 0;
    std::vector<PositionFix> positions;        // oldest first
    TelemetryLabels telemetry;
    bool kept = false;                         // false when no history is kept for it
};

class StationHistories
{
public:
    // Room for the frames of some ten thousand busy stations.
    static constexpr size_t DefaultBudgetBytes = 24 * 1024 * 1024;

    explicit StationHistories(size_t budgetBytes = DefaultBudgetBytes) : m_budget(budgetBytes) {}
    StationHistories(const StationHistories &) = delete;
    StationHistories &operator=(const StationHistories &) = delete;

    // Each takes the station's id in the run's station index and the time
    // heard.
    void addFrame(StationId id, const Packet &packet, std::string_view path);
    void addPosition(StationId id, qint64 utc, float latitude, float longitude);
    // A PARM./UNIT./EQNS./BITS. message's text, the kind telling which.
    void setTelemetryLabel(StationId id, qint64 utc, aprs::MessageKind kind, QByteArrayView text);
    void setTelemetryValues(StationId id, qint64 utc, const aprs::Telemetry &telemetry);

    const StationHistory *find(StationId id) const;
    void forget(StationId id);
    void clear();
    size_t count() const { return m_count; }
    size_t bytes() const { return m_bytes; }
    size_t budget() const { return m_budget; }

private:
    // The station's history, made when new; the caller reports its change
    // of size through settle().
    StationHistory &at(StationId id, qint64 utc);
    void settle(const StationHistory &history, size_t bytesBefore);
    void trim();

    std::vector<std::unique_ptr<StationHistory>> m_histories; // by id; null where none is kept
    size_t m_count = 0;
    size_t m_bytes = 0;
    size_t m_budget = DefaultBudgetBytes;
    std::optional<StationId> m_trimming; // the station being added to, never dropped by its own trim
};

// An interned path holds one entry per digipeater: the call padded with
// blanks to ax25::MaxCallLength, then a byte with the SSID in its low four
// bits and 0x10 once the digipeater has repeated.
inline constexpr int PathEntrySize = ax25::MaxCallLength + 1;

// The readable form of an interned path, with '*' after the last repeated
// digipeater as in the monitor.
QString renderPath(std::string_view raw);

// The comma-separated fields of a PARM., UNIT., EQNS. or BITS. text, empty
// ones included; none for an empty text.
QList<QByteArrayView> telemetryFields(QByteArrayView text);

// A telemetry value with its station's equation a·x² + b·x + c applied
// (the EQNS. triple at index), or the raw value without one.
double scaledTelemetry(const TelemetryLabels &labels, int index);

} // namespace korvale::stations
