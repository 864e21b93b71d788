// The Map dock in the main window: the live traffic's stations come
// through the views' gate (an opened file's are its own), its settings
// from ProgramSettings, and its selection follows the station list's (and
// the other way round).
#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;
class QTableView;

namespace korvale {

class ProgramSettings;
class Reporter;
class StationIndex;
class ViewGate;

namespace map {
class MapDock;
class MapSettingsDialog;
class MapStations;
}

class MapBinding : public QObject
{
    Q_OBJECT

public:
    // Adds the dock (hidden at first) to window, and its switch and "Map
    // settings..." to viewMenu before the action before (at the end when
    // null); the map settings' faults go to reporter;
    // stationIndex is the run's, which the map's stations share;
    // stationList is the station list's table, whose rows give their call
    // in StationModel::CallRole.
    MapBinding(QMainWindow &window, ProgramSettings &settings, Reporter &reporter, ViewGate &views,
               StationIndex &stationIndex, QTableView &stationList, QMenu &viewMenu, QAction *before = nullptr);
    ~MapBinding() override;

    map::MapDock *dock() const { return m_dock; }
    // The live traffic's stations.
    map::MapStations &stations() const { return *m_stations; }
    // Shows an opened file's stations, or (nullptr) the live ones again.
    void showStations(const map::MapStations *file);
    // The station list shows another model: its selection is followed anew.
    void followList();
    void setDark(bool dark);

private:
    void useMyStation();
    void useTiles();
    void openSettings();
    // False when the list has no such row.
    bool selectInList(const QString &call, bool object);
    void listCurrentChanged();

    ProgramSettings &m_settings;
    Reporter &m_reporter;
    QTableView &m_list;
    map::MapStations *m_stations = nullptr;
    map::MapDock *m_dock = nullptr;
    map::MapSettingsDialog *m_settingsDialog = nullptr; // made when first asked for
    bool m_selecting = false; // the map is selecting in the list: no echo back
};

} // namespace korvale
