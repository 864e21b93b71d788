#include "windowviews.h"

#include "fileopener.h"
#include "liverun.h"
#include "mapbinding.h"
#include "messagelog.h"
#include "monitorview.h"
#include "positiontext.h"
#include "programsettings.h"
#include "reporter.h"
#include "stationsdock.h"
#include "stationstore.h"
#include "trafficcounter.h"
#include "trafficdock.h"
#include "viewdocks.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>

namespace korvale {

WindowViews::WindowViews(QMainWindow &window, LiveRun &run, ProgramSettings &settings, Reporter &reporter,
                         MonitorView &monitor, QMenu &viewMenu)
    : QObject(&window)
    , m_run(run)
    , m_settings(settings)
    , m_reporter(reporter)
    , m_monitor(monitor)
{
    ViewGate &gate = run.views();
    m_docks = new ViewDocks(window, m_stations, run.traffic(), run.messages());
    gate.addView(m_stationSink);
    gate.addView(monitor);
    useMyPosition();
    connect(&settings, &ProgramSettings::myStationChanged, this, &WindowViews::useMyPosition);

    m_files = new FileOpener(window, gate, reporter);
    connect(m_files, &FileOpener::fileShown, this, [this] {
        m_monitor.clearMonitor();
        m_stations.clear();
        m_run.messages().clear();
        m_map->clear();
        m_run.traffic().setFollowsClock(false);
        m_run.traffic().clear();
        emit shownChanged(); // an engine's capture names its engine
    });
    connect(m_files, &FileOpener::liveShown, this, [this] {
        m_stations.clear();
        m_run.messages().clear();
        m_map->clear();
        m_run.traffic().clear();
        m_run.traffic().setFollowsClock(true);
        emit shownChanged();
    });

    m_docks->addSwitchesTo(viewMenu);
    // View > Map goes below Stations, the list it follows.
    m_map = new MapBinding(window, settings, gate, *m_docks->stations()->view(), viewMenu,
                           m_docks->traffic()->toggleViewAction());
    connect(m_docks->stations(), &stations::StationsDock::stationActivated, this, &WindowViews::stationActivated);
    buildStoredStations();
}

WindowViews::~WindowViews() = default;

stations::StationsDock *WindowViews::stationsDock() const
{
    return m_docks->stations();
}

// Distances and bearings in the station list are from my position.
void WindowViews::useMyPosition()
{
    m_stations.setMyPosition(geo::parsePosition(m_settings.myStation().position).position);
}

void WindowViews::setBlockLayout(const BlockLayout &layout)
{
    m_monitor.setBlockLayout(layout);
    m_stations.setUnits(layout.units);
    m_docks->stations()->setBlockLayout(layout);
}

void WindowViews::setEngineNames(const QStringList &severalNames)
{
    m_stations.setEngineNames(severalNames);
    m_docks->traffic()->setEngineNames(severalNames);
}

void WindowViews::setDark(bool dark)
{
    m_map->setDark(dark);
}

// The station database's stations, every live packet among them (also
// while a file is shown): the Stations dock shows them as "All time".
void WindowViews::buildStoredStations()
{
    stations::StationStore *store = m_run.stationStore();
    if (!store)
        return;
    m_allTime.follow(*store);
    const auto useUnits = [this] {
        m_allTime.setUnits(m_settings.view().imperialUnits ? aprs::Units::Imperial : aprs::Units::Metric);
    };
    useUnits();
    connect(&m_settings, &ProgramSettings::viewChanged, this, useUnits);
    stations::StationsDock *dock = m_docks->stations();
    dock->setAllTime(&m_allTime, store);
    connect(dock, &stations::StationsDock::allTimeChosen, this, [this](bool allTime) {
        if (!m_settings.setStationsAllTime(allTime))
            m_reporter.error(m_settings.writeFailureText());
    });
}

void WindowViews::showStoredStations()
{
    if (m_run.stationStore())
        m_docks->stations()->showAllTime(m_settings.stationStore().allTime);
}

} // namespace korvale
