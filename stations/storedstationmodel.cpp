#include "storedstationmodel.h"

#include "aprssymbols.h"
#include "csv.h"
#include "plaintooltip.h"
#include "stationstore.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

#include <numeric>

namespace korvale::stations {

namespace {

QString localText(qint64 unixMsecs)
{
    return QDateTime::fromMSecsSinceEpoch(unixMsecs, QTimeZone::utc()).toLocalTime().toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString number(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

int compareOptional(const std::optional<double> &a, const std::optional<double> &b)
{
    // Rows without a value go after those with one.
    if (!a || !b)
        return a ? -1 : (b ? 1 : 0);
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

template<typename T>
int compare(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

StoredStationModel::StoredStationModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString StoredStationModel::key(StoredKind kind, const QString &name)
{
    return QChar(u'0' + int(kind)) + name;
}

void StoredStationModel::follow(StationStore &store)
{
    m_store = &store;
    connect(&store, &StationStore::flushed, this, [this](const std::vector<StoredStation> &batch) {
        if (m_loading)
            m_waiting.push_back(batch);
        else
            merge(batch);
    });
    connect(&store, &StationStore::loaded, this, &StoredStationModel::replaceAll);
}

void StoredStationModel::load()
{
    if (!m_store || m_loading)
        return;
    m_loading = true;
    m_waiting.clear();
    m_store->requestAll();
}

void StoredStationModel::replaceAll(const std::vector<StoredStation> &stations)
{
    beginResetModel();
    m_rows = stations;
    rebuildIndex();
    endResetModel();
    m_loading = false;
    for (const std::vector<StoredStation> &batch : std::exchange(m_waiting, {}))
        merge(batch);
    if (m_sortColumn >= 0)
        sortRows();
}

void StoredStationModel::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (int row = 0; row < int(m_rows.size()); ++row)
        m_index.insert(key(m_rows[row].kind, m_rows[row].name), row);
}

void StoredStationModel::merge(const std::vector<StoredStation> &batch)
{
    std::vector<const StoredStation *> added;
    for (const StoredStation &change : batch) {
        const auto found = m_index.constFind(key(change.kind, change.name));
        if (found == m_index.cend()) {
            added.push_back(&change);
            continue;
        }
        StoredStation &row = m_rows[*found];
        mergeInto(row, change);
        row.days.clear();
    }
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
    if (!added.empty()) {
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        for (const StoredStation *change : added) {
            m_index.insert(key(change->kind, change->name), int(m_rows.size()));
            m_rows.push_back(*change);
            m_rows.back().days.clear();
        }
        endInsertRows();
    }
    if (m_sortColumn >= 0)
        sortRows();
}

void StoredStationModel::setUnits(aprs::Units units)
{
    if (units == m_units)
        return;
    m_units = units;
    if (!m_rows.empty())
        emit dataChanged(index(0, Speed), index(int(m_rows.size()) - 1, Weather));
}

int StoredStationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StoredStationModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString StoredStationModel::text(const StoredStation &row, int column) const
{
    const bool imperial = m_units == aprs::Units::Imperial;
    switch (column) {
    case Station:
        switch (row.kind) {
        case StoredKind::Station: return row.name;
        case StoredKind::Object:
            return row.killed.value_or(false) ? tr("%1 (object, killed)").arg(row.name) : tr("%1 (object)").arg(row.name);
        case StoredKind::Item:
            return row.killed.value_or(false) ? tr("%1 (item, killed)").arg(row.name) : tr("%1 (item)").arg(row.name);
        }
        return row.name;
    case SentBy: return row.sender;
    case Port: {
        const QString port = row.port < 0 ? QStringLiteral("-") : QString::number(row.port + 1);
        return row.engine.isEmpty() ? port : row.engine + u' ' + port;
    }
    case Packets: return QString::number(row.packets);
    case FirstHeard: return localText(row.firstHeard);
    case LastHeard: return localText(row.lastHeard);
    case HeardVia:
        if (row.via.isNull())
            return {};
        return row.via.isEmpty() ? QStringLiteral("direct") : row.via;
    case Symbol: {
        if (row.symbol.size() != 2)
            return {};
        QByteArray out;
        aprs::appendSymbolText(out, row.symbol[0].toLatin1(), row.symbol[1].toLatin1());
        return QString::fromUtf8(out);
    }
    case Position: {
        if (!row.latitude || !row.longitude)
            return {};
        aprs::Packet packet;
        packet.latitude = row.latitude;
        packet.longitude = row.longitude;
        QByteArray out;
        aprs::appendPosition(out, packet);
        return QString::fromUtf8(out);
    }
    case Speed:
        if (!row.speedKmh)
            return {};
        return imperial ? number(*row.speedKmh / 1.609344) + QStringLiteral(" mph") : number(*row.speedKmh) + QStringLiteral(" km/h");
    case Course: return row.courseDeg ? number(*row.courseDeg, 0) + u'°' : QString();
    case Altitude:
        if (!row.altitudeM)
            return {};
        return imperial ? number(*row.altitudeM / 0.3048, 0) + QStringLiteral(" ft") : number(*row.altitudeM, 0) + QStringLiteral(" m");
    case Comment: return row.comment;
    case Weather: {
        QStringList parts;
        if (row.temperatureC)
            parts << (imperial ? number(*row.temperatureC * 9 / 5 + 32) + QStringLiteral(" °F")
                               : number(*row.temperatureC) + QStringLiteral(" °C"));
        if (row.windDirectionDeg || row.windSpeedMs) {
            QString wind = tr("wind");
            if (row.windDirectionDeg)
                wind += u' ' + number(*row.windDirectionDeg, 0) + u'°';
            const auto speed = [&](double ms) {
                return imperial ? number(ms * 3600 / 1609.344) : number(ms);
            };
            if (row.windSpeedMs)
                wind += u' ' + speed(*row.windSpeedMs) + (imperial ? QStringLiteral(" mph") : QStringLiteral(" m/s"));
            if (row.windGustMs)
                wind += u' ' + tr("gusts %1").arg(speed(*row.windGustMs));
            parts << wind;
        }
        return parts.join(QStringLiteral(", "));
    }
    default: return {};
    }
}

QVariant StoredStationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const StoredStation &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == Packets)
            return qulonglong(row.packets);
        return text(row, index.column());
    case Qt::ToolTipRole:
        if (index.column() == Symbol)
            return plainToolTip(row.symbol);
        if (index.column() == Comment || index.column() == Position)
            return plainToolTip(text(row, index.column()));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Packets)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case CallRole: return row.kind == StoredKind::Station ? row.name : row.sender;
    default: return {};
    }
}

QVariant StoredStationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::ToolTipRole && section == Packets)
        return tr("Packets heard on the days the station database keeps");
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Station: return tr("Station");
    case SentBy: return tr("Sent by");
    case Port: return tr("Engine, port");
    case Packets: return tr("Packets");
    case FirstHeard: return tr("First heard");
    case LastHeard: return tr("Last heard");
    case HeardVia: return tr("Heard via");
    case Symbol: return tr("Symbol");
    case Position: return tr("Position");
    case Speed: return tr("Speed");
    case Course: return tr("Course");
    case Altitude: return tr("Altitude");
    case Comment: return tr("Comment or status");
    case Weather: return tr("Weather");
    default: return {};
    }
}

bool StoredStationModel::less(const StoredStation &a, const StoredStation &b) const
{
    int c = 0;
    switch (m_sortColumn) {
    case Packets: c = compare(a.packets, b.packets); break;
    case FirstHeard: c = compare(a.firstHeard, b.firstHeard); break;
    case LastHeard: c = compare(a.lastHeard, b.lastHeard); break;
    case Position:
        c = compareOptional(a.latitude, b.latitude);
        if (c == 0)
            c = compareOptional(a.longitude, b.longitude);
        break;
    case Speed: c = compareOptional(a.speedKmh, b.speedKmh); break;
    case Course: c = compareOptional(a.courseDeg, b.courseDeg); break;
    case Altitude: c = compareOptional(a.altitudeM, b.altitudeM); break;
    case Weather: c = compareOptional(a.temperatureC, b.temperatureC); break;
    case Station: c = compare(int(a.kind), int(b.kind)); [[fallthrough]];
    default:
        if (c == 0)
            c = text(a, m_sortColumn).compare(text(b, m_sortColumn), Qt::CaseInsensitive);
        break;
    }
    if (c == 0)
        c = a.name.compare(b.name);
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void StoredStationModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    sortRows();
}

// Persistent indexes (the selection, the current row) follow their rows.
void StoredStationModel::sortRows()
{
    if (m_sortColumn < 0 || m_rows.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return less(m_rows[a], m_rows[b]); });
    std::vector<int> newRow(order.size());
    std::vector<StoredStation> sorted;
    sorted.reserve(m_rows.size());
    for (int at = 0; at < int(order.size()); ++at) {
        newRow[order[at]] = at;
        sorted.push_back(std::move(m_rows[order[at]]));
    }
    m_rows = std::move(sorted);
    rebuildIndex();
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to << this->index(newRow[index.row()], index.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString StoredStationModel::writeCsv(QIODevice &device) const
{
    QByteArray out;
    for (int column = 0; column < ColumnCount; ++column) {
        if (column > 0)
            out += ',';
        appendCsvCell(out, headerData(column, Qt::Horizontal).toString().toUtf8());
    }
    out += "\r\n";
    for (const StoredStation &row : m_rows) {
        for (int column = 0; column < ColumnCount; ++column) {
            if (column > 0)
                out += ',';
            appendCsvCell(out, text(row, column).toUtf8());
        }
        out += "\r\n";
    }
    if (device.write(out) != out.size())
        return device.errorString();
    return {};
}

} // namespace korvale::stations
