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
    , m_stations(run.stationIndex())
{
    ViewGate &gate = run.views();
    m_docks = new ViewDocks(window, m_stations, run.traffic(), run.messages());
    gate.addLiveView(m_stationSink);
    gate.addView(monitor);
    useMyStation();
    connect(&settings, &ProgramSettings::myStationChanged, this, &WindowViews::useMyStation);

    m_files = new FileOpener(window, gate, reporter);
    connect(m_files, &FileOpener::fileShown, this, &WindowViews::showFile);
    connect(m_files, &FileOpener::liveShown, this, &WindowViews::showLive);

    m_docks->addSwitchesTo(viewMenu);
    // View > Map goes below Stations, the list it follows.
    m_map = new MapBinding(window, settings, reporter, gate, run.stationIndex(), *m_docks->stations()->view(), viewMenu,
                           m_docks->traffic()->toggleViewAction());
    connect(m_docks->stations(), &stations::StationsDock::stationActivated, this, &WindowViews::stationActivated);
    buildStoredStations();
}

// A file opened, or another one: its own views, empty, in the docks.
void WindowViews::showFile()
{
    m_monitor.clearMonitor();
    auto views = std::make_unique<FileViews>(m_run.clock());
    views->stations.setUnits(m_layout.units);
    m_docks->show(views->stations, views->traffic, views->messages);
    m_map->showStations(&views->map);
    m_map->followList();
    m_run.views().setFileViews(views.get());
    m_fileViews = std::move(views); // the one it replaces goes, no longer shown
    useMyStation();
    emit shownChanged(); // an engine's capture names its engine
}

void WindowViews::showLive()
{
    m_docks->show(m_stations, m_run.traffic(), m_run.messages());
    m_map->showStations(nullptr);
    m_map->followList();
    m_run.views().setFileViews(nullptr);
    m_fileViews.reset();
    emit shownChanged();
}

WindowViews::~WindowViews() = default;

stations::StationsDock *WindowViews::stationsDock() const
{
    return m_docks->stations();
}

// Distances and bearings in the station list are from my position; an
// opened file's messages to my calls are marked as the live ones are.
void WindowViews::useMyStation()
{
    const MyStationSettings &me = m_settings.myStation();
    const std::optional<geo::Position> position = geo::parsePosition(me.position).position;
    m_stations.setMyPosition(position);
    if (m_fileViews) {
        m_fileViews->stations.setMyPosition(position);
        m_fileViews->messages.setMyCalls(CallMatcher(me.call, me.patterns));
    }
}

void WindowViews::setBlockLayout(const BlockLayout &layout)
{
    m_layout = layout;
    m_monitor.setBlockLayout(layout);
    m_stations.setUnits(layout.units);
    if (m_fileViews)
        m_fileViews->stations.setUnits(layout.units);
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
        m_map->followList();
        if (!m_settings.setStationsAllTime(allTime))
            m_reporter.error(m_settings.writeFailureText());
    });
}

void WindowViews::showStoredStations()
{
    if (!m_run.stationStore())
        return;
    m_docks->stations()->showAllTime(m_settings.stationStore().allTime);
    m_map->followList();
}

} // namespace korvale
