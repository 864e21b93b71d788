// The window's views of the run: the monitor, the station list (with its
// "All time" from the station database), the map, the messages and the
// traffic chart. They attach to the run's gate and show live traffic, or
// a log or capture opened with File > Open. An opened file gets views of
// its own, made when it opens and dropped when the window returns to live
// traffic; the live ones hear every live packet all the while, so that
// they show everything heard since the start when the window returns.
#pragma once

#include "fileviews.h"
#include "packetmonitor.h"
#include "stationmodel.h"
#include "stationsink.h"
#include "storedstationmodel.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QMainWindow;
class QMenu;

namespace korvale {

class FileOpener;
class LiveRun;
class MapBinding;
class MonitorView;
class ProgramSettings;
class Reporter;
class ViewDocks;

namespace stations {
class StationsDock;
}

class WindowViews : public QObject
{
    Q_OBJECT

public:
    // The docks' switches go at the end of viewMenu, the map's below the stations'.
    WindowViews(QMainWindow &window, LiveRun &run, ProgramSettings &settings, Reporter &reporter,
                MonitorView &monitor, QMenu &viewMenu);
    ~WindowViews() override;

    // Once the run has started: the station list shows "All time" when
    // that was the last choice.
    void showStoredStations();

    // The monitor's block layout: also the station details' and the units
    // of the list.
    void setBlockLayout(const BlockLayout &layout);
    // The run's engines by name when it watches several, empty with one.
    void setEngineNames(const QStringList &severalNames);
    void setDark(bool dark);

    FileOpener &files() const { return *m_files; }
    stations::StationModel &liveStations() { return m_stations; }
    stations::StationsDock *stationsDock() const;

signals:
    // A station of the list was double-clicked: its call.
    void stationActivated(const QString &call);
    // The views now show a file, or live traffic again.
    void shownChanged();

private:
    void showFile();
    void showLive();
    void useMyStation();
    void buildStoredStations();

    LiveRun &m_run;
    ProgramSettings &m_settings;
    Reporter &m_reporter;
    MonitorView &m_monitor;
    BlockLayout m_layout;
    stations::StationModel m_stations; // on the run's index of stations
    stations::StationSink m_stationSink{m_stations};
    stations::StoredStationModel m_allTime; // "All time", from the station database
    ViewDocks *m_docks = nullptr;
    MapBinding *m_map = nullptr;
    FileOpener *m_files = nullptr;
    std::unique_ptr<FileViews> m_fileViews; // while a file is shown
};

} // namespace korvale
