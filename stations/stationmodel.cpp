#include "stationmodel.h"

#include "aprssymbols.h"
#include "csv.h"
#include "packet.h"
#include "plaintooltip.h"
#include "stationtext.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace korvale::stations {

namespace {

// DateTime readings count from 1899-12-30, QDateTime from 1970-01-01.
constexpr qint64 UnixEpochMsecs = 25569 * DateTime::msecsPerDay;

constexpr int CallShift = 16;
constexpr int SsidShift = 12;
constexpr int MaxNameOrderLength = 9;
// The area a position stands for when its packet does not say: a hundredth
// of a minute of latitude.
constexpr float DefaultResolutionM = 18.52f;

// Bit 0 set: never 0, which stands for no address.
quint64 packAddress(const ax25::DecodedAddress &address)
{
    quint64 call = 0;
    for (const char c : address.call)
        call = call << 8 | uchar(c);
    return call << CallShift | quint64(address.ssid & 0x0F) << SsidShift | 1;
}

ax25::DecodedAddress unpackAddress(quint64 packed)
{
    // The packed form holds only the call and the SSID; the other fields keep what BlankAddress
    // gives them. Port bits, if there are any, are ignored, so a full station key can be unpacked
    // here as well.
    ax25::DecodedAddress address = ax25::BlankAddress;
    for (int i = 0; i < ax25::MaxCallLength; ++i)
        address.call[i] = char(packed >> (56 - 8 * i) & 0xFF);
    int length = ax25::MaxCallLength;
    while (length > 0 && address.call[length - 1] == ' ')
        --length;
    address.callLength = quint8(length);
    address.ssid = quint8(packed >> SsidShift & 0x0F);
    return address;
}

QString callTextOf(quint64 packed)
{
    return packed == 0 ? QString() : ax25::callString(unpackAddress(packed));
}

// Every cell goes through the converter's CSV rule: quoted as RFC 4180
// asks, and a formula from the air (a comment, a status) never runs.
void appendCsvField(QByteArray &out, const QString &field)
{
    appendCsvCell(out, field.toUtf8());
}

// -1, 0 or 1.
template<typename T>
int compareValues(T a, T b)
{
    // Needs only operator<, so the same function serves the integer sort values and the
    // two-character symbol arrays.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A float as an unsigned number of the same order.
quint64 orderedFloat(float value)
{
    // The bits of positive floats already rise with their value, and setting the top bit lifts
    // them over the negative ones. Negative floats rise with their magnitude, so inverting them
    // turns their order round: -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
    // The result fits 32 bits, which the Position sort key relies on.
    const quint32 bits = std::bit_cast<quint32>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The first characters of a name ("N0CALL-7", an object's) in base 95 of
// printable ASCII, padded with blanks: stations and objects in one text
// order, compared as one number. Names that agree in these characters are
// told apart by the sort's later keys.
quint64 nameOrder(const QString &name)
{
    quint64 value = 0;
    for (int i = 0; i < MaxNameOrderLength; ++i) {
        char16_t c = i < name.size() ? name[i].unicode() : u' ';
        if (c < 0x20 || c > 0x7E)
            c = '?';
        value = value * 95 + (c - 0x20);
    }
    return value;
}

std::optional<float> toFloat(const aprs::OptionalNumber &number)
{
    return number ? std::optional<float>(float(*number)) : std::nullopt;
}

std::optional<double> toDouble(const std::optional<float> &number)
{
    return number ? std::optional<double>(*number) : std::nullopt;
}

} // namespace

QDateTime toUtcDateTime(DateTime utc)
{
    // A reading of exactly 25,569 days becomes 1970-01-01 00:00 UTC; earlier readings become
    // negative, which Qt accepts as times before its epoch.
    return QDateTime::fromMSecsSinceEpoch(utc.msecs - UnixEpochMsecs, QTimeZone::utc());
}

QString utcText(qint64 msecs)
{
    return toUtcDateTime(DateTime{msecs}).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

StationModel::StationModel(StationIndex &index, int maxStations, QObject *parent)
    : StationModel(nullptr, &index, maxStations, parent)
{
}

StationModel::StationModel(int maxStations, QObject *parent)
    : StationModel(std::make_unique<StationIndex>(), nullptr, maxStations, parent)
{
}

StationModel::StationModel(std::unique_ptr<StationIndex> ownIndex, StationIndex *index, int maxStations,
                           QObject *parent)
    : QAbstractTableModel(parent)
    , m_ownIndex(std::move(ownIndex))
    , m_index(index ? *index : *m_ownIndex)
    , m_maxStations(std::max(1, maxStations))
{
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(PublishInterval);
    connect(&m_publishTimer, &QTimer::timeout, this, &StationModel::publish);
}

StationModel::~StationModel() = default;

void StationModel::add(std::span<const HeardFrame> frames)
{
    for (const HeardFrame &heard : frames)
        count(heard);
    // A running timer is left alone. Restarting it for each batch would push the publish back for
    // as long as frames keep arriving faster than the interval.
    if (m_anyChanged && !m_publishTimer.isActive())
        m_publishTimer.start();
}

void StationModel::count(const HeardFrame &heard)
{
    const ax25::DecodedFrame &frame = *heard.frame;
    if (frame.addressCount < 2) {
        ++m_framesWithoutSource;
        return;
    }
    Row &row = rowFor(StationKey::station(frame.source()), heard);
    countFrame(row, heard);
    const StationId id = row.id;
    if (!heard.packet)
        return;
    m_histories.addFrame(id, *heard.packet, m_paths[row.path]);
    const aprs::Packet &packet = heard.packet->aprs();
    // A packet that did not parse may hold half a position: none of it is
    // taken for the station's last values.
    if (packet.type == aprs::Type::None || packet.error != aprs::Error::None)
        return;
    const bool object = packet.type == aprs::Type::Object || packet.type == aprs::Type::Item;
    const StationKey objectKey = !object ? StationKey()
        : packet.type == aprs::Type::Item ? StationKey::item(packet.name) : StationKey::object(packet.name);
    if (objectKey.isValid()) {
        const PackedAddress sender = packAddress(frame.source());
        // rowFor() may drop rows: row is not used past here.
        Row &entry = rowFor(objectKey, heard);
        entry.sender = sender;
        countFrame(entry, heard);
        m_histories.addFrame(entry.id, *heard.packet, m_paths[entry.path]);
        applyAprs(entry, packet, heard.utc.msecs);
        // A later report of a killed object brings it back.
        entry.alive = packet.alive;
        return;
    }
    if (object)
        return; // a name of blanks only: no row can hold it
    if (packet.type == aprs::Type::Message) {
        applyTelemetryDefinition(heard, id, packet);
        return;
    }
    applyAprs(row, packet, heard.utc.msecs);
}

// A station's row on port, or an object's or item's row, which any port
// finds.
quint32 StationModel::findRow(StationId id, int port) const
{
    if (id >= m_rowOf.size())
        return NoRow;
    for (quint32 at = m_rowOf[id]; at != NoRow; at = m_rows[at].nextOfStation) {
        if (m_rows[at].kind != RowKind::Station || m_rows[at].port == port)
            return at;
    }
    return NoRow;
}

StationModel::Row &StationModel::rowFor(const StationKey &key, const HeardFrame &heard)
{
    const StationId id = m_index.id(key);
    if (const quint32 found = findRow(id, heard.port); found != NoRow)
        return m_rows[found];
    // Between publishes a flood of new stations may overshoot the bound a
    // little; an eighth more keeps the dropping work amortised.
    if (int(m_rows.size()) >= m_maxStations + std::max(1, m_maxStations / 8))
        dropLeastRecent(m_maxStations - 1);
    Row row;
    row.id = id;
    row.nameOrder = nameOrder(key.text());
    row.kind = key.kind() == StationKey::Kind::Item ? RowKind::Item
        : key.kind() == StationKey::Kind::Object   ? RowKind::Object
                                                   : RowKind::Station;
    row.port = qint16(heard.port);
    row.firstHeard = heard.utc.msecs;
    row.lastHeard = heard.utc.msecs;
    if (id >= m_rowOf.size())
        m_rowOf.resize(size_t(m_index.size()), NoRow);
    row.nextOfStation = m_rowOf[id];
    m_rowOf[id] = quint32(m_rows.size());
    m_rows.push_back(row);
    return m_rows.back();
}

void StationModel::countFrame(Row &row, const HeardFrame &heard)
{
    const ax25::DecodedFrame &frame = *heard.frame;
    ++row.packets;
    row.bytes += quint64(std::max<qint64>(0, heard.byteCount));
    row.firstHeard = std::min(row.firstHeard, heard.utc.msecs);
    row.lastHeard = std::max(row.lastHeard, heard.utc.msecs);
    row.engine = heard.engine;
    row.port = qint16(heard.port);
    const ax25::DecodedAddress *via = lastRepeater(frame);
    row.via = via ? packAddress(*via) : 0;
    row.path = internPath(frame, row.path);
    if (frame.flags & MalformedFlags)
        ++row.malformed;
    row.changed = true;
    m_anyChanged = true;
}

// The last values: a position brings its own speed, course and altitude
// (none when it has none: old ones would describe another place), a
// comment or status replaces the last one, weather its own fields.
void StationModel::applyAprs(Row &row, const aprs::Packet &packet, qint64 utc)
{
    if (packet.hasSymbol())
        row.symbol = packet.symbol;
    if (packet.hasPosition()) {
        row.place = Place{float(*packet.latitude), float(*packet.longitude),
                          float(packet.resolutionM.value_or(DefaultResolutionM))};
        row.speedKmh = toFloat(packet.speedKmh);
        row.altitudeM = toFloat(packet.altitudeM);
        row.courseDeg = packet.courseDeg ? std::optional<float>(float(std::lround(*packet.courseDeg) % 360)) : std::nullopt;
        updateDistance(row);
        m_histories.addPosition(row.id, utc, row.place->latitude, row.place->longitude);
    }
    const QByteArrayView text = packet.type == aprs::Type::Status ? packet.status : packet.comment;
    if (!text.isEmpty())
        row.comment = m_comments.intern(std::string_view(text.data(), size_t(text.size())), row.comment);
    const aprs::Weather &weather = packet.weather;
    if (weather.hasData()) {
        row.temperatureC = toFloat(weather.temperatureC);
        row.windDirectionDeg = toFloat(weather.windDirectionDeg);
        row.windSpeedMs = toFloat(weather.windSpeedMs);
        row.windGustMs = toFloat(weather.windGustMs);
    }
    if (packet.type == aprs::Type::Telemetry)
        m_histories.setTelemetryValues(row.id, utc, packet.telemetry);
}

// PARM., UNIT., EQNS. and BITS. go to the station they name, heard on the
// same port; most stations name themselves.
void StationModel::applyTelemetryDefinition(const HeardFrame &heard, StationId source, const aprs::Packet &packet)
{
    const aprs::Message &message = packet.message;
    switch (message.kind) {
    case aprs::MessageKind::TelemetryNames:
    case aprs::MessageKind::TelemetryUnits:
    case aprs::MessageKind::TelemetryEquations:
    case aprs::MessageKind::TelemetryBits:
        break;
    default:
        return;
    }
    StationId id = source;
    if (const std::optional<StationKey> named = StationKey::fromCallText(message.addressee)) {
        if (const std::optional<StationId> namedId = m_index.find(*named); namedId && findRow(*namedId, heard.port) != NoRow)
            id = *namedId;
    }
    constexpr qsizetype PrefixLength = 5; // "PARM."
    m_histories.setTelemetryLabel(id, heard.utc.msecs, message.kind, message.text.sliced(PrefixLength));
}

void StationModel::updateDistance(Row &row) const
{
    if (!m_myPosition || !row.place) {
        row.distanceKm.reset();
        row.bearingDeg.reset();
        return;
    }
    const geo::Position there{row.place->latitude, row.place->longitude};
    row.distanceKm = float(geo::distanceKm(*m_myPosition, there));
    const std::optional<double> bearing = geo::resolvedBearingDeg(*m_myPosition, there, row.place->resolutionM);
    row.bearingDeg = bearing ? std::optional<float>(float(*bearing)) : std::nullopt;
}

void StationModel::setMyPosition(std::optional<geo::Position> position)
{
    if (position == m_myPosition)
        return;
    m_myPosition = position;
    for (Row &row : m_rows)
        updateDistance(row);
    // Rows not yet published have their new distance too, but views do not know them, so the
    // signal covers the published ones only.
    if (m_published > 0)
        emit dataChanged(index(0, Distance), index(m_published - 1, Bearing));
    // A full sort, since each distance may be new while the changed marks, which the merging sort
    // goes by, tell only of frames heard.
    if (m_sortColumn == Distance || m_sortColumn == Bearing)
        sortRows(false);
}

void StationModel::setUnits(aprs::Units units)
{
    if (units == m_units)
        return;
    // No sorting is needed: the sort keys come from the stored metric values, so the units change
    // the texts but not the order.
    m_units = units;
    if (m_published > 0)
        emit dataChanged(index(0, 0), index(m_published - 1, ColumnCount - 1));
}

quint32 StationModel::internPath(const ax25::DecodedFrame &frame, quint32 current)
{
    const auto digipeaters = frame.digipeaters();
    // Index 0 is the empty path, which clear() also puts back, so direct frames need no lookup.
    if (digipeaters.empty())
        return 0;
    // The path is built on the stack, so looking up a known one allocates nothing; only a new path
    // is copied into a string.
    std::array<char, ax25::MaxDigipeaters * PathEntrySize> buffer{};
    size_t size = 0;
    for (const auto &digipeater : digipeaters) {
        std::copy(digipeater.call.begin(), digipeater.call.end(), buffer.begin() + size);
        // SSID in the low four bits, H bit at 0x10: WIDE1-1 once repeated is "WIDE1", a blank, and
        // 0x11. The same digipeaters before and after repeating are therefore different paths.
        buffer[size + ax25::MaxCallLength] = char((digipeater.ssid & 0x0F) | (digipeater.chBit ? 0x10 : 0));
        size += PathEntrySize;
    }
    const std::string_view raw(buffer.data(), size);
    // The row's last path is tried first, so a station that keeps its path costs one comparison
    // and no hash lookup.
    if (m_paths[current] == raw)
        return current;
    if (const auto it = m_pathIndex.find(raw); it != m_pathIndex.end())
        return it->second;
    const auto index = quint32(m_paths.size());
    m_paths.emplace_back(raw);
    m_pathIndex.emplace(m_paths.back(), index);
    return index;
}

// Paths no station uses any more pile up over a long run; they go once they
// outnumber the stations twice.
void StationModel::compactPaths()
{
    // With 500 rows this lets the table grow to 2,024 paths before anything is done. The fixed
    // part keeps a short list from being compacted over and over.
    if (m_paths.size() <= 2 * m_rows.size() + 1024)
        return;
    std::vector<quint32> renumbered(m_paths.size(), 0);
    for (const Row &row : m_rows)
        renumbered[row.path] = 1;
    std::vector<std::string> kept{std::string()};
    m_pathIndex.clear();
    for (size_t i = 1; i < m_paths.size(); ++i) {
        if (renumbered[i]) {
            renumbered[i] = quint32(kept.size());
            // The index entry is made before the move below, which takes the text out of
            // m_paths[i].
            m_pathIndex.emplace(m_paths[i], renumbered[i]);
            kept.push_back(std::move(m_paths[i]));
        }
    }
    m_paths = std::move(kept);
    for (Row &row : m_rows)
        row.path = renumbered[row.path];
}

// Comments change more often than paths (a counter, a battery voltage):
// the same rule keeps them to about the rows' count.
void StationModel::compactComments()
{
    if (m_comments.size() <= 2 * m_rows.size() + 1024)
        return;
    std::vector<char> used(m_comments.size(), 0);
    for (const Row &row : m_rows)
        used[row.comment] = 1;
    // compact() renumbers the texts that stay, so the rows must take their new indexes straight
    // away: an old one could name another station's comment.
    const std::vector<quint32> renumbered = m_comments.compact(used);
    for (Row &row : m_rows)
        row.comment = renumbered[row.comment];
}

void StationModel::dropLeastRecent(int keep)
{
    const size_t total = m_rows.size();
    if (total <= size_t(keep))
        return;
    const size_t dropCount = total - size_t(keep);
    std::vector<std::pair<qint64, quint32>> byAge(total);
    for (size_t i = 0; i < total; ++i)
        byAge[i] = {m_rows[i].lastHeard, quint32(i)};
    std::nth_element(byAge.begin(), byAge.begin() + qsizetype(dropCount) - 1, byAge.end());
    std::vector<char> drop(total, 0);
    std::vector<StationId> dropped;
    dropped.reserve(dropCount);
    for (size_t i = 0; i < dropCount; ++i) {
        drop[byAge[i].second] = 1;
        dropped.push_back(m_rows[byAge[i].second].id);
    }
    eraseRows(std::move(drop));
    // A station's details go with its last row.
    for (const StationId id : dropped) {
        if (m_rowOf[id] == NoRow)
            m_histories.forget(id);
    }
    m_droppedStations += qint64(dropCount);
    emit droppedStationsChanged(m_droppedStations);
}

// Removes the marked rows, telling the views in a few contiguous runs, or
// with a reset when the dropped rows are scattered all over the list.
void StationModel::eraseRows(std::vector<char> drop)
{
    for (const Row &row : m_rows)
        m_rowOf[row.id] = NoRow; // linked again below, without the dropped rows
    constexpr size_t MaxRuns = 32;
    std::vector<std::pair<int, int>> runs;
    for (int row = 0; row < m_published; ++row) {
        if (!drop[size_t(row)])
            continue;
        if (!runs.empty() && runs.back().second == row - 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    const auto compact = [&] {
        size_t out = 0;
        int published = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (drop[i])
                continue;
            if (int(i) < m_published)
                ++published;
            m_rows[out++] = m_rows[i];
        }
        m_rows.resize(out);
        m_published = published;
    };
    if (runs.size() > MaxRuns) {
        beginResetModel();
        compact();
        endResetModel();
    } else {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->second + 1);
            drop.erase(drop.begin() + run->first, drop.begin() + run->second + 1);
            m_published -= run->second - run->first + 1;
            endRemoveRows();
        }
        compact(); // the unpublished ones, which no view knows
    }
    linkRows();
}

// Points each station at its rows again after rows moved: m_rowOf holds
// NoRow for every station of m_rows, or the rows' old places.
void StationModel::linkRows()
{
    for (const Row &row : m_rows)
        m_rowOf[row.id] = NoRow;
    for (size_t i = m_rows.size(); i-- > 0;) {
        Row &row = m_rows[i];
        row.nextOfStation = m_rowOf[row.id];
        m_rowOf[row.id] = quint32(i);
    }
}

void StationModel::setHeld(bool held)
{
    m_held = held;
    if (!held && std::exchange(m_publishWaits, false))
        publish();
}

void StationModel::publish()
{
    m_publishTimer.stop();
    if (m_held) {
        m_publishWaits = true;
        return;
    }
    if (int(m_rows.size()) > m_maxStations)
        dropLeastRecent(m_maxStations);
    compactPaths();
    compactComments();
    if (!m_anyChanged)
        return;

    int firstChanged = m_published;
    int lastChanged = -1;
    for (int row = 0; row < m_published; ++row) {
        if (m_rows[size_t(row)].changed) {
            firstChanged = std::min(firstChanged, row);
            lastChanged = row;
        }
    }
    if (int(m_rows.size()) > m_published) {
        beginInsertRows({}, m_published, int(m_rows.size()) - 1);
        m_published = int(m_rows.size());
        endInsertRows();
    }
    if (lastChanged >= 0)
        emit dataChanged(index(firstChanged, 0), index(lastChanged, ColumnCount - 1));
    if (m_sortColumn >= 0)
        sortRows(true);
    for (Row &row : m_rows)
        row.changed = false;
    m_anyChanged = false;
}

void StationModel::clear()
{
    beginResetModel();
    m_publishTimer.stop();
    m_rows.clear();
    m_rowOf.clear();
    m_paths.assign(1, std::string());
    m_pathIndex.clear();
    m_comments.clear();
    m_histories.clear();
    m_published = 0;
    m_framesWithoutSource = 0;
    m_anyChanged = false;
    endResetModel();
    if (m_droppedStations != 0) {
        m_droppedStations = 0;
        emit droppedStationsChanged(0);
    }
}

// The order of a column's values as one number, missing values marked:
// a sort then compares plain integers, not the rows' fields.
StationModel::SortKey StationModel::sortKey(const Row &row, const SortRanks *ranks) const
{
    const auto present = [](quint64 value) { return SortKey{value, false}; };
    const auto optionalFloat = [&](const std::optional<float> &value) {
        return value ? present(orderedFloat(*value)) : SortKey{0, true};
    };
    switch (m_sortColumn) {
    case Station: return present(row.nameOrder);
    case Port: return present(quint64(row.port + 1));
    case Packets: return present(row.packets);
    case Bytes: return present(row.bytes);
    case FirstHeard: return present(quint64(row.firstHeard) ^ (quint64(1) << 63));
    case LastHeard: return present(quint64(row.lastHeard) ^ (quint64(1) << 63));
    case HeardVia: return present(row.via);
    case Malformed: return present(row.malformed);
    case Position:
        if (!row.place)
            return {0, true};
        return present(orderedFloat(row.place->latitude) << 32 | orderedFloat(row.place->longitude));
    case Distance: return optionalFloat(row.distanceKm);
    case Bearing: return optionalFloat(row.bearingDeg);
    case Speed: return optionalFloat(row.speedKmh);
    case Altitude: return optionalFloat(row.altitudeM);
    case Course: return optionalFloat(row.courseDeg);
    case Weather:
        // By temperature, then wind; a report without one sorts below every
        // value of it.
        if (!row.temperatureC && !row.windSpeedMs && !row.windDirectionDeg && !row.windGustMs)
            return {0, true};
        return present((row.temperatureC ? orderedFloat(*row.temperatureC) : 0) << 32
                       | (row.windSpeedMs ? orderedFloat(*row.windSpeedMs) : 0));
    case Kind: return present(quint64(row.kind) * 2 + (row.alive ? 0 : 1));
    case SentBy: return row.sender == 0 ? SortKey{0, true} : present(row.sender);
    case LastPath: return present(ranks ? ranks->path[row.path] : 0);
    case Symbol:
        if (row.symbol[0] == 0)
            return {0, true};
        return present(ranks ? ranks->symbol[size_t(uchar(row.symbol[0])) << 8 | uchar(row.symbol[1])] : 0);
    case Comment:
        if (row.comment == 0)
            return {0, true};
        return present(ranks ? ranks->comment[row.comment] : 0);
    default: return {0, false};
    }
}

// Ranks of the texts a column sorts by, once per full sort: the sort then
// compares numbers, never strings.
StationModel::SortRanks StationModel::sortRanks() const
{
    SortRanks ranks;
    // Sorts the indexes by their texts, then inverts the result into a rank per index. For the
    // texts "c", "a", "b" the order is 1, 2, 0 and the ranks are 2, 0, 1.
    const auto rank = [](size_t count, auto less) {
        std::vector<quint32> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), less);
        std::vector<quint64> result(count, 0);
        for (size_t i = 0; i < count; ++i)
            result[order[i]] = i;
        return result;
    };
    switch (m_sortColumn) {
    case LastPath:
        ranks.path = rank(m_paths.size(), [this](quint32 a, quint32 b) { return m_paths[a] < m_paths[b]; });
        break;
    case Comment:
        ranks.comment = rank(m_comments.size(), [this](quint32 a, quint32 b) { return m_comments.at(a) < m_comments.at(b); });
        break;
    case Symbol: {
        // Only the symbols heard, of the 65,536 a table and code could make.
        std::vector<quint32> heard;
        // One mark per possible pair of table and code, so each symbol is listed once however many
        // rows show it.
        std::vector<char> seen(65536, 0);
        for (const Row &row : m_rows) {
            // The table goes in the upper byte and the code in the lower: '/' with '>' is 0x2F3E.
            // sortKey() must form the same number to find the rank.
            const quint32 id = quint32(uchar(row.symbol[0])) << 8 | uchar(row.symbol[1]);
            if (!seen[id]) {
                seen[id] = 1;
                heard.push_back(id);
            }
        }
        // Symbols sort by their name as a reader sees it. Two that share a name are told apart by
        // their number, which keeps them in separate groups and the order definite.
        std::sort(heard.begin(), heard.end(), [](quint32 a, quint32 b) {
            const int c = aprs::symbolName(char(a >> 8), char(a & 0xFF)).compare(aprs::symbolName(char(b >> 8), char(b & 0xFF)));
            return c != 0 ? c < 0 : a < b;
        });
        ranks.symbol.assign(65536, 0);
        for (size_t i = 0; i < heard.size(); ++i)
            ranks.symbol[heard[i]] = i;
        break;
    }
    default: break;
    }
    return ranks;
}

// The same order as sortKey() with ranks, for the few rows a publish moves:
// texts compared as they are.
bool StationModel::less(const Row &a, const Row &b) const
{
    const SortKey x = sortKey(a, nullptr);
    const SortKey y = sortKey(b, nullptr);
    const int missing = x.missing == y.missing ? 0 : (x.missing ? 1 : -1);
    int c = 0;
    if (!x.missing && !y.missing) {
        switch (m_sortColumn) {
        case LastPath: c = m_paths[a.path].compare(m_paths[b.path]); break;
        case Comment: c = m_comments.at(a.comment).compare(m_comments.at(b.comment)); break;
        case Symbol:
            c = aprs::symbolName(a.symbol[0], a.symbol[1]).compare(aprs::symbolName(b.symbol[0], b.symbol[1]));
            if (c == 0)
                c = compareValues(a.symbol, b.symbol);
            break;
        default: c = compareValues(x.value, y.value); break;
        }
    }
    return orderedLess(missing, c, a, b);
}

namespace {

// The station order that breaks ties: the name, then stations before
// objects and items, the port, and last the station's id, which no two
// rows of one port share.
std::pair<quint64, quint64> tieOrder(quint64 nameOrder, int kind, int port, StationId id)
{
    return {nameOrder, quint64(kind) << 48 | quint64(quint16(port + 1)) << 32 | id};
}

} // namespace

// Rows without the value go last in either order; equal values keep the
// station order either way, which reads better than a reversed one and
// keeps the order total for the merge.
bool StationModel::orderedLess(int missing, int c, const Row &a, const Row &b) const
{
    if (missing != 0)
        return missing < 0;
    if (c == 0)
        return tieOrder(a.nameOrder, int(a.kind), a.port, a.id) < tieOrder(b.nameOrder, int(b.kind), b.port, b.id);
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

// Puts the rows in the sort order. After a publish only the changed rows
// can be out of place: they are sorted alone and merged with the others,
// which keep their order, so a busy list costs a linear pass, not a sort.
void StationModel::sortRows(bool onlyChanged)
{
    const size_t n = m_rows.size();
    const auto rowLess = [this](quint32 a, quint32 b) { return less(m_rows[a], m_rows[b]); };
    std::vector<quint32> order(n);
    if (onlyChanged) {
        std::vector<quint32> kept;
        std::vector<quint32> moved;
        kept.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            (m_rows[i].changed ? moved : kept).push_back(i);
        if (moved.empty())
            return;
        std::sort(moved.begin(), moved.end(), rowLess);
        std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), order.begin(), rowLess);
    } else {
        // Keys side by side in one array: a sort of 100,000 rows by their
        // fields spent most of its time fetching rows from memory.
        struct Entry
        {
            quint64 value;
            std::pair<quint64, quint64> tie;
            quint32 index;
            bool missing;
        };
        const SortRanks ranks = sortRanks();
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        std::vector<Entry> entries(n);
        for (quint32 i = 0; i < n; ++i) {
            const SortKey k = sortKey(m_rows[i], &ranks);
            const Row &row = m_rows[i];
            entries[i] = {ascending ? k.value : ~k.value, tieOrder(row.nameOrder, int(row.kind), row.port, row.id), i,
                          k.missing};
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.missing != b.missing)
                return b.missing;
            if (a.value != b.value)
                return a.value < b.value;
            return a.tie < b.tie;
        });
        for (size_t i = 0; i < n; ++i)
            order[i] = entries[i].index;
    }
    bool same = true;
    for (quint32 i = 0; i < n && same; ++i)
        same = order[i] == i;
    if (same)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(n);
    for (size_t i = 0; i < n; ++i)
        newRowOf[order[i]] = int(i);
    // Moved in place along the permutation's cycles: a second array of
    // rows (13 MB at 100,000) cost more in first touches of its pages than
    // the sort itself.
    std::vector<char> placed(n, 0);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start] || order[start] == start)
            continue;
        Row held = m_rows[start];
        size_t at = start;
        while (order[at] != start) {
            m_rows[at] = m_rows[order[at]];
            placed[at] = 1;
            at = order[at];
        }
        m_rows[at] = held;
        placed[at] = 1;
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after += index(newRowOf[size_t(old.row())], old.column());
    changePersistentIndexList(before, after);
    linkRows();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void StationModel::sort(int column, Qt::SortOrder order)
{
    publish(); // in the old order, so that the new sort starts from settled rows
    // Qt asks for column -1 to stop sorting. The rows then keep the order they have, and later
    // ones are added at the end.
    m_sortColumn = column >= 0 && column < ColumnCount ? column : -1;
    m_sortOrder = order;
    if (m_sortColumn >= 0)
        sortRows(false);
}

int StationModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0. Rows waiting for the next publish are
    // not counted.
    return parent.isValid() ? 0 : m_published;
}

int StationModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString StationModel::pathText(quint32 path) const
{
    return renderPath(m_paths[path]);
}

QString StationModel::nameText(const Row &row) const
{
    return m_index.key(row.id).text();
}

namespace {

QString kindText(bool station, bool item, bool alive)
{
    if (station)
        return QStringLiteral("station");
    const QString kind = item ? QStringLiteral("item") : QStringLiteral("object");
    return alive ? kind : kind + QStringLiteral(", killed");
}

} // namespace

// Each value in the chosen units, by the rules the "All time" list shares.
QString StationModel::valueText(const Row &row, int column) const
{
    switch (column) {
    case Symbol: return symbolText(row.symbol);
    case Position:
        return row.place ? positionText(row.place->latitude, row.place->longitude) : QString();
    case Distance: return distanceText(toDouble(row.distanceKm), m_units);
    case Bearing: return bearingText(toDouble(row.bearingDeg));
    case Speed: return speedText(toDouble(row.speedKmh), m_units);
    case Course: return courseText(toDouble(row.courseDeg));
    case Altitude: return altitudeText(toDouble(row.altitudeM), m_units);
    case Comment: return airText(m_comments.at(row.comment));
    case Weather:
        return weatherText({toDouble(row.temperatureC), toDouble(row.windDirectionDeg), toDouble(row.windSpeedMs),
                            toDouble(row.windGustMs)},
                           m_units);
    case Kind: return kindText(row.kind == RowKind::Station, row.kind == RowKind::Item, row.alive);
    case SentBy: return callTextOf(row.sender);
    default: return {};
    }
}

QVariant StationModel::display(const Row &row, int column) const
{
    switch (column) {
    case Station: return nameText(row);
    case Port: return placeText(row);
    case Packets: return qulonglong(row.packets);
    case Bytes: return qulonglong(row.bytes);
    case FirstHeard: return heardText(toUtcDateTime(DateTime{row.firstHeard}));
    case LastHeard: return heardText(toUtcDateTime(DateTime{row.lastHeard}));
    case HeardVia: return heardViaText(callTextOf(row.via));
    case LastPath: return pathText(row.path);
    case Malformed: return uint(row.malformed);
    default: return valueText(row, column);
    }
}

void StationModel::setEngineNames(const QStringList &names)
{
    if (names == m_engineNames)
        return;
    // The header is reported as well as the cells, since its title depends on whether there are
    // names.
    m_engineNames = names;
    emit headerDataChanged(Qt::Horizontal, Port, Port);
    if (m_published > 0)
        emit dataChanged(index(0, Port), index(m_published - 1, Port));
}

// "VHF 1": the engine of the station's last frame and the row's port; the
// port alone with one engine.
QString StationModel::placeText(const Row &row) const
{
    const QString engine = row.engine >= 0 && row.engine < m_engineNames.size() ? m_engineNames[row.engine] : QString();
    return stations::placeText(engine, row.port);
}

QVariant StationModel::data(const QModelIndex &index, int role) const
{
    // Checked against m_published and not the size of m_rows, so a view cannot reach a row it has
    // not been told about.
    if (!index.isValid() || index.row() >= m_published || index.column() >= ColumnCount)
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return display(row, index.column());
    case Qt::ToolTipRole:
        return toolTip(row, index.column());
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case Port:
        case Packets:
        case Bytes:
        case Malformed:
        case Distance:
        case Bearing:
        case Speed:
        case Course:
        case Altitude:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case CallRole:
        return nameText(row);
    case SymbolRole:
        // The two raw characters, one per byte. The length is given because the array has no
        // terminating zero.
        return row.symbol[0] == 0 ? QString() : QString::fromLatin1(row.symbol.data(), 2);
    case KilledRole:
        return !row.alive;
    case KindRole:
        // Passed as alive whatever the row says, so this role gives the bare kind; KilledRole
        // tells the rest.
        return kindText(row.kind == RowKind::Station, row.kind == RowKind::Item, true);
    default:
        return {};
    }
}

QVariant StationModel::toolTip(const Row &row, int column) const
{
    switch (column) {
    case FirstHeard: return utcText(row.firstHeard) + QStringLiteral(" UTC");
    case LastHeard: return utcText(row.lastHeard) + QStringLiteral(" UTC");
    case Distance:
    case Bearing:
        if (!m_myPosition)
            return tr("No position of my station: set one in File > My station... to see distances and bearings.");
        if (!row.place)
            return tr("No position heard from this station.");
        if (column == Bearing && !row.bearingDeg) {
            return tr("Nearer to my station than its position is known (%1 m): no bearing.")
                .arg(QString::number(row.place->resolutionM, 'f', 1));
        }
        return tr("Great-circle distance and initial bearing from my station.");
    case Comment:
        return plainToolTip(valueText(row, column));
    case SentBy:
        return row.sender == 0 ? QVariant() : tr("The station that sent the last report of this %1.")
                                                  .arg(row.kind == RowKind::Item ? tr("item") : tr("object"));
    default: return {};
    }
}

QVariant StationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Station: return tr("Station");
    case Port: return m_engineNames.isEmpty() ? tr("Port") : tr("Engine, port");
    case Packets: return tr("Packets");
    case Bytes: return tr("Bytes");
    case FirstHeard: return tr("First heard");
    case LastHeard: return tr("Last heard");
    case HeardVia: return tr("Heard via");
    case LastPath: return tr("Last path");
    case Malformed: return tr("Malformed");
    case Symbol: return tr("Symbol");
    case Position: return tr("Position");
    case Distance: return tr("Distance");
    case Bearing: return tr("Bearing");
    case Speed: return tr("Speed");
    case Course: return tr("Course");
    case Altitude: return tr("Altitude");
    case Comment: return tr("Comment or status");
    case Weather: return tr("Weather");
    case Kind: return tr("Kind");
    case SentBy: return tr("Sent by");
    default: return {};
    }
}

QString StationModel::writeCsv(QIODevice &device) const
{
    constexpr qsizetype FlushSize = 64 * 1024;
    QByteArray out("Station,Port,Packets,Bytes,First heard (UTC),Last heard (UTC),Heard via,Last path,"
                   "Malformed frames,Symbol,Position,Distance,Bearing,Speed,Course,Altitude,Comment or status,"
                   "Weather,Kind,Sent by\r\n");
    const auto flush = [&] {
        const bool ok = device.write(out) == out.size();
        out.clear();
        return ok;
    };
    const auto failure = [&] {
        const QString reason = device.errorString();
        return reason.isEmpty() ? tr("the file could not be written") : reason;
    };
    for (const Row &row : m_rows) {
        appendCsvField(out, nameText(row));
        out += ',';
        appendCsvField(out, placeText(row));
        out += ',' + QByteArray::number(row.packets) + ',' + QByteArray::number(row.bytes) + ',';
        out += utcText(row.firstHeard).toLatin1() + ',' + utcText(row.lastHeard).toLatin1() + ',';
        appendCsvField(out, heardViaText(callTextOf(row.via)));
        out += ',';
        appendCsvField(out, pathText(row.path));
        out += ',' + QByteArray::number(row.malformed);
        for (int column = Symbol; column < ColumnCount; ++column) {
            out += ',';
            appendCsvField(out, valueText(row, column));
        }
        out += "\r\n";
        if (out.size() >= FlushSize && !flush())
            return failure();
    }
    if (!flush())
        return failure();
    return {};
}

} // namespace korvale::stations

namespace korvale::stations {

StationDetails StationModel::details(int rowNumber) const
{
    StationDetails details;
    if (rowNumber < 0 || rowNumber >= m_published)
        return details;
    const Row &row = m_rows[size_t(rowNumber)];
    details.name = nameText(row);
    const StationHistory *history = m_histories.find(row.id);
    if (!history)
        return details;
    details.kept = true;
    details.packets.reserve(history->frames.size());
    for (const HistoryFrame &frame : history->frames) {
        Packet packet(DateTime{frame.utc}, frame.port, frame.payload);
        packet.engine = frame.engine;
        packet.byteCount = frame.payload.size();
        details.packets.push_back(std::move(packet));
    }
    for (const PathCount &path : history->paths)
        details.paths.emplace_back(path.path.empty() ? QStringLiteral("direct") : renderPath(path.path), path.frames);
    std::stable_sort(details.paths.begin(), details.paths.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    details.otherPathFrames = history->otherPathFrames;
    details.positions = history->positions;
    details.telemetry = history->telemetry;
    return details;
}

} // namespace korvale::stations
