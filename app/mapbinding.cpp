#include "mapbinding.h"

#include "mapdock.h"
#include "mapsettingsdialog.h"
#include "mapstations.h"
#include "mapwidget.h"
#include "positiontext.h"
#include "programsettings.h"
#include "stationmodel.h"
#include "tileurl.h"
#include "viewgate.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QStandardPaths>
#include <QTableView>

namespace korvale {

MapBinding::MapBinding(QMainWindow &window, ProgramSettings &settings, Reporter &reporter, ViewGate &views,
                       StationIndex &stationIndex, QTableView &stationList, QMenu &viewMenu, QAction *before)
    : QObject(&window), m_settings(settings), m_reporter(reporter), m_list(stationList)
{
    m_stations = new map::MapStations(stationIndex, this);
    views.addLiveView(*m_stations);
    m_dock = new map::MapDock(*m_stations, &window);
    window.addDockWidget(Qt::RightDockWidgetArea, m_dock);
    m_dock->hide();
    QAction *toggle = m_dock->toggleViewAction();
    toggle->setText(QStringLiteral("Map"));
    viewMenu.insertAction(before, toggle);
    auto *mapSettings = new QAction(tr("Map settings..."), this);
    mapSettings->setObjectName(QStringLiteral("ActionMapSettings"));
    viewMenu.insertAction(before, mapSettings);
    connect(mapSettings, &QAction::triggered, this, &MapBinding::openSettings);

    useMyStation();
    connect(&settings, &ProgramSettings::myStationChanged, this, &MapBinding::useMyStation);
    connect(&settings, &ProgramSettings::viewChanged, this, &MapBinding::useMyStation);
    useTiles();
    connect(&settings, &ProgramSettings::mapChanged, this, &MapBinding::useTiles);

    connect(m_dock, &map::MapDock::stationClicked, this,
            [this](const QString &, const QString &sender) { selectInList(sender); });
    followList();
}

MapBinding::~MapBinding() = default;

void MapBinding::showStations(const map::MapStations *file)
{
    m_dock->setStations(file ? *file : *m_stations);
}

// Each model the list shows comes with a selection model of its own.
void MapBinding::followList()
{
    if (QItemSelectionModel *selection = m_list.selectionModel())
        connect(selection, &QItemSelectionModel::currentRowChanged, this, &MapBinding::listCurrentChanged,
                Qt::UniqueConnection);
}

void MapBinding::setDark(bool dark)
{
    m_dock->setDark(dark);
}

void MapBinding::useMyStation()
{
    const QString &text = m_settings.myStation().position;
    m_dock->setMyStation(text.isEmpty() ? std::nullopt : geo::parsePosition(text).position,
                         m_settings.view().imperialUnits);
}

// [MAP] as stored, at start and after each change in the map settings.
void MapBinding::useTiles()
{
    const MapSettings &saved = m_settings.map();
    map::TileSettings tiles;
    tiles.url = saved.tileUrl.value_or(map::DefaultTileUrl.toString());
    tiles.folder = saved.tileFolder;
    tiles.attribution = saved.attribution;
    m_dock->useTiles(tiles, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tiles"));
}

void MapBinding::openSettings()
{
    if (!m_settingsDialog)
        m_settingsDialog = new map::MapSettingsDialog(m_settings, m_reporter, m_dock->parentWidget());
    m_settingsDialog->exec();
}

// The station list has a row per station and port: the first row of the
// call is selected.
void MapBinding::selectInList(const QString &call)
{
    QAbstractItemModel *model = m_list.model();
    if (!model)
        return;
    const QModelIndexList found = model->match(model->index(0, 0), stations::StationModel::CallRole, call, 1,
                                               Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (found.isEmpty())
        return;
    m_selecting = true;
    m_list.selectionModel()->setCurrentIndex(found.first(),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list.scrollTo(found.first());
    m_selecting = false;
}

void MapBinding::listCurrentChanged()
{
    if (m_selecting)
        return;
    const QModelIndex current = m_list.currentIndex();
    if (current.isValid())
        m_dock->map()->selectStation(current.data(stations::StationModel::CallRole).toString());
}

} // namespace korvale
