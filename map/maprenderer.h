// Draws the map with a QPainter: the tiles (or the grid of latitudes and
// longitudes where there are none), the tracks, my station's range rings,
// each station's symbol and call, and the attribution. It has no widget, so
// the dock, the tests and the benchmark draw the same frames.
//
// A frame costs what the screen can show, not what the list holds: a
// station off the view costs a comparison, symbols that would fall on a
// spot already drawn are skipped, and calls are drawn only where they do
// not cover one drawn before (the selected station's first).
#pragma once

#include "geo.h"
#include "mapview.h"

#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QPainter;

namespace korvale::map {

class MapStations;
class TileStore;

struct MapScene
{
    const MapStations *stations = nullptr;
    const TileStore *tiles = nullptr;           // null or without a source: the grid alone
    std::optional<geo::Position> myPosition;    // my station, with its range rings
    bool imperialUnits = false;                 // rings in miles
    QString selected;                           // the selected station's call
    QString note;                               // a line for the bottom left corner, e.g. a tile fault
    bool dark = false;
};

struct FrameCounts
{
    int visible = 0;   // stations within the view
    int symbols = 0;   // drawn
    int labels = 0;
    int labelsLater = 0; // not drawn yet: the frame had made its share of labels; draw again
    int tracks = 0;
    int tiles = 0;
};

class MapRenderer
{
public:
    MapRenderer();

    // Draws a frame. Tiles the store does not have yet are added to
    // *missing (nearest the centre first) when missing is given.
    FrameCounts paint(QPainter &painter, const MapView &view, const MapScene &scene,
                      QList<TileId> *missing = nullptr);

    // The station nearest a screen point within radius pixels, as an index
    // of MapStations::stations(); -1 when none.
    static int stationAt(const MapView &view, const MapStations &stations, QPointF screen, double radius = 10);

    // The grid's spacing in degrees at a view: lines about 100 pixels apart.
    static double gridStepDeg(const MapView &view);
    // A ring distance that is 1, 2 or 5 times a power of ten, near span / 6.
    static double ringStep(double span);

private:
    void drawTiles(QPainter &painter, const MapView &view, const TileStore &tiles, QList<TileId> *missing,
                   FrameCounts &counts);
    void drawGrid(QPainter &painter, const MapView &view, bool dark);
    void drawRings(QPainter &painter, const MapView &view, const MapScene &scene);
    void drawStations(QPainter &painter, const MapView &view, const MapScene &scene, FrameCounts &counts);
    void drawCorner(QPainter &painter, const MapView &view, const MapScene &scene);
    const QImage &glyph(std::array<char, 2> symbol, qreal dpr);
    struct Label
    {
        QImage image;
        QSizeF size; // device-independent
    };
    // The call's label, made now if the frame may still make one; null
    // when it may not.
    const Label *label(const QString &call, bool dark, qreal dpr);

    QFont m_labelFont;
    QFont m_smallFont;
    QHash<quint32, QImage> m_glyphs;
    // Calls drawn lately, as images: 4,096 of about 3 kB.
    QCache<QString, Label> m_labels{4096};
    bool m_labelsDark = false; // what the cached labels were made for
    qreal m_labelsDpr = 1;
    int m_labelsToMake = 0;    // in this frame
    std::vector<quint8> m_symbolCells;
    std::vector<quint8> m_labelCells;
};

} // namespace korvale::map
