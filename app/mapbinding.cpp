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
            [this](const QString &call, const QString &sender, bool object) {
                // An object's or item's row is its own; the sender's says
                // nothing of where the object is.
                if (!object || !selectInList(call, true))
                    selectInList(object ? sender : call, false);
            });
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
// call is selected, a station's or an object's and item's as asked.
bool MapBinding::selectInList(const QString &call, bool object)
{
    QAbstractItemModel *model = m_list.model();
    if (!model)
        return false;
    for (int row = 0, rows = model->rowCount(); row < rows; ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(stations::StationModel::CallRole).toString() != call
            || (index.data(stations::StationModel::KindRole).toString() != u"station") != object)
            continue;
        m_selecting = true;
        m_list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list.scrollTo(index);
        m_selecting = false;
        return true;
    }
    return false;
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
