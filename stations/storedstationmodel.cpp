#include "storedstationmodel.h"

#include "aprssymbols.h"
#include "csv.h"
#include "plaintooltip.h"
#include "stationstore.h"
#include "units.h"
#include "stationtext.h"

#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

#include <bit>
#include <numeric>

namespace korvale::stations {

namespace {

QString localText(qint64 unixMsecs)
{
    return heardText(QDateTime::fromMSecsSinceEpoch(unixMsecs, QTimeZone::utc()));
}

template<typename T>
int compare(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A double's order as an unsigned number.
quint64 orderedDouble(double value)
{
    const quint64 bits = std::bit_cast<quint64>(value);
    return (bits & (quint64(1) << 63)) ? ~bits : (bits | (quint64(1) << 63));
}

quint64 orderedFloat(float value)
{
    const quint32 bits = std::bit_cast<quint32>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// A tenth of the unit, offset to stay positive; 0 for none.
quint64 tenths(const std::optional<double> &value)
{
    return value ? quint64(std::clamp(std::lround(*value * 10), -32000L, 32000L) + 0x8000) : 0;
}

// The first characters of a text as one number in their order: eight of
// them when every text starts with Latin-1 ones, as calls and most
// comments do, four otherwise.
quint64 prefixOf(const QString &text, bool narrow)
{
    quint64 prefix = 0;
    const int width = narrow ? 8 : 16;
    const qsizetype count = narrow ? 8 : 4;
    for (qsizetype i = 0; i < count; ++i)
        prefix = prefix << width | (i < text.size() ? text[i].unicode() : 0);
    return prefix;
}

// Each text's place in the order of the texts, equal texts in one place:
// sorted by a number of their first characters, compared whole only where
// those are the same, which at 100,000 texts halves the time.
std::vector<quint32> textRanks(const std::vector<const QString *> &texts)
{
    const bool narrow = std::all_of(texts.begin(), texts.end(), [](const QString *text) {
        const qsizetype head = std::min<qsizetype>(text->size(), 8);
        return std::all_of(text->cbegin(), text->cbegin() + head, [](QChar c) { return c.unicode() <= 0xFF; });
    });
    struct Entry
    {
        quint64 prefix;
        quint32 index;
    };
    std::vector<Entry> entries(texts.size());
    for (quint32 i = 0; i < entries.size(); ++i)
        entries[i] = {prefixOf(*texts[i], narrow), i};
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return *texts[a.index] < *texts[b.index];
    });
    std::vector<quint32> ranks(texts.size());
    quint32 rank = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && (entries[i].prefix != entries[i - 1].prefix || *texts[entries[i].index] != *texts[entries[i - 1].index]))
            ++rank;
        ranks[entries[i].index] = rank;
    }
    return ranks;
}

} // namespace

StoredStationModel::StoredStationModel(QObject *parent)
    : QAbstractTableModel(parent)
{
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
    connect(&store, &StationStore::pageLoaded, this,
            [this](const std::shared_ptr<StoredPage> &page) { showRead(*page); });
    // A page read while the file was locked holds this run's entries only:
    // read again, whole, once the file is free.
    connect(&store, &StationStore::problemTextChanged, this, [this] {
        if (!m_complete && m_store->problemText().isEmpty())
            load();
    });
}

void StoredStationModel::load()
{
    showPage(m_first);
}

void StoredStationModel::showPage(qint64 first)
{
    if (!m_store || m_loading)
        return;
    m_loading = true;
    m_waiting.clear();
    m_requested = std::max<qint64>(first, 0);
    m_store->requestPage(m_requested, m_pageSize);
}

// The page read: its entries become the rows (taken out of the page, which
// no one else reads), then the batches flushed meanwhile are merged.
void StoredStationModel::showRead(StoredPage &page)
{
    if (!m_loading)
        return;
    beginResetModel();
    m_rows = std::move(page.stations);
    m_order.resize(m_rows.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (int slot = 0; slot < int(m_rows.size()); ++slot)
        m_index.insert(storedKey(m_rows[slot]), slot);
    m_nameRanks.clear();
    m_first = page.first;
    m_complete = page.complete;
    m_pageRows = qint64(m_rows.size());
    m_total = page.total;
    // Before the views hear of the new rows: what they ask then is final.
    m_loading = false;
    makeSortTexts();
    sortRows(nullptr);
    endResetModel();
    for (const std::vector<StoredStation> &batch : std::exchange(m_waiting, {}))
        merge(batch);
    emit pageShown();
}

void StoredStationModel::replaceAll(std::vector<StoredStation> stations)
{
    StoredPage page;
    page.total = qint64(stations.size());
    page.stations = std::move(stations);
    m_loading = true;
    showRead(page);
}

void StoredStationModel::merge(const std::vector<StoredStation> &batch)
{
    std::vector<char> changed(m_rows.size(), 0);
    std::vector<const StoredStation *> added;
    bool merged = false;
    for (const StoredStation &change : batch) {
        const auto found = m_index.constFind(storedKey(change));
        if (found == m_index.cend()) {
            // Heard now: its place is on the first page, whatever it was before.
            if (m_first == 0)
                added.push_back(&change);
            continue;
        }
        StoredStation &row = m_rows[*found];
        mergeInto(row, change);
        row.days.clear();
        changed[*found] = 1;
        merged = true;
    }
    if (merged)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    if (!added.empty()) {
        const int first = rowCount();
        beginInsertRows({}, first, first + int(added.size()) - 1);
        for (const StoredStation *change : added) {
            const int slot = int(m_rows.size());
            m_index.insert(storedKey(*change), slot);
            m_rows.push_back(*change);
            m_rows.back().days.clear();
            m_order.push_back(slot);
            changed.push_back(1);
        }
        endInsertRows();
        m_nameRanks.clear();
    }
    if (m_sortColumn < 0 || (!merged && added.empty()))
        return;
    if (textColumn()) {
        m_sortTexts.resize(m_rows.size());
        for (std::size_t slot = 0; slot < m_rows.size(); ++slot) {
            if (changed[slot])
                m_sortTexts[slot] = sortText(m_rows[slot]);
        }
    }
    sortRows(&changed);
}

void StoredStationModel::setUnits(aprs::Units units)
{
    if (units == m_units)
        return;
    m_units = units;
    if (!m_rows.empty())
        emit dataChanged(index(0, Speed), index(rowCount() - 1, Weather));
}

int StoredStationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_order.size());
}

int StoredStationModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Each column by the rules of the list of this run.
QString StoredStationModel::text(const StoredStation &row, int column) const
{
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
    case Port: return placeText(row.engine, row.port > 0 ? row.port - 1 : -1); // stored from 1
    case Packets: return QString::number(row.packets);
    case FirstHeard: return localText(row.firstHeard);
    case LastHeard: return localText(row.lastHeard);
    case HeardVia: return row.via.isNull() ? QString() : heardViaText(row.via);
    case Symbol:
        if (row.symbol.size() != 2)
            return {};
        return symbolText({row.symbol[0].toLatin1(), row.symbol[1].toLatin1()});
    case Position: return positionText(row.latitude, row.longitude);
    case Speed: return speedText(row.speedKmh, m_units);
    case Course: return courseText(row.courseDeg);
    case Altitude: return altitudeText(row.altitudeM, m_units);
    case Comment: return row.comment;
    case Weather:
        return weatherText({row.temperatureC, row.windDirectionDeg, row.windSpeedMs, row.windGustMs}, m_units);
    default: return {};
    }
}

QVariant StoredStationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const StoredStation &row = station(index.row());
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

bool StoredStationModel::textColumn() const
{
    switch (m_sortColumn) {
    case Station:
    case SentBy:
    case HeardVia:
    case Symbol:
    case Comment: return true;
    default: return false;
    }
}

// Texts sort without regard to case: folded once, they then compare as
// they are.
QString StoredStationModel::sortText(const StoredStation &row) const
{
    switch (m_sortColumn) {
    case SentBy: return row.sender.toCaseFolded();
    case Comment: return row.comment.toCaseFolded();
    default: return text(row, m_sortColumn).toCaseFolded();
    }
}

void StoredStationModel::makeSortTexts()
{
    m_sortTexts.clear();
    if (m_sortColumn < 0 || !textColumn())
        return;
    m_sortTexts.reserve(m_rows.size());
    for (const StoredStation &row : m_rows)
        m_sortTexts.push_back(sortText(row));
}

// The value a column other than a text one sorts by, as one number. The
// engine of "Engine, port" is compared apart.
StoredStationModel::SortKey StoredStationModel::keyOf(const StoredStation &row) const
{
    const auto optional = [](const std::optional<double> &value) {
        return value ? SortKey{orderedDouble(*value), false} : SortKey{0, true};
    };
    switch (m_sortColumn) {
    case Packets: return {row.packets, false};
    case FirstHeard: return {quint64(row.firstHeard) ^ (quint64(1) << 63), false};
    case LastHeard: return {quint64(row.lastHeard) ^ (quint64(1) << 63), false};
    case Port: return {quint64(std::max(row.port, 0)), row.port <= 0};
    case Position:
        if (!row.latitude || !row.longitude)
            return {0, true};
        return {orderedFloat(float(*row.latitude)) << 32 | orderedFloat(float(*row.longitude)), false};
    case Speed: return optional(row.speedKmh);
    case Course: return optional(row.courseDeg);
    case Altitude: return optional(row.altitudeM);
    case Weather: return {tenths(row.temperatureC) << 16 | tenths(row.windSpeedMs), !row.hasWeather()};
    default: return {};
    }
}

// Rows without the value go last in either order; equal values keep the
// name order either way, which keeps the order total for the merge.
bool StoredStationModel::less(int a, int b) const
{
    const StoredStation &x = m_rows[a];
    const StoredStation &y = m_rows[b];
    bool xMissing = false;
    bool yMissing = false;
    int c = 0;
    if (textColumn()) {
        if (m_sortColumn == Station)
            c = compare(int(x.kind), int(y.kind));
        else {
            xMissing = m_sortTexts[a].isEmpty();
            yMissing = m_sortTexts[b].isEmpty();
        }
        if (c == 0)
            c = m_sortTexts[a].compare(m_sortTexts[b]);
    } else {
        const SortKey u = keyOf(x);
        const SortKey v = keyOf(y);
        xMissing = u.missing;
        yMissing = v.missing;
        if (m_sortColumn == Port)
            c = x.engine.toCaseFolded().compare(y.engine.toCaseFolded());
        if (c == 0)
            c = compare(u.value, v.value);
    }
    if (xMissing != yMissing)
        return yMissing;
    if (xMissing || c == 0) {
        c = x.name.compare(y.name);
        if (c == 0)
            c = compare(int(x.kind), int(y.kind));
        return c != 0 ? c < 0 : a < b;
    }
    return m_sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void StoredStationModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    makeSortTexts();
    sortRows(nullptr);
}

// The rows in name order, the tie of every column: ranked once, reused by
// the sorts that follow until rows are added.
const std::vector<quint32> &StoredStationModel::nameRanks() const
{
    if (!m_nameRanks.empty() || m_rows.empty())
        return m_nameRanks;
    std::vector<const QString *> names;
    names.reserve(m_rows.size());
    for (const StoredStation &row : m_rows)
        names.push_back(&row.name);
    const std::vector<quint32> ranks = textRanks(names);
    std::vector<quint32> byName(m_rows.size());
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(), [&](quint32 a, quint32 b) {
        if (ranks[a] != ranks[b])
            return ranks[a] < ranks[b];
        return m_rows[a].kind != m_rows[b].kind ? m_rows[a].kind < m_rows[b].kind : a < b;
    });
    m_nameRanks.assign(m_rows.size(), 0);
    for (quint32 rank = 0; rank < byName.size(); ++rank)
        m_nameRanks[byName[rank]] = rank;
    return m_nameRanks;
}

// The sort column's value of every row as one number, missing values
// marked, in the order less() gives: a sort of 100,000 rows that compared
// texts and fields row by row took up to 145 ms, with these under 60 ms.
std::vector<StoredStationModel::SortKey> StoredStationModel::sortKeys() const
{
    std::vector<SortKey> keys(m_rows.size());
    if (textColumn()) {
        std::vector<const QString *> texts;
        texts.reserve(m_rows.size());
        for (const QString &text : m_sortTexts)
            texts.push_back(&text);
        const std::vector<quint32> ranks = textRanks(texts);
        for (std::size_t slot = 0; slot < m_rows.size(); ++slot) {
            const quint64 kind = m_sortColumn == Station ? quint64(m_rows[slot].kind) << 32 : 0;
            keys[slot] = {kind | ranks[slot], m_sortColumn != Station && m_sortTexts[slot].isEmpty()};
        }
        return keys;
    }
    QHash<QString, quint32> engines; // Engine, port: the few engines by name
    if (m_sortColumn == Port) {
        for (const StoredStation &row : m_rows)
            engines.insert(row.engine.toCaseFolded(), 0);
        QStringList names = engines.keys();
        names.sort();
        for (quint32 rank = 0; rank < quint32(names.size()); ++rank)
            engines[names[rank]] = rank;
    }
    for (std::size_t slot = 0; slot < m_rows.size(); ++slot) {
        keys[slot] = keyOf(m_rows[slot]);
        if (m_sortColumn == Port)
            keys[slot].value |= quint64(engines.value(m_rows[slot].engine.toCaseFolded())) << 32;
    }
    return keys;
}

// Puts the rows in the sort order. After a merge only the changed rows can
// be out of place: they are sorted alone and merged with the others, which
// keep their order, so a busy page costs a linear pass, not a sort.
void StoredStationModel::sortRows(const std::vector<char> *changed)
{
    if (m_sortColumn < 0 || m_order.size() < 2)
        return;
    const auto rowLess = [this](int a, int b) { return less(a, b); };
    std::vector<int> order;
    if (changed) {
        std::vector<int> kept;
        std::vector<int> moved;
        kept.reserve(m_order.size());
        for (const int slot : m_order)
            ((*changed)[slot] ? moved : kept).push_back(slot);
        if (moved.empty())
            return;
        std::sort(moved.begin(), moved.end(), rowLess);
        order.resize(m_order.size());
        std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), order.begin(), rowLess);
    } else {
        struct Entry
        {
            quint64 value;
            quint32 name;
            quint32 slot;
            bool missing;
        };
        const std::vector<SortKey> keys = sortKeys();
        const std::vector<quint32> &names = nameRanks();
        const bool ascending = m_sortOrder == Qt::AscendingOrder;
        std::vector<Entry> entries(m_rows.size());
        for (quint32 slot = 0; slot < entries.size(); ++slot) {
            // A missing value ties with every other missing one: by name.
            const quint64 value = keys[slot].missing ? 0 : (ascending ? keys[slot].value : ~keys[slot].value);
            entries[slot] = {value, names[slot], slot, keys[slot].missing};
        }
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.missing != b.missing)
                return b.missing;
            if (a.value != b.value)
                return a.value < b.value;
            return a.name < b.name;
        });
        order.resize(entries.size());
        for (std::size_t row = 0; row < entries.size(); ++row)
            order[row] = int(entries[row].slot);
    }
    reorder(std::move(order));
}

// Persistent indexes (the selection, the current row) follow their rows.
void StoredStationModel::reorder(std::vector<int> order)
{
    if (order == m_order)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> rowOfSlot(m_rows.size());
    for (int row = 0; row < int(order.size()); ++row)
        rowOfSlot[order[row]] = row;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &old : from)
        to << index(rowOfSlot[m_order[old.row()]], old.column());
    m_order = std::move(order);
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
    for (const int slot : m_order) {
        const StoredStation &row = m_rows[slot];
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
