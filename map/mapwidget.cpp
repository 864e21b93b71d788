#include "mapwidget.h"

#include "mapstations.h"
#include "tilestore.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace korvale::map {

namespace {

// A press that moves less than this is a click, not a drag.
constexpr double ClickSlop = 4;
// One wheel notch zooms by half a level; a key by a whole one.
constexpr double WheelStep = 0.5;

} // namespace

MapWidget::MapWidget(const MapStations &stations, TileStore &tiles, QWidget *parent)
    : QWidget(parent), m_stations(&stations), m_tiles(tiles)
{
    setObjectName(QStringLiteral("MapView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
    m_scene.stations = &stations;
    m_scene.tiles = &tiles;
    connect(&tiles, &TileStore::tilesArrived, this, qOverload<>(&QWidget::update));
}

void MapWidget::setStations(const MapStations &stations)
{
    m_stations = &stations;
    m_scene.stations = &stations;
    m_scene.selected.clear();
    update();
}

void MapWidget::selectStation(const QString &call)
{
    const int index = m_stations->indexOf(call);
    m_scene.selected = index >= 0 ? call : QString();
    if (index >= 0) {
        m_view.size = size();
        const QPointF at = m_view.toScreen(m_stations->stations()[size_t(index)].point);
        if (!rect().contains(at.toPoint()))
            m_view.center = m_stations->stations()[size_t(index)].point;
    }
    update();
}

void MapWidget::centreOn(geo::Position position, double zoom)
{
    m_view.center = project(position);
    m_view.zoom = zoom;
    m_view.clamp();
    update();
}

void MapWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_view.size = size();
    QList<TileId> missing;
    m_lastFrame = m_renderer.paint(painter, m_view, m_scene, &missing);
    painter.end();
    if (m_lastFrame.labelsLater > 0)
        update();
    // Asked after the frame: a folder answers at once and asks for another.
    if (!missing.isEmpty() || m_tiles.source() == TileStore::Source::Server)
        m_tiles.request(missing);
}

void MapWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressAt = m_lastDrag = event->position();
    m_dragging = false;
}

void MapWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF at = event->position();
    if (!m_dragging && (at - m_pressAt).manhattanLength() < ClickSlop)
        return;
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
    m_view.pan(at - m_lastDrag);
    m_lastDrag = at;
    update();
}

void MapWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    unsetCursor();
    if (std::exchange(m_dragging, false))
        return;
    m_view.size = size();
    const std::vector<int> spot = MapRenderer::spotAt(m_view, *m_stations, event->position(), m_scene.selected);
    if (spot.size() == 1)
        pick(spot.front());
    else if (!spot.empty())
        listSpot(spot, event->globalPosition().toPoint());
}

void MapWidget::pick(int index)
{
    const MapStation &station = m_stations->stations()[size_t(index)];
    m_scene.selected = station.call;
    update();
    emit stationClicked(station.call, station.sender, station.object);
}

// One symbol stands for them all: a menu names each, objects and items
// with their sender. A spot of thousands lists the newest only; zooming in
// tells the rest apart.
void MapWidget::listSpot(const std::vector<int> &spot, QPoint globalAt)
{
    constexpr int MaxListed = 25;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto &stations = m_stations->stations();
    for (size_t i = 0; i < spot.size() && i < MaxListed; ++i) {
        const MapStation &station = stations[size_t(spot[i])];
        QString text = station.object ? tr("%1 (%2)").arg(station.call, station.sender) : station.call;
        // A name from the air is text, never a mnemonic.
        text.replace(u'&', QStringLiteral("&&"));
        // Kept by name: the list may change while the menu is open.
        const QString call = station.call;
        const bool object = station.object;
        connect(menu->addAction(text), &QAction::triggered, this, [this, call, object] {
            for (size_t k = 0; k < m_stations->stations().size(); ++k) {
                const MapStation &s = m_stations->stations()[k];
                if (s.call == call && s.object == object)
                    return pick(int(k));
            }
        });
    }
    if (spot.size() > MaxListed) {
        menu->addSeparator();
        menu->addAction(tr("%n more here: zoom in to tell them apart", nullptr, int(spot.size() - MaxListed)))
            ->setEnabled(false);
    }
    menu->popup(globalAt);
}

void MapWidget::wheelEvent(QWheelEvent *event)
{
    m_view.size = size();
    m_view.zoomAt(event->position(), event->angleDelta().y() / 120.0 * WheelStep);
    update();
}

void MapWidget::keyPressEvent(QKeyEvent *event)
{
    m_view.size = size();
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double dx = width() / 4.0;
    const double dy = height() / 4.0;
    switch (event->key()) {
    case Qt::Key_Left: m_view.pan({dx, 0}); break;
    case Qt::Key_Right: m_view.pan({-dx, 0}); break;
    case Qt::Key_Up: m_view.pan({0, dy}); break;
    case Qt::Key_Down: m_view.pan({0, -dy}); break;
    case Qt::Key_Plus: case Qt::Key_Equal: m_view.zoomAt(centre, 1); break;
    case Qt::Key_Minus: m_view.zoomAt(centre, -1); break;
    default: return QWidget::keyPressEvent(event);
    }
    update();
}

} // namespace korvale::map
