#include "stationmodel.h"

#include "csv.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

#include <algorithm>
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

int portOf(quint64 key)
{
    return int(key >> PortShift & PortMask) - 1;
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

constexpr int PathEntrySize = ax25::MaxCallLength + 1;

// The readable form of an interned path, with '*' after the last repeated
// digipeater as in the monitor.
QString renderPath(std::string_view raw)
{
    QByteArray out;
    qsizetype lastRepeated = -1;
    for (qsizetype at = 0; at + PathEntrySize <= qsizetype(raw.size()); at += PathEntrySize) {
        if (raw[at + ax25::MaxCallLength] & 0x10)
            lastRepeated = at;
    }
    for (qsizetype at = 0; at + PathEntrySize <= qsizetype(raw.size()); at += PathEntrySize) {
        ax25::DecodedAddress address = ax25::BlankAddress;
        std::copy_n(raw.data() + at, ax25::MaxCallLength, address.call.begin());
        int length = ax25::MaxCallLength;
        while (length > 0 && address.call[length - 1] == ' ')
            --length;
        address.callLength = quint8(length);
        address.ssid = quint8(raw[at + ax25::MaxCallLength] & 0x0F);
        if (!out.isEmpty())
            out += ',';
        ax25::appendCallText(out, address);
        if (at == lastRepeated)
            out += '*';
    }
    return QString::fromUtf8(out);
}

QString localText(qint64 msecs)
{
    return toUtcDateTime(DateTime{msecs}).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString utcText(qint64 msecs)
{
    return toUtcDateTime(DateTime{msecs}).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Every cell goes through the converter's CSV rule: quoted as RFC 4180
// asks, and a formula from the air (a comment, a status) never runs.
void appendCsvField(QByteArray &out, const QString &field)
{
    appendCsvCell(out, field.toUtf8());
}

} // namespace

QDateTime toUtcDateTime(DateTime utc)
{
    return QDateTime::fromMSecsSinceEpoch(utc.msecs - UnixEpochMsecs, QTimeZone::utc());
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
    Row &row = m_rows[*found];
    ++row.packets;
    row.bytes += quint64(std::max<qsizetype>(0, heard.byteCount));
    row.firstHeard = std::min(row.firstHeard, heard.utc.msecs);
    row.lastHeard = std::max(row.lastHeard, heard.utc.msecs);
    row.engine = heard.engine;
    row.via = lastRepeater(frame);
    row.path = internPath(frame, row.path);
    if (frame.flags & MalformedFlags)
        ++row.malformed;
    row.changed = true;
    m_anyChanged = true;
}

quint32 StationModel::internPath(const ax25::DecodedFrame &frame, quint32 current)
{
    const auto digipeaters = frame.digipeaters();
    if (digipeaters.empty())
        return 0;
    std::array<char, ax25::MaxDigipeaters * PathEntrySize> buffer{};
    size_t size = 0;
    for (const auto &digipeater : digipeaters) {
        std::copy(digipeater.call.begin(), digipeater.call.end(), buffer.begin() + size);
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
    for (size_t i = 0; i < dropCount; ++i)
        drop[byAge[i].second] = 1;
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
    m_published = 0;
    m_framesWithoutSource = 0;
    m_anyChanged = false;
    endResetModel();
    if (m_droppedStations != 0) {
        m_droppedStations = 0;
        emit droppedStationsChanged(0);
    }
}

bool StationModel::less(const Row &a, const Row &b) const
{
    const auto compare = [](const auto &x, const auto &y) { return x < y ? -1 : (y < x ? 1 : 0); };
    int c = 0;
    switch (m_sortColumn) {
    case Station: c = compare(a.key, b.key); break;
    case Port: c = compare(portOf(a.key), portOf(b.key)); break;
    case Packets: c = compare(a.packets, b.packets); break;
    case Bytes: c = compare(a.bytes, b.bytes); break;
    case FirstHeard: c = compare(a.firstHeard, b.firstHeard); break;
    case LastHeard: c = compare(a.lastHeard, b.lastHeard); break;
    case HeardVia: c = compare(a.via, b.via); break;
    case LastPath: c = m_paths[a.path].compare(m_paths[b.path]); break;
    case Malformed: c = compare(a.malformed, b.malformed); break;
    default: break;
    }
    // Equal values keep the station order either way, which reads better
    // than a reversed one and keeps the order total for the merge.
    if (c == 0)
        return a.key < b.key;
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
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), rowLess);
    }
    bool same = true;
    for (quint32 i = 0; i < n && same; ++i)
        same = order[i] == i;
    if (same)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> sorted(n);
    std::vector<int> newRowOf(n);
    for (size_t i = 0; i < n; ++i) {
        sorted[i] = m_rows[order[i]];
        newRowOf[order[i]] = int(i);
    }
    m_rows = std::move(sorted);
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

QVariant StationModel::display(const Row &row, int column) const
{
    switch (column) {
    case Station: return callTextOf(row.key);
    case Port:
        if (!m_engineNames.isEmpty())
            return placeText(row);
        return portOf(row.key) < 0 ? QVariant(QString()) : QVariant(portOf(row.key) + 1);
    case Packets: return qulonglong(row.packets);
    case Bytes: return qulonglong(row.bytes);
    case FirstHeard: return localText(row.firstHeard);
    case LastHeard: return localText(row.lastHeard);
    case HeardVia: return row.via == 0 ? QStringLiteral("direct") : callTextOf(row.via);
    case LastPath: return pathText(row.path);
    case Malformed: return uint(row.malformed);
    default: return {};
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
    const QString port = portOf(row.key) < 0 ? QStringLiteral("-") : QString::number(portOf(row.key) + 1);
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
        if (index.column() == FirstHeard)
            return utcText(row.firstHeard) + QStringLiteral(" UTC");
        if (index.column() == LastHeard)
            return utcText(row.lastHeard) + QStringLiteral(" UTC");
        return {};
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case Port:
        case Packets:
        case Bytes:
        case Malformed:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case CallRole:
        return callTextOf(row.key);
    default:
        return {};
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
    default: return {};
    }
}

QString StationModel::writeCsv(QIODevice &device) const
{
    constexpr qsizetype FlushSize = 64 * 1024;
    QByteArray out("Station,Port,Packets,Bytes,First heard (UTC),Last heard (UTC),Heard via,Last path,"
                   "Malformed frames\r\n");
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
        appendCsvField(out, callTextOf(row.key));
        out += ',';
        if (!m_engineNames.isEmpty())
            appendCsvField(out, placeText(row));
        else if (portOf(row.key) >= 0)
            out += QByteArray::number(portOf(row.key) + 1);
        out += ',' + QByteArray::number(row.packets) + ',' + QByteArray::number(row.bytes) + ',';
        out += utcText(row.firstHeard).toLatin1() + ',' + utcText(row.lastHeard).toLatin1() + ',';
        appendCsvField(out, row.via == 0 ? QStringLiteral("direct") : callTextOf(row.via));
        out += ',';
        appendCsvField(out, pathText(row.path));
        out += ',' + QByteArray::number(row.malformed) + "\r\n";
        if (out.size() >= FlushSize && !flush())
            return failure();
    }
    if (!flush())
        return failure();
    return {};
}

} // namespace korvale::stations
