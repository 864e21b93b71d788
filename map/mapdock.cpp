#include "mapdock.h"

#include "mapstations.h"
#include "mapwidget.h"
#include "tilestore.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace korvale::map {

bool mayFetchFrom(const QString &host, const QString &platformName)
{
    if (platformName != u"offscreen")
        return true;
    const QHostAddress address(host);
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback());
}

MapDock::MapDock(const MapStations &stations, QWidget *parent)
    : QDockWidget(tr("Map"), parent), m_stations(&stations)
{
    setObjectName(QStringLiteral("MapDock"));
    m_tiles = new TileStore(this);
    m_map = new MapWidget(stations, *m_tiles, this);
    setWidget(m_map);
    connect(m_map, &MapWidget::stationClicked, this, &MapDock::stationClicked);
    connect(&stations, &MapStations::changed, m_map, qOverload<>(&QWidget::update));
    // The store names its first fault only; it came from the tiles the view
    // was asking for, those of its level now.
    connect(m_tiles, &TileStore::failed, this, [this](const QString &text) {
        m_map->scene().tileFault = tr("Tiles: %1").arg(text);
        m_map->scene().tileFaultZoom = MapRenderer::tileZoom(m_map->view());
        m_map->update();
    });
}

void MapDock::setStations(const MapStations &stations)
{
    if (&stations == m_stations)
        return;
    m_stations->disconnect(m_map);
    m_stations = &stations;
    connect(&stations, &MapStations::changed, m_map, qOverload<>(&QWidget::update));
    m_map->setStations(stations);
}

void MapDock::useTiles(const TileSettings &settings, const QString &cacheFolder)
{
    QString error;
    QString note;
    if (!settings.folder.isEmpty()) {
        error = m_tiles->useFolder(settings.folder);
        if (!error.isEmpty())
            note = tr("[MAP] TileFolder: %1; showing the grid").arg(error);
    } else if (!settings.url.isEmpty()) {
        error = m_tiles->useServer(settings.url, cacheFolder);
        if (!error.isEmpty()) {
            note = tr("[MAP] TileUrl: %1; showing the grid").arg(error);
        } else if (!mayFetchFrom(m_tiles->host(), QGuiApplication::platformName())) {
            m_tiles->useNone();
            note = tr("Tiles are not fetched from the internet on the offscreen platform");
        }
    } else {
        m_tiles->useNone();
    }
    if (!settings.attribution.isEmpty() && m_tiles->source() != TileStore::Source::None)
        m_tiles->setAttribution(settings.attribution);
    m_map->scene().note = note;
    m_map->scene().tileFault.clear();
    m_map->update();
}

void MapDock::setMyStation(std::optional<geo::Position> position, bool imperialUnits)
{
    m_map->scene().myPosition = position;
    m_map->scene().imperialUnits = imperialUnits;
    m_map->update();
}

void MapDock::setDark(bool dark)
{
    m_map->scene().dark = dark;
    m_map->update();
}

void MapDock::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
    if (!std::exchange(m_placed, true)) {
        placeFirstView();
        // Once the window has laid the dock out, which it does later.
        QTimer::singleShot(0, this, &MapDock::takeHalfTheWindow);
    }
}

// Docked below another dock, a dock first opens at what the others leave
// over, about 150 pixels: too little for a map. It takes half the window's
// height from the docks above and below it, each giving in proportion;
// later the operator's own size stands. resizeDocks() of this dock alone
// spreads the change over all of them, the map getting only part.
void MapDock::takeHalfTheWindow()
{
    auto *window = qobject_cast<QMainWindow *>(parentWidget());
    if (!window || isFloating() || !isVisible())
        return;
    QList<QDockWidget *> column;
    int othersHeight = 0;
    for (QDockWidget *other : window->findChildren<QDockWidget *>()) {
        if (other == this || !other->isVisible() || other->isFloating()
            || window->dockWidgetArea(other) != window->dockWidgetArea(this) || other->x() != x())
            continue;
        column << other;
        othersHeight += other->height();
    }
    const int target = std::max(sizeHint().height(), window->height() / 2);
    if (column.isEmpty() || height() >= target)
        return;
    const int rest = std::max(0, othersHeight + height() - target);
    QList<int> sizes;
    for (QDockWidget *other : column)
        sizes << other->height() * rest / std::max(1, othersHeight);
    column << this;
    sizes << target;
    window->resizeDocks(column, sizes, Qt::Vertical);
}

// My station at a zoom of a VHF channel's reach (about 100 km across);
// without it, every station in view.
void MapDock::placeFirstView()
{
    if (const auto me = m_map->scene().myPosition) {
        m_map->centreOn(*me, 9);
        return;
    }
    const auto &stations = m_stations->stations();
    if (stations.empty())
        return;
    double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
    for (const MapStation &s : stations) {
        x0 = std::min(x0, s.point.x);
        x1 = std::max(x1, s.point.x);
        y0 = std::min(y0, s.point.y);
        y1 = std::max(y1, s.point.y);
    }
    const QSize size = m_map->size().expandedTo(m_map->sizeHint());
    const double span = std::max({x1 - x0, (y1 - y0) * size.width() / std::max(1, size.height()), 1e-6});
    const double zoom = std::clamp(std::log2(size.width() * 0.8 / (span * TileSize)), 1.0, 12.0);
    m_map->view().center = {(x0 + x1) / 2, (y0 + y1) / 2};
    m_map->view().zoom = zoom;
    m_map->view().clamp();
    m_map->update();
}

} // namespace korvale::map
