// The station list "all time": every station, object and item of the
// station database, merged with this run's as the store flushes them, so
// that "last heard" answers across restarts. One row per entry; the
// columns show the last values kept.
#pragma once

#include "aprsline.h"
#include "storedstation.h"

#include <QAbstractTableModel>
#include <QHash>

#include <vector>

namespace korvale::stations {

class StationStore;

class StoredStationModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Station, SentBy, Port, Packets, FirstHeard, LastHeard, HeardVia, Symbol, Position, Speed,
                  Course, Altitude, Comment, Weather, ColumnCount };
    // The call text ("N0CALL-7"; an object's sender) on every column, for
    // turning a row into a filter, as in the list of this run.
    static constexpr int CallRole = Qt::UserRole;

    explicit StoredStationModel(QObject *parent = nullptr);

    // Takes the store's batches from now on, and its answers to load().
    void follow(StationStore &store);
    // Reads every stored entry again; batches flushed meanwhile wait for it.
    void load();
    bool isLoading() const { return m_loading; }

    // Adds a batch of changes: new entries at the end, known ones merged.
    void merge(const std::vector<StoredStation> &batch);
    // Replaces every row with these entries, then adds the batches that
    // waited for them.
    void replaceAll(const std::vector<StoredStation> &stations);
    void setUnits(aprs::Units units);

    const StoredStation &station(int row) const { return m_rows[row]; }

    // Writes every entry in the shown order as CSV, as the list of this
    // run does; returns the device's error text, empty on success.
    QString writeCsv(class QIODevice &device) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QString text(const StoredStation &row, int column) const;
    bool less(const StoredStation &a, const StoredStation &b) const;
    void sortRows();
    void rebuildIndex();
    static QString key(StoredKind kind, const QString &name);

    StationStore *m_store = nullptr;
    std::vector<StoredStation> m_rows;
    QHash<QString, int> m_index; // kind and name to row
    std::vector<std::vector<StoredStation>> m_waiting; // batches flushed while loading
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    aprs::Units m_units = aprs::Units::Metric;
    bool m_loading = false;
};

} // namespace korvale::stations
