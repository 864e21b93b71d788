// The map itself: draws with MapRenderer and lets the user move it: drag
// or the arrow keys to pan, the wheel or +/- to zoom, a click to pick a
// station.
#pragma once

#include "maprenderer.h"
#include "mapview.h"

#include <QWidget>

namespace korvale::map {

class MapStations;
class TileStore;

class MapWidget : public QWidget
{
    Q_OBJECT

public:
    MapWidget(const MapStations &stations, TileStore &tiles, QWidget *parent = nullptr);

    // Draws these stations from now on: the live traffic's or an opened
    // file's.
    void setStations(const MapStations &stations);

    MapView &view() { return m_view; }
    const MapView &view() const { return m_view; }
    MapScene &scene() { return m_scene; }
    const FrameCounts &lastFrame() const { return m_lastFrame; }

    // Marks a station (by its call or object name) as selected, and brings it
    // into view when it is off the map; an unknown call clears the mark.
    // Sends no signal.
    void selectStation(const QString &call);
    QString selectedStation() const { return m_scene.selected; }
    // Centres on a position at a zoom.
    void centreOn(geo::Position position, double zoom);

    QSize sizeHint() const override { return {420, 320}; }

signals:
    // The user clicked a station: its call (or object name), the call of
    // the station that sent it, as the station list knows it, and whether
    // it is an object or item.
    void stationClicked(const QString &call, const QString &sender, bool object);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Selects the station at index of MapStations::stations() and says so.
    void pick(int index);
    // Lists the stations one symbol stands for, to pick one.
    void listSpot(const std::vector<int> &spot, QPoint globalAt);

    const MapStations *m_stations = nullptr;
    TileStore &m_tiles;
    MapRenderer m_renderer;
    MapView m_view;
    MapScene m_scene;
    FrameCounts m_lastFrame;
    QPointF m_pressAt;
    QPointF m_lastDrag;
    bool m_dragging = false;
};

} // namespace korvale::map
