// The station list "all time": the stations, objects and items of the
// station database, merged with this run's as the store flushes them, so
// that "last heard" answers across restarts. One row per entry; the
// columns show the last values kept.
//
// A file may hold far more entries than a list can sort at the pace of a
// click, so the list holds one page of them at a time (100,000 unless set),
// the most recently heard first: the first page, then older ones on
// request. A sort orders the page shown.
#pragma once

#include "aprsline.h"
#include "storedstation.h"

#include <QAbstractTableModel>
#include <QHash>

#include <memory>
#include <vector>

namespace korvale::stations {

class StationStore;
struct StoredPage;

class StoredStationModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Station, SentBy, Port, Packets, FirstHeard, LastHeard, HeardVia, Symbol, Position, Speed,
                  Course, Altitude, Comment, Weather, ColumnCount };
    // The call text ("N0CALL-7"; an object's sender) on every column, for
    // turning a row into a filter, as in the list of this run.
    static constexpr int CallRole = Qt::UserRole;
    // The station list's own bound: 100,000 rows sort within 100 ms and
    // take well under 200 MB.
    static constexpr qint64 DefaultPageSize = 100'000;

    explicit StoredStationModel(QObject *parent = nullptr);

    // Takes the store's batches from now on, and its answers to load().
    void follow(StationStore &store);
    // Reads the page shown again (at first the first page); batches
    // flushed meanwhile wait for it.
    void load();
    // Reads the page that starts with the first'th entry, counted from the
    // most recently heard.
    void showPage(qint64 first);
    void showNewer() { showPage(m_first - m_pageSize); }
    void showOlder() { showPage(m_first + m_pageSize); }
    bool isLoading() const { return m_loading; }

    void setPageSize(qint64 size) { m_pageSize = std::max<qint64>(size, 1); }
    qint64 pageSize() const { return m_pageSize; }
    // The page shown: the place of its first entry among all, from 0, how
    // many entries it had when read, and how many the file held then.
    qint64 firstShown() const { return m_first; }
    qint64 pageRows() const { return m_pageRows; }
    qint64 total() const { return m_total; }
    bool hasNewer() const { return m_first > 0; }
    bool hasOlder() const { return m_first + m_pageSize < m_total; }

    // Adds a batch of changes: entries of the page shown are merged; on the
    // first page, new entries are added as well (they are the most recently
    // heard), on another they belong to the first.
    void merge(const std::vector<StoredStation> &batch);
    // Replaces every row with these entries (the first page), then adds the
    // batches that waited for them.
    void replaceAll(std::vector<StoredStation> stations);
    void setUnits(aprs::Units units);

    const StoredStation &station(int row) const { return m_rows[m_order[row]]; }

    // Writes every entry of the page in the shown order as CSV, as the list
    // of this run does; returns the device's error text, empty on success.
    QString writeCsv(class QIODevice &device) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A page was read: firstShown(), pageRows() and total() tell which.
    void pageShown();

private:
    void showRead(StoredPage &page);
    QString text(const StoredStation &row, int column) const;
    QString sortText(const StoredStation &row) const;
    bool textColumn() const;
    bool less(int a, int b) const;
    void makeSortTexts();
    struct SortKey
    {
        quint64 value = 0;
        bool missing = false;
    };
    SortKey keyOf(const StoredStation &row) const;
    std::vector<SortKey> sortKeys() const;
    const std::vector<quint32> &nameRanks() const;
    void sortRows(const std::vector<char> *changed);
    void reorder(std::vector<int> order);

    StationStore *m_store = nullptr;
    // The rows as read and added, never moved; m_order has them in the
    // order shown, so a sort moves numbers, not rows.
    std::vector<StoredStation> m_rows;
    std::vector<int> m_order;
    QHash<QString, int> m_index;            // kind and name to m_rows
    // The sort column's text of each row, folded to one case, for the
    // columns that sort by text: made once per sort, not per comparison.
    std::vector<QString> m_sortTexts;
    // Each row's place in name order; remade when rows come or go.
    mutable std::vector<quint32> m_nameRanks;
    std::vector<std::vector<StoredStation>> m_waiting; // batches flushed while loading
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    aprs::Units m_units = aprs::Units::Metric;
    bool m_loading = false;
    bool m_complete = true; // the page shown was read from the file, not only this run's
    qint64 m_pageSize = DefaultPageSize;
    qint64 m_first = 0;
    qint64 m_requested = 0;
    qint64 m_pageRows = 0;
    qint64 m_total = 0;
};

} // namespace korvale::stations
