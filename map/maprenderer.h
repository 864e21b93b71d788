// Draws the map with a QPainter: the tiles (or the grid of latitudes and
// longitudes where there are none), the tracks, my station's range rings,
// each station's symbol and call, and the attribution. It has no widget, so
// the dock, the tests and the benchmark draw the same frames.
//
// A frame costs what the screen can show, not what the list holds: a
// station off the view costs a comparison, symbols that would fall on a
// spot already drawn are skipped, and calls are drawn only where they do
// not cover one drawn before (the selected station's first). A call's
// image is made only once its place is known to be free, and only while
// the frame has time left: the rest come in the next frames (labelsLater).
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
#include <chrono>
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
    QString note;                               // a line for the bottom left corner, e.g. a settings fault
    // A tile's fault, drawn there only while the view shows tiles of
    // tileFaultZoom: at another level the tiles are other ones.
    QString tileFault;
    int tileFaultZoom = -1;
    bool dark = false;
};

struct FrameCounts
{
    int visible = 0;   // stations within the view
    int symbols = 0;   // drawn
    int labels = 0;
    int labelsLater = 0; // not drawn yet: the frame's time for making labels was spent; draw again
    int crowded = 0;   // symbols that stand for several stations, with their count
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
    // Every station of the spot whose symbol is nearest a screen point
    // within radius pixels, as indexes of MapStations::stations(), the
    // most recently heard first: the stations one symbol stands for where
    // they crowd, as paint() groups them. Empty when no symbol is there.
    static std::vector<int> spotAt(const MapView &view, const MapStations &stations, QPointF screen,
                                   const QString &selected = {}, double radius = 10);

    // The zoom level of the tiles a view is drawn from.
    static int tileZoom(const MapView &view);
    // The grid's spacing in degrees at a view: lines about 100 pixels apart.
    static double gridStepDeg(const MapView &view);
    // A grid line's label: "50°N", "2.5°W", "72.25°W", "0°", with as many
    // decimals as the step needs to tell each line from its neighbours.
    static QString gridLabel(double value, bool latitude, double step);
    // A ring distance that is 1, 2 or 5 times a power of ten, near span / 6.
    static double ringStep(double span);

private:
    using Clock = std::chrono::steady_clock;

    void drawTiles(QPainter &painter, const MapView &view, const TileStore &tiles, QList<TileId> *missing,
                   FrameCounts &counts);
    void drawGrid(QPainter &painter, const MapView &view, bool dark);
    void drawRings(QPainter &painter, const MapView &view, const MapScene &scene);
    // Text in colour over a halo that keeps it apart from what lies below.
    static void drawHaloText(QPainter &painter, QPointF baseline, const QString &text, const QColor &colour,
                             const QColor &halo);
    // Calls are made while the frame that began at frameStart is young.
    void drawStations(QPainter &painter, const MapView &view, const MapScene &scene, Clock::time_point frameStart,
                      FrameCounts &counts);
    void drawCorner(QPainter &painter, const MapView &view, const MapScene &scene);
    const QImage &glyph(std::array<char, 2> symbol, qreal dpr);
    // The count of a crowded spot's stations, as a badge.
    const QImage &badge(int count, qreal dpr);
    struct Label
    {
        QString call; // whose: a station removed leaves its index to another
        QImage image;
        QSizeF size;  // device-independent
    };
    // The label of the station at index, or null when it is not made yet.
    const Label *cachedLabel(int index, const QString &call);
    // Makes the station's label; null when the frame's time for making
    // labels is spent, unless always.
    const Label *makeLabel(int index, const QString &call, bool dark, qreal dpr, bool always);
    // The width of the station's label, measured once; 0 when not measured
    // yet and the frame's time for it is spent.
    double labelWidth(int index, const QString &call, bool always);

    QFont m_labelFont;
    QFont m_smallFont;
    double m_labelHeight = 0;
    QHash<quint32, QImage> m_glyphs;
    QHash<quint32, QImage> m_badges;
    struct Spot
    {
        QPointF at;    // where its symbol is drawn
        int index = 0; // the station drawn
        int count = 0; // the stations it stands for
    };
    std::vector<Spot> m_spots;
    // Calls drawn lately, as images, by station index: 4,096 of about 3 kB
    // at scale 1, 12 kB at scale 2. Several screens full, so that panning
    // back and forth makes none.
    QCache<int, Label> m_labels{4096};
    struct LabelWidth
    {
        QString call;
        double width = 0;
    };
    // Every station's label width, kept (a few MB for 100,000 stations):
    // measuring a call costs a part of what its image does, and at a wide
    // view most calls are measured only to find that they do not fit.
    std::vector<LabelWidth> m_labelWidths;
    bool m_labelsDark = false; // what the cached labels were made for
    qreal m_labelsDpr = 1;
    Clock::time_point m_labelDeadline; // no label is made after it, in this frame
    std::vector<int> m_symbolCells; // per cell: its spot in m_spots, plus one; 0 for none
    std::vector<quint8> m_labelCells;
};

} // namespace korvale::map
