#include "stationmodel.h"

#include "aprssymbols.h"
#include "csv.h"
#include "packet.h"
#include "plaintooltip.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <bit>
#include <cmath>
#include <numeric>

namespace korvale::stations {

namespace {

// DateTime readings count from 1899-12-30, QDateTime from 1970-01-01.
constexpr qint64 UnixEpochMsecs = 25569 * DateTime::msecsPerDay;

constexpr int CallShift = 16;
constexpr int SsidShift = 12;
constexpr int PortShift = 3;
constexpr quint64 PortMask = 0x1FF;
constexpr quint64 PresentBit = 1;
// Objects' and items' keys have no PresentBit: their name in base 95
// (printable ASCII from the blank, nine characters padded with blanks) over
// these flags, so that their order is their names' order.
constexpr quint64 ObjectBit = 0x2;
constexpr quint64 ItemBit = 0x4;
constexpr int NameShift = 4;
constexpr int MaxObjectName = 9;

constexpr double KmToMiles = 1.0 / 1.609344;
constexpr double MToFeet = 1.0 / 0.3048;
constexpr double MsToMph = 1.0 / 0.44704;

quint64 packAddress(const ax25::DecodedAddress &address)
{
    quint64 call = 0;
    for (const char c : address.call)
        call = call << 8 | uchar(c);
    return call << CallShift | quint64(address.ssid & 0x0F) << SsidShift | PresentBit;
}

quint64 stationKey(const ax25::DecodedAddress &source, int port)
{
    return packAddress(source) | (quint64(port + 1) & PortMask) << PortShift;
}

bool isStationKey(quint64 key)
{
    return key & PresentBit;
}

// A name from the air may hold any byte: one outside printable ASCII reads
// '?', so two names that differ only there share a row.
quint64 objectKey(QByteArrayView name, bool item)
{
    quint64 value = 0;
    for (int i = 0; i < MaxObjectName; ++i) {
        uchar c = i < name.size() ? uchar(name[i]) : uchar(' ');
        if (c < 0x20 || c > 0x7E)
            c = '?';
        value = value * 95 + (c - 0x20);
    }
    return value << NameShift | ObjectBit | (item ? ItemBit : 0);
}

// The characters of a row's name into out (room for 12): "N0CALL-7" or
// an object's name. Returns how many.
int nameChars(quint64 key, char *out)
{
    int length = 0;
    if (isStationKey(key)) {
        for (int i = 0; i < ax25::MaxCallLength; ++i) {
            const char c = char(key >> (56 - 8 * i) & 0xFF);
            if (c != ' ')
                out[length++] = c;
        }
        const int ssid = int(key >> SsidShift & 0x0F);
        if (ssid > 0) {
            out[length++] = '-';
            if (ssid >= 10)
                out[length++] = '1';
            out[length++] = char('0' + ssid % 10);
        }
        return length;
    }
    quint64 value = key >> NameShift;
    for (int i = MaxObjectName - 1; i >= 0; --i) {
        out[i] = char(value % 95 + 0x20);
        value /= 95;
    }
    length = MaxObjectName;
    while (length > 0 && out[length - 1] == ' ')
        --length;
    return length;
}

QString nameOf(quint64 key)
{
    char chars[12];
    return QString::fromLatin1(chars, nameChars(key, chars));
}

ax25::DecodedAddress unpackAddress(quint64 packed)
{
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
    return QString::fromUtf8(ax25::callText(unpackAddress(packed)));
}

// The last digipeater that repeated the frame, as the H bits tell.
quint64 lastRepeater(const ax25::DecodedFrame &frame)
{
    const auto digipeaters = frame.digipeaters();
    for (auto it = digipeaters.rbegin(); it != digipeaters.rend(); ++it) {
        if (it->chBit)
            return packAddress(*it);
    }
    return 0;
}

QString localText(qint64 msecs)
{
    return toUtcDateTime(DateTime{msecs}).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Every cell goes through the converter's CSV rule: quoted as RFC 4180
// asks, and a formula from the air (a comment, a status) never runs.
void appendCsvField(QByteArray &out, const QString &field)
{
    appendCsvCell(out, field.toUtf8());
}

// "N0CALL-7" as a message's addressee writes it; 0 for one no station
// could have sent from.
quint64 packCallText(QByteArrayView text)
{
    const qsizetype dash = text.indexOf('-');
    const QByteArrayView call = dash < 0 ? text : text.first(dash);
    int ssid = 0;
    if (dash >= 0) {
        bool ok = false;
        ssid = text.sliced(dash + 1).toInt(&ok);
        if (!ok || ssid < 0 || ssid > 15)
            return 0;
    }
    if (call.isEmpty() || call.size() > ax25::MaxCallLength)
        return 0;
    return packAddress(ax25::makeAddress(call, ssid));
}

// Text from the air, escaped as the monitor shows it.
QString airText(std::string_view text)
{
    QByteArray out;
    ax25::appendEscapedInfo(out, QByteArrayView(text.data(), qsizetype(text.size())));
    return QString::fromUtf8(out);
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// -1, 0 or 1, with missing values (NaN) after every present one whatever
// the order: the caller flips only present ones.
template<typename T>
int compareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A float as an unsigned number of the same order.
quint64 orderedFloat(float value)
{
    const quint32 bits = std::bit_cast<quint32>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// A row's name ("N0CALL-7", an object's) in base 95 as objectKey() does:
// stations and objects in one text order.
quint64 nameOrder(quint64 key)
{
    char chars[12];
    const int length = nameChars(key, chars);
    quint64 value = 0;
    for (int i = 0; i < MaxObjectName; ++i) {
        uchar c = i < length ? uchar(chars[i]) : uchar(' ');
        if (c < 0x20 || c > 0x7E)
            c = '?';
        value = value * 95 + (c - 0x20);
    }
    return value;
}

} // namespace

QDateTime toUtcDateTime(DateTime utc)
{
    return QDateTime::fromMSecsSinceEpoch(utc.msecs - UnixEpochMsecs, QTimeZone::utc());
}

QString utcText(qint64 msecs)
{
    return toUtcDateTime(DateTime{msecs}).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

StationModel::StationModel(int maxStations, QObject *parent)
    : QAbstractTableModel(parent)
    , m_maxStations(std::max(1, maxStations))
{
    m_publishTimer.setSingleShot(true);
    m_publishTimer.setInterval(PublishInterval);
    connect(&m_publishTimer, &QTimer::timeout, this, &StationModel::publish);
}

void StationModel::add(std::span<const HeardFrame> frames)
{
    for (const HeardFrame &heard : frames)
        count(heard);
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
    const quint64 key = stationKey(frame.source(), heard.port);
    Row &row = rowFor(key, heard);
    countFrame(row, heard);
    if (!heard.packet)
        return;
    m_histories.addFrame(key, *heard.packet, m_paths[row.path]);
    const aprs::Packet &packet = heard.packet->aprs();
    // A packet that did not parse may hold half a position: none of it is
    // taken for the station's last values.
    if (packet.type == aprs::Type::None || packet.error != aprs::Error::None)
        return;
    const bool object = packet.type == aprs::Type::Object || packet.type == aprs::Type::Item;
    if (object && !packet.name.isEmpty()) {
        const bool item = packet.type == aprs::Type::Item;
        const quint64 nameKey = objectKey(packet.name, item);
        // rowFor() may drop rows: row is not used past here.
        Row &entry = rowFor(nameKey, heard);
        entry.kind = item ? RowKind::Item : RowKind::Object;
        entry.sender = packAddress(frame.source());
        countFrame(entry, heard);
        m_histories.addFrame(nameKey, *heard.packet, m_paths[entry.path]);
        applyAprs(entry, packet, heard.utc.msecs);
        // A later report of a killed object brings it back.
        entry.alive = packet.alive;
        return;
    }
    if (packet.type == aprs::Type::Message) {
        applyTelemetryDefinition(heard, packet);
        return;
    }
    applyAprs(row, packet, heard.utc.msecs);
}

StationModel::Row &StationModel::rowFor(PackedAddress key, const HeardFrame &heard)
{
    auto &recent = m_recentRows.slot(key);
    if (recent.key == key && recent.value < m_rows.size() && m_rows[recent.value].key == key)
        return m_rows[recent.value];
    auto found = m_index.constFind(key);
    if (found == m_index.cend()) {
        // Between publishes a flood of new stations may overshoot the
        // bound a little; an eighth more keeps the dropping work amortised.
        if (int(m_rows.size()) >= m_maxStations + std::max(1, m_maxStations / 8))
            dropLeastRecent(m_maxStations - 1);
        Row row;
        row.key = key;
        row.firstHeard = heard.utc.msecs;
        row.lastHeard = heard.utc.msecs;
        m_rows.push_back(row);
        found = m_index.insert(key, quint32(m_rows.size() - 1));
    }
    recent = {key, *found};
    return m_rows[*found];
}

void StationModel::countFrame(Row &row, const HeardFrame &heard)
{
    const ax25::DecodedFrame &frame = *heard.frame;
    ++row.packets;
    row.bytes += quint64(std::max<qsizetype>(0, heard.byteCount));
    row.firstHeard = std::min(row.firstHeard, heard.utc.msecs);
    row.lastHeard = std::max(row.lastHeard, heard.utc.msecs);
    row.engine = heard.engine;
    row.port = qint16(heard.port);
    row.via = lastRepeater(frame);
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
        row.latitude = float(*packet.latitude);
        row.longitude = float(*packet.longitude);
        row.speedKmh = packet.speedKmh ? float(*packet.speedKmh) : NaN;
        row.altitudeM = packet.altitudeM ? float(*packet.altitudeM) : NaN;
        row.courseDeg = packet.courseDeg ? qint16(std::lround(*packet.courseDeg) % 360) : qint16(-1);
        updateDistance(row);
        m_histories.addPosition(row.key, utc, row.latitude, row.longitude);
    }
    const QByteArrayView text = packet.type == aprs::Type::Status ? packet.status : packet.comment;
    if (!text.isEmpty())
        row.comment = m_comments.intern(std::string_view(text.data(), size_t(text.size())), row.comment);
    const aprs::Weather &weather = packet.weather;
    if (weather.hasData()) {
        row.temperatureDeciC = weather.temperatureC
            ? qint16(std::clamp(std::lround(*weather.temperatureC * 10), -32000L, 32000L)) : Missing16;
        row.windDirectionDeg = weather.windDirectionDeg ? qint16(std::lround(*weather.windDirectionDeg) % 360) : qint16(-1);
        row.windDeciMs = weather.windSpeedMs ? qint16(std::clamp(std::lround(*weather.windSpeedMs * 10), 0L, 32000L))
                                             : qint16(-1);
    }
    if (packet.type == aprs::Type::Telemetry)
        m_histories.setTelemetryValues(row.key, utc, packet.telemetry);
}

// PARM., UNIT., EQNS. and BITS. go to the station they name, heard on the
// same port; most stations name themselves.
void StationModel::applyTelemetryDefinition(const HeardFrame &heard, const aprs::Packet &packet)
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
    quint64 key = stationKey(heard.frame->source(), heard.port);
    if (const quint64 named = packCallText(message.addressee); named != 0) {
        const quint64 namedKey = named | (quint64(heard.port + 1) & PortMask) << PortShift;
        if (m_index.contains(namedKey))
            key = namedKey;
    }
    constexpr qsizetype PrefixLength = 5; // "PARM."
    m_histories.setTelemetryLabel(key, heard.utc.msecs, message.kind, message.text.sliced(PrefixLength));
}

void StationModel::updateDistance(Row &row) const
{
    if (!m_myPosition || std::isnan(row.latitude)) {
        row.distanceKm = NaN;
        row.bearingDeg = NaN;
        return;
    }
    const geo::Position there{row.latitude, row.longitude};
    row.distanceKm = float(geo::distanceKm(*m_myPosition, there));
    row.bearingDeg = float(geo::bearingDeg(*m_myPosition, there));
}

void StationModel::setMyPosition(std::optional<geo::Position> position)
{
    if (position == m_myPosition)
        return;
    m_myPosition = position;
    for (Row &row : m_rows)
        updateDistance(row);
    if (m_published > 0)
        emit dataChanged(index(0, Distance), index(m_published - 1, Bearing));
    if (m_sortColumn == Distance || m_sortColumn == Bearing)
        sortRows(false);
}

void StationModel::setUnits(aprs::Units units)
{
    if (units == m_units)
        return;
    m_units = units;
    if (m_published > 0)
        emit dataChanged(index(0, 0), index(m_published - 1, ColumnCount - 1));
}

quint32 StationModel::internPath(const ax25::DecodedFrame &frame, quint32 current)
{
    const auto digipeaters = frame.digipeaters();
    if (digipeaters.empty())
        return 0;
    // Only its first size bytes are read: it is not cleared first.
    std::array<char, ax25::MaxDigipeaters * PathEntrySize> buffer;
    size_t size = 0;
    for (const auto &digipeater : digipeaters) {
        std::memcpy(buffer.data() + size, digipeater.call.data(), ax25::MaxCallLength); // in line: six bytes
        buffer[size + ax25::MaxCallLength] = char((digipeater.ssid & 0x0F) | (digipeater.chBit ? 0x10 : 0));
        size += PathEntrySize;
    }
    const std::string_view raw(buffer.data(), size);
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
    for (size_t i = 0; i < dropCount; ++i) {
        drop[byAge[i].second] = 1;
        m_histories.forget(m_rows[byAge[i].second].key);
    }
    eraseRows(drop);
    m_droppedStations += qint64(dropCount);
    emit droppedStationsChanged(m_droppedStations);
}

// Removes the marked rows, telling the views in a few contiguous runs, or
// with a reset when the dropped rows are scattered all over the list.
void StationModel::eraseRows(std::vector<char> drop)
{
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
    rebuildIndex();
}

void StationModel::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].key, quint32(i));
}

void StationModel::publish()
{
    m_publishTimer.stop();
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
    m_index.clear();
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
    const auto optionalFloat = [&](float value) { return std::isnan(value) ? SortKey{0, true} : present(orderedFloat(value)); };
    switch (m_sortColumn) {
    case Station: return present(nameOrder(row.key));
    case Port: return present(quint64(row.port + 1));
    case Packets: return present(row.packets);
    case Bytes: return present(row.bytes);
    case FirstHeard: return present(quint64(row.firstHeard) ^ (quint64(1) << 63));
    case LastHeard: return present(quint64(row.lastHeard) ^ (quint64(1) << 63));
    case HeardVia: return present(row.via);
    case Malformed: return present(row.malformed);
    case Position:
        if (std::isnan(row.latitude))
            return {0, true};
        return present(orderedFloat(row.latitude) << 32 | (orderedFloat(row.longitude) & 0xFFFFFFFFu));
    case Distance: return optionalFloat(row.distanceKm);
    case Bearing: return optionalFloat(row.bearingDeg);
    case Speed: return optionalFloat(row.speedKmh);
    case Altitude: return optionalFloat(row.altitudeM);
    case Course: return row.courseDeg < 0 ? SortKey{0, true} : present(quint64(row.courseDeg));
    case Weather:
        if (row.temperatureDeciC == Missing16 && row.windDeciMs < 0)
            return {0, true};
        return present(quint64(row.temperatureDeciC + 0x8000) << 16 | quint64(row.windDeciMs + 0x8000));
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
        std::vector<char> seen(65536, 0);
        for (const Row &row : m_rows) {
            const quint32 id = quint32(uchar(row.symbol[0])) << 8 | uchar(row.symbol[1]);
            if (!seen[id]) {
                seen[id] = 1;
                heard.push_back(id);
            }
        }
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
    return orderedLess(missing, c, a.key, b.key);
}

// Rows without the value go last in either order; equal values keep the
// station order either way, which reads better than a reversed one and
// keeps the order total for the merge.
bool StationModel::orderedLess(int missing, int c, PackedAddress a, PackedAddress b) const
{
    if (missing != 0)
        return missing < 0;
    if (c == 0)
        return a < b;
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
            PackedAddress key;
            quint32 index;
            bool missing;
        };
        const SortRanks ranks = sortRanks();
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        std::vector<Entry> entries(n);
        for (quint32 i = 0; i < n; ++i) {
            const SortKey k = sortKey(m_rows[i], &ranks);
            entries[i] = {ascending ? k.value : ~k.value, m_rows[i].key, i, k.missing};
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.missing != b.missing)
                return b.missing;
            if (a.value != b.value)
                return a.value < b.value;
            return a.key < b.key;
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
    rebuildIndex();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void StationModel::sort(int column, Qt::SortOrder order)
{
    publish(); // in the old order, so that the new sort starts from settled rows
    m_sortColumn = column >= 0 && column < ColumnCount ? column : -1;
    m_sortOrder = order;
    if (m_sortColumn >= 0)
        sortRows(false);
}

int StationModel::rowCount(const QModelIndex &parent) const
{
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
    return nameOf(row.key);
}

namespace {

QString symbolText(const std::array<char, 2> &symbol)
{
    if (symbol[0] == 0)
        return {};
    QByteArray out;
    aprs::appendSymbolText(out, symbol[0], symbol[1]);
    return QString::fromUtf8(out);
}

QString positionText(float latitude, float longitude)
{
    if (std::isnan(latitude))
        return {};
    aprs::Packet packet;
    packet.latitude = latitude;
    packet.longitude = longitude;
    // A float holds a position to about a metre: the line's usual
    // hundredths of a minute, never the finer form it keeps for exact ones.
    packet.resolutionM = 18.52;
    QByteArray out;
    aprs::appendPosition(out, packet);
    return QString::fromUtf8(out);
}

QString kindText(bool station, bool item, bool alive)
{
    if (station)
        return QStringLiteral("station");
    const QString kind = item ? QStringLiteral("item") : QStringLiteral("object");
    return alive ? kind : kind + QStringLiteral(", killed");
}

} // namespace

// Each value in the chosen units, as the monitor's APRS line gives it.
QString StationModel::valueText(const Row &row, int column) const
{
    const bool metric = m_units == aprs::Units::Metric;
    switch (column) {
    case Symbol: return symbolText(row.symbol);
    case Position: return positionText(row.latitude, row.longitude);
    case Distance:
        if (std::isnan(row.distanceKm))
            return {};
        return metric ? number(row.distanceKm, 1) + QStringLiteral(" km")
                      : number(row.distanceKm * KmToMiles, 1) + QStringLiteral(" mi");
    case Bearing:
        return std::isnan(row.bearingDeg) ? QString() : QString::number(std::lround(row.bearingDeg) % 360) + u'\u00B0';
    case Speed:
        if (std::isnan(row.speedKmh))
            return {};
        return metric ? number(row.speedKmh, 1) + QStringLiteral(" km/h")
                      : number(row.speedKmh * KmToMiles, 1) + QStringLiteral(" mph");
    case Course: return row.courseDeg < 0 ? QString() : QString::number(row.courseDeg) + u'\u00B0';
    case Altitude:
        if (std::isnan(row.altitudeM))
            return {};
        return metric ? number(row.altitudeM, 0) + QStringLiteral(" m")
                      : number(row.altitudeM * MToFeet, 0) + QStringLiteral(" ft");
    case Comment: return airText(m_comments.at(row.comment));
    case Weather: {
        QStringList parts;
        if (row.temperatureDeciC != Missing16) {
            const double c = row.temperatureDeciC / 10.0;
            parts += metric ? number(c, 1) + QStringLiteral(" \u00B0C") : number(c * 9 / 5 + 32, 1) + QStringLiteral(" \u00B0F");
        }
        if (row.windDeciMs >= 0 || row.windDirectionDeg >= 0) {
            QString wind = QStringLiteral("wind");
            if (row.windDirectionDeg >= 0)
                wind += u' ' + QString::number(row.windDirectionDeg) + u'\u00B0';
            if (row.windDeciMs >= 0) {
                const double ms = row.windDeciMs / 10.0;
                wind += metric ? u' ' + number(ms, 1) + QStringLiteral(" m/s") : u' ' + number(ms * MsToMph, 1) + QStringLiteral(" mph");
            }
            parts += wind;
        }
        return parts.join(QStringLiteral(", "));
    }
    case Kind: return kindText(row.kind == RowKind::Station, row.kind == RowKind::Item, row.alive);
    case SentBy: return row.sender == 0 ? QString() : callTextOf(row.sender);
    default: return {};
    }
}

QVariant StationModel::display(const Row &row, int column) const
{
    switch (column) {
    case Station: return nameText(row);
    case Port:
        if (!m_engineNames.isEmpty())
            return placeText(row);
        return row.port < 0 ? QVariant(QString()) : QVariant(row.port + 1);
    case Packets: return qulonglong(row.packets);
    case Bytes: return qulonglong(row.bytes);
    case FirstHeard: return localText(row.firstHeard);
    case LastHeard: return localText(row.lastHeard);
    case HeardVia: return row.via == 0 ? QStringLiteral("direct") : callTextOf(row.via);
    case LastPath: return pathText(row.path);
    case Malformed: return uint(row.malformed);
    default: return valueText(row, column);
    }
}

void StationModel::setEngineNames(const QStringList &names)
{
    if (names == m_engineNames)
        return;
    m_engineNames = names;
    emit headerDataChanged(Qt::Horizontal, Port, Port);
    if (m_published > 0)
        emit dataChanged(index(0, Port), index(m_published - 1, Port));
}

// "VHF 1": the engine of the station's last frame and the row's port.
QString StationModel::placeText(const Row &row) const
{
    const QString engine = row.engine >= 0 && row.engine < m_engineNames.size() ? m_engineNames[row.engine] : QString();
    const QString port = row.port < 0 ? QStringLiteral("-") : QString::number(row.port + 1);
    return engine.isEmpty() ? port : engine + u' ' + port;
}

QVariant StationModel::data(const QModelIndex &index, int role) const
{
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
        return row.symbol[0] == 0 ? QString() : QString::fromLatin1(row.symbol.data(), 2);
    case KilledRole:
        return !row.alive;
    case KindRole:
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
        if (std::isnan(row.latitude))
            return tr("No position heard from this station.");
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
        if (!m_engineNames.isEmpty())
            appendCsvField(out, placeText(row));
        else if (row.port >= 0)
            out += QByteArray::number(row.port + 1);
        out += ',' + QByteArray::number(row.packets) + ',' + QByteArray::number(row.bytes) + ',';
        out += utcText(row.firstHeard).toLatin1() + ',' + utcText(row.lastHeard).toLatin1() + ',';
        appendCsvField(out, row.via == 0 ? QStringLiteral("direct") : callTextOf(row.via));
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
    const StationHistory *history = m_histories.find(row.key);
    if (!history)
        return details;
    details.kept = true;
    details.packets.reserve(history->frameCount());
    for (size_t i = 0; i < history->frameCount(); ++i) {
        const HistoryFrame &frame = history->frame(i);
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
