// The "Stations" dock: the station list in a sortable table, with its CSV
// export and a note when the list has had to drop stations; below it the
// selected station's details.
#pragma once

#include "packetmonitor.h"

#include <QDockWidget>
#include <QPersistentModelIndex>

#include <vector>

class QAbstractItemModel;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QTableView;
class QTextBrowser;
class QToolButton;

namespace korvale::stations {

class StationModel;
class StationStore;
class StoredStationModel;

class StationsDock : public QDockWidget
{
    Q_OBJECT

public:
    explicit StationsDock(StationModel *model, QWidget *parent = nullptr);

    // Shows model's stations as "This run" from now on: the live traffic's
    // list or an opened file's. The list keeps its sorting.
    void setModel(StationModel *model);
    StationModel *model() const { return m_model; }

    QTableView *view() const { return m_view; }
    // The selected station's details; empty with no selection.
    QTextBrowser *detailsView() const { return m_details; }
    // How the details draw the station's last packets: the monitor's layout.
    void setBlockLayout(const BlockLayout &layout);
    // Selects the first row whose station (or object) is call; false when
    // none is.
    bool selectStation(const QString &call);
    // "Export stations...", for a menu as well as the dock's own button.
    QAction *exportAction() const { return m_exportAction; }

    // Writes the list as CSV to fileName, replacing it only once all is
    // written. Returns the error text, empty on success.
    QString exportTo(const QString &fileName) const;

    // Offers "All time" beside "This run": the stations of the station
    // database, read from store when first shown.
    void setAllTime(StoredStationModel *allTime, StationStore *store);
    // Shows every stored station (true) or this run's (false).
    void showAllTime(bool allTime);
    bool showsAllTime() const { return m_showsAllTime; }

protected:
    void showEvent(QShowEvent *event) override;

signals:
    // A row was double-clicked: its call text, "N0CALL-7" or "N0CALL".
    void stationActivated(const QString &call);
    // The operator chose "This run" (false) or "All time" (true).
    void allTimeChosen(bool allTime);

private:
    void watchModel();
    void askAndExport();
    void updateNote();
    void fitColumns();
    void fitNewContent();
    bool showsContent(int column) const;
    void followRowMoves(const QAbstractItemModel *model);
    void keepSelectedInPlace(const QAbstractItemModel *model);
    void rememberSelectedPlace(const QAbstractItemModel *model);
    void showDetails();
    void followSelection();
    int selectedRow() const;
    int rowOfCall(const QString &call) const;

    StationModel *m_model = nullptr;
    QTableView *m_view = nullptr;
    QLabel *m_note = nullptr;
    QHBoxLayout *m_buttonRow = nullptr; // the list's choice, then the export button
    QAction *m_exportAction = nullptr;
    QSplitter *m_splitter = nullptr;
    QTextBrowser *m_details = nullptr;
    BlockLayout m_layout{true, true, true};
    bool m_fittedToRows = false; // the columns have been sized to rows, not only to their titles
    // This run's columns: sized to a value they showed (not only to their
    // title), and sized by the operator, which no fitting undoes.
    std::vector<bool> m_fittedToValue;
    std::vector<bool> m_sizedByHand;
    bool m_fitting = false;      // the dock is sizing columns, not the operator
    // The selected row while rows move, and where it was on screen.
    QPersistentModelIndex m_placed;
    int m_placedTop = 0;
    StoredStationModel *m_allTime = nullptr;
    StationStore *m_store = nullptr;
    QComboBox *m_shown = nullptr;  // "This run" or "All time"
    QToolButton *m_newer = nullptr; // "All time" pages
    QToolButton *m_older = nullptr;
    bool m_showsAllTime = false;
    bool m_allTimeFitted = false; // "All time" columns sized to rows
    bool m_allTimeLoaded = false; // the file has been asked for
};

} // namespace korvale::stations
