#include "maprenderer.h"

#include "mapstations.h"
#include "tilestore.h"
#include "units.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvale::map {

namespace {

constexpr double GlyphSize = 15;     // a symbol's disc, in pixels
constexpr int SymbolCell = 12;       // one symbol per cell this size: denser spots show one
constexpr int LabelCell = 8;         // calls are placed on a grid of this size
// Making a call's image costs a text layout (30 to 40 us). Calls are made
// while the frame is younger than LabelsUntil, and for MinLabelTime at
// least: what is left of the frame still fits in the 16 ms of 60 Hz, and a
// slow or busy machine gets its calls too, a few frames later.
constexpr std::chrono::milliseconds LabelsUntil{9};
constexpr std::chrono::milliseconds MinLabelTime{1};
constexpr double LabelPad = 4;       // pixels of background beside the text
constexpr double MinTrackStep = 3;   // pixels between the points a track is drawn through
constexpr double EquatorKm = 2 * 3.14159265358979323846 * geo::EarthRadiusKm;

QColor symbolColor(std::array<char, 2> symbol)
{
    switch (symbol[1]) {
    case '>': case 'k': case 'u': case 'v': case 'j': case '<': case 'b': case 'U': case 'R':
        return QColor(0x2b, 0x6c, 0xb0); // vehicles
    case '-': case 'y':
        return QColor(0x2f, 0x85, 0x5a); // houses
    case '#': case '&': case 'r':
        return QColor(0x6b, 0x46, 0xc1); // digipeaters, gateways, repeaters
    case '_': case 'W': case '@':
        return QColor(0x08, 0x7e, 0x96); // weather
    case '^': case '\'': case 'O': case 'X':
        return QColor(0xc5, 0x30, 0x30); // aircraft, balloons
    case '[': case 'e':
        return QColor(0xc0, 0x56, 0x21); // people
    case 's': case 'Y': case 'C':
        return QColor(0x1a, 0x36, 0x5d); // boats
    default:
        return symbol[0] ? QColor(0x55, 0x5f, 0x6d) : QColor(0x80, 0x80, 0x80);
    }
}

// Symbols are placed on a grid of SymbolCell cells over the view and
// GlyphSize beyond each edge, where a symbol's centre may lie.
struct SymbolGrid
{
    int cols = 0;
    int rows = 0;
    explicit SymbolGrid(QSizeF size)
        : cols(int(size.width() + 2 * GlyphSize) / SymbolCell + 2), rows(int(size.height() + 2 * GlyphSize) / SymbolCell + 2)
    {
    }
    int cellOf(QPointF at) const
    {
        return int((at.y() + GlyphSize) / SymbolCell) * cols + int((at.x() + GlyphSize) / SymbolCell);
    }
};

// The symbol's disc and its white rim, as drawn.
QRectF symbolBox(QPointF at)
{
    return {std::round(at.x() - GlyphSize / 2 - 1), std::round(at.y() - GlyphSize / 2 - 1), GlyphSize + 2,
            GlyphSize + 2};
}

// A crowded spot's count, above the symbol's left half, clear of the call
// on its right.
constexpr double BadgeHeight = 11;
QRectF badgeBox(QPointF at, QSizeF size)
{
    return {std::round(at.x() - GlyphSize / 2 - size.width() / 2), std::round(at.y() - GlyphSize / 2 - BadgeHeight / 2 - 1),
            size.width(), size.height()};
}

} // namespace

MapRenderer::MapRenderer()
{
    m_labelFont.setPixelSize(11);
    m_smallFont.setPixelSize(10);
    m_labelHeight = std::ceil(QFontMetricsF(m_labelFont).height());
}

int MapRenderer::tileZoom(const MapView &view)
{
    return std::clamp(int(std::lround(view.zoom)), MinZoom, MaxZoom);
}

double MapRenderer::gridStepDeg(const MapView &view)
{
    static constexpr std::array Steps{30.0, 20.0, 10.0, 5.0, 2.0, 1.0, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001};
    const double pxPerDeg = view.scale() / 360.0;
    double chosen = Steps.front();
    for (double step : Steps) {
        if (step * pxPerDeg < 90)
            break;
        chosen = step;
    }
    return chosen;
}

QString MapRenderer::gridLabel(double value, bool latitude, double step)
{
    // The fewest decimals that write the step whole: 0.25 needs two, or
    // 72.25 and 72.5 would both read "72.3".
    int decimals = 0;
    while (decimals < 4) {
        const double scaled = step * std::pow(10.0, decimals);
        if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled)
            break;
        ++decimals;
    }
    const double magnitude = std::abs(value);
    QString text = QString::number(magnitude, 'f', decimals) + QChar(0x00B0);
    if (magnitude > step / 1000)
        text += latitude ? (value > 0 ? u'N' : u'S') : (value > 0 ? u'E' : u'W');
    return text;
}

double MapRenderer::ringStep(double span)
{
    const double target = std::max(span / 6, 1e-3);
    const double power = std::pow(10.0, std::floor(std::log10(target)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= target * 0.7)
            return m * power;
    }
    return 10 * power;
}

FrameCounts MapRenderer::paint(QPainter &painter, const MapView &view, const MapScene &scene, QList<TileId> *missing)
{
    FrameCounts counts;
    const Clock::time_point frameStart = Clock::now();
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), view.size), scene.dark ? QColor(0x1b, 0x20, 0x26) : QColor(0xe9, 0xee, 0xf2));
    drawGrid(painter, view, scene.dark);
    if (scene.tiles && scene.tiles->source() != TileStore::Source::None)
        drawTiles(painter, view, *scene.tiles, missing, counts);
    drawRings(painter, view, scene);
    if (scene.stations)
        drawStations(painter, view, scene, frameStart, counts);
    drawCorner(painter, view, scene);
    painter.restore();
    return counts;
}

void MapRenderer::drawTiles(QPainter &painter, const MapView &view, const TileStore &tiles, QList<TileId> *missing,
                            FrameCounts &counts)
{
    const int z = tileZoom(view);
    const int n = 1 << z;
    const QRectF world = view.worldRect();
    const int x0 = std::max(0, int(std::floor(world.left() * n)));
    const int x1 = std::min(n - 1, int(std::floor(world.right() * n)));
    const int y0 = std::max(0, int(std::floor(world.top() * n)));
    const int y1 = std::min(n - 1, int(std::floor(world.bottom() * n)));
    const double side = view.scale() / n;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(side - TileSize) > 0.5);
    QList<std::pair<double, TileId>> wanted;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const QPointF topLeft = view.toScreen({double(x) / n, double(y) / n});
            // Whole pixels on both edges, so that neighbours meet without a seam.
            const QRectF target(QPointF(std::floor(topLeft.x()), std::floor(topLeft.y())),
                                QPointF(std::floor(topLeft.x() + side), std::floor(topLeft.y() + side)));
            const QImage image = tiles.tile({z, x, y});
            if (!image.isNull()) {
                painter.drawImage(target, image);
                ++counts.tiles;
            } else if (missing) {
                const QPointF d = target.center() - QPointF(view.size.width() / 2, view.size.height() / 2);
                wanted.append({d.x() * d.x() + d.y() * d.y(), TileId{z, x, y}});
            }
        }
    }
    std::sort(wanted.begin(), wanted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &w : wanted)
        missing->append(w.second);
}

void MapRenderer::drawGrid(QPainter &painter, const MapView &view, bool dark)
{
    const double step = gridStepDeg(view);
    const QRectF world = view.worldRect();
    const geo::Position topLeft = unproject({world.left(), std::max(0.0, world.top())});
    const geo::Position bottomRight = unproject({world.right(), std::min(1.0, world.bottom())});
    const QColor line = dark ? QColor(0x3e, 0x4a, 0x57) : QColor(0xb4, 0xc0, 0xcc);
    const QColor text = dark ? QColor(0x9a, 0xa8, 0xb6) : QColor(0x4a, 0x58, 0x66);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(m_smallFont);
    const double w = view.size.width();
    const double h = view.size.height();
    const double top = std::max(0.0, view.toScreen({0, 0}).y());
    const double bottom = std::min(h, view.toScreen({0, 1}).y());
    const double left = std::max(0.0, view.toScreen({0, 0}).x());
    const double right = std::min(w, view.toScreen({1, 0}).x());

    // Lines at whole multiples of the step, so that no sum of steps drifts
    // off the degree its label names.
    const double lonFirst = std::ceil(std::max(-180.0, topLeft.longitude) / step - 1e-9);
    const double lonLast = std::floor(std::min(180.0, bottomRight.longitude) / step + 1e-9);
    for (double k = lonFirst; k <= lonLast; ++k) {
        const double lon = k * step;
        const double x = std::round(view.toScreen(project({0, lon})).x()) + 0.5;
        painter.setPen(line);
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
        painter.setPen(text);
        painter.drawText(QPointF(x + 3, top + 12), gridLabel(lon, false, step));
    }
    const double latFirst = std::ceil(std::max(-MaxLatitude, bottomRight.latitude) / step - 1e-9);
    const double latLast = std::floor(std::min(MaxLatitude, topLeft.latitude) / step + 1e-9);
    for (double k = latFirst; k <= latLast; ++k) {
        const double lat = k * step;
        const double y = std::round(view.toScreen(project({lat, 0})).y()) + 0.5;
        painter.setPen(line);
        painter.drawLine(QPointF(left, y), QPointF(right, y));
        painter.setPen(text);
        painter.drawText(QPointF(left + 3, y - 3), gridLabel(lat, true, step));
    }
}

void MapRenderer::drawHaloText(QPainter &painter, QPointF baseline, const QString &text, const QColor &colour,
                               const QColor &halo)
{
    QPainterPath path;
    path.addText(baseline, painter.font(), text);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.strokePath(path, QPen(halo, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(path, colour);
}

void MapRenderer::drawRings(QPainter &painter, const MapView &view, const MapScene &scene)
{
    if (!scene.myPosition)
        return;
    const geo::Position me = *scene.myPosition;
    const QPointF centre = view.toScreen(project(me));
    // The view's smaller side on the ground at my latitude, in the units
    // shown: three rings then reach about to the edge.
    const double unit = scene.imperialUnits ? units::MilesToKm : 1.0;
    const double side = std::min(view.size.width(), view.size.height());
    const double spanKm = side / view.scale() * EquatorKm * std::cos(me.latitude * 3.14159265358979 / 180);
    const double step = ringStep(spanKm / unit);
    // Tiles are light whatever the theme (OpenStreetMap's land is #f2efe9):
    // over them the dark orange keeps about 4:1 where the dark theme's light
    // one had 1.7:1. The light orange is for the dark grid alone.
    const bool overTiles = scene.tiles && scene.tiles->source() != TileStore::Source::None;
    const bool lightRing = scene.dark && !overTiles;
    const QColor ring = lightRing ? QColor(0xf6, 0xad, 0x55) : QColor(0xc0, 0x56, 0x21);
    // Labels cross roads, water and names on the tiles: a halo of the
    // opposite lightness keeps them readable on any of them.
    const QColor halo = lightRing ? QColor(0x1b, 0x20, 0x26) : QColor(0xff, 0xff, 0xff);
    // A dashed line 1.2 pixels wide, drawn with a cosmetic pen of whole
    // device pixels: Qt strokes a wider pen's dashes one by one, 3 ms at
    // scale 1 and 6 to 9 at scale 2 for three rings across the view, where
    // a cosmetic pen takes its fast line drawing (0.3 and 0.7 ms). One
    // device pixel is smoothed; two and more are not, as smoothing them
    // leaves the fast path. Dashes of 6 and gaps of 1.2 device-independent
    // pixels, as the square caps of a dashed 1.2 pixel pen drew them.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double width = std::max(1.0, std::round(1.2 * dpr));
    QPen pen(ring, width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({6 * dpr / width, 1.2 * dpr / width});
    painter.setRenderHint(QPainter::Antialiasing, width == 1);
    painter.setFont(m_smallFont);
    for (int i = 1; i <= 3; ++i) {
        const double km = i * step * unit;
        QPolygonF polygon;
        constexpr int Points = 96;
        for (int k = 0; k <= Points; ++k)
            polygon << view.toScreen(project(destination(me, 360.0 * k / Points, km)));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(polygon);
        const QString label = QString::number(i * step) + (scene.imperialUnits ? QStringLiteral(" mi") : QStringLiteral(" km"));
        drawHaloText(painter, polygon.first() + QPointF(3, -3), label, ring, halo);
        painter.setRenderHint(QPainter::Antialiasing, width == 1);
    }
    // My station: a house mark with a cross.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(lightRing ? Qt::white : Qt::black, 1.5));
    painter.setBrush(ring);
    painter.drawEllipse(centre, 6, 6);
    painter.drawLine(centre - QPointF(10, 0), centre + QPointF(10, 0));
    painter.drawLine(centre - QPointF(0, 10), centre + QPointF(0, 10));
}

const QImage &MapRenderer::glyph(std::array<char, 2> symbol, qreal dpr)
{
    const quint32 key = quint32(quint8(symbol[0])) << 24 | quint32(quint8(symbol[1])) << 16 | quint32(dpr * 100);
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end())
        return *it;
    const int px = int(std::ceil((GlyphSize + 2) * dpr));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(symbolColor(symbol));
    const QRectF box(1, 1, GlyphSize, GlyphSize);
    const bool alternate = symbol[0] != 0 && symbol[0] != '/';
    if (alternate)
        p.drawRoundedRect(box, 3, 3);
    else
        p.drawEllipse(box);
    // The code's character, or an overlay's on the alternate table.
    const char shown = alternate && symbol[0] != '\\' ? symbol[0] : symbol[1];
    if (shown > ' ' && shown < 0x7f) {
        QFont font;
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, QString(QChar(shown)));
    }
    p.end();
    return *m_glyphs.insert(key, image);
}

const QImage &MapRenderer::badge(int count, qreal dpr)
{
    const int shown = std::min(count, 100);
    const quint32 key = quint32(shown) << 16 | quint32(dpr * 100);
    auto it = m_badges.find(key);
    if (it != m_badges.end())
        return *it;
    const QString text = shown >= 100 ? QStringLiteral("99+") : QString::number(shown);
    QFont font = m_smallFont;
    font.setPixelSize(9);
    font.setBold(true);
    const QSizeF size(std::max(BadgeHeight, std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 5), BadgeHeight);
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(0xc5, 0x30, 0x30));
    p.drawRoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), BadgeHeight / 2 - 0.5, BadgeHeight / 2 - 0.5);
    p.setFont(font);
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, text);
    p.end();
    return *m_badges.insert(key, image);
}

const MapRenderer::Label *MapRenderer::cachedLabel(int index, const QString &call)
{
    const Label *found = m_labels.object(index);
    return found && found->call == call ? found : nullptr;
}

const MapRenderer::Label *MapRenderer::makeLabel(int index, const QString &call, bool dark, qreal dpr, bool always)
{
    if (!always && Clock::now() >= m_labelDeadline)
        return nullptr;
    const QSizeF size(labelWidth(index, call, true), m_labelHeight);
    auto *made = new Label{call, QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied), size};
    made->image.setDevicePixelRatio(dpr);
    made->image.fill(dark ? QColor(0x1b, 0x20, 0x26, 200) : QColor(0xff, 0xff, 0xff, 210));
    QPainter p(&made->image);
    p.setFont(m_labelFont);
    p.setPen(dark ? QColor(0xe6, 0xea, 0xee) : QColor(0x1a, 0x20, 0x2c));
    p.drawText(QRectF(QPointF(LabelPad / 2, 0), size), Qt::AlignLeft | Qt::AlignVCenter, call);
    p.end();
    m_labels.insert(index, made);
    return made;
}

double MapRenderer::labelWidth(int index, const QString &call, bool always)
{
    if (size_t(index) >= m_labelWidths.size())
        m_labelWidths.resize(size_t(index) + 1);
    LabelWidth &known = m_labelWidths[size_t(index)];
    if (known.width > 0 && known.call == call)
        return known.width;
    if (!always && Clock::now() >= m_labelDeadline)
        return 0;
    known = {call, std::ceil(QFontMetricsF(m_labelFont).horizontalAdvance(call)) + LabelPad};
    return known.width;
}

void MapRenderer::drawStations(QPainter &painter, const MapView &view, const MapScene &scene,
                               Clock::time_point frameStart, FrameCounts &counts)
{
    const std::vector<MapStation> &stations = scene.stations->stations();
    const double w = view.size.width();
    const double h = view.size.height();
    const QRectF bounds(-GlyphSize, -GlyphSize, w + 2 * GlyphSize, h + 2 * GlyphSize);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (scene.dark != m_labelsDark || dpr != m_labelsDpr) {
        m_labels.clear();
        m_labelsDark = scene.dark;
        m_labelsDpr = dpr;
    }
    // MapView::toScreen works the scale out (an exp2) at each call, for
    // 40,000 points a frame here: once is enough.
    const double scale = view.scale();
    const QPointF origin(w / 2 - view.center.x * scale, h / 2 - view.center.y * scale);
    const auto toScreen = [&](WorldPoint p) { return QPointF(p.x * scale + origin.x(), p.y * scale + origin.y()); };

    // Tracks first, under every symbol. A track is drawn through points at
    // least MinTrackStep pixels apart: zoomed out, a track of an hour is a
    // few pixels long, and stroking its every point cost 0.3 ms a track.
    // A one-pixel pen takes Qt's fast line drawing; a wider one the path
    // stroker, four times as slow a segment.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen trackPen(scene.dark ? QColor(0x63, 0xb3, 0xed) : QColor(0x2b, 0x6c, 0xb0), 1);
    trackPen.setCosmetic(true);
    painter.setPen(trackPen);
    painter.setBrush(Qt::NoBrush);
    const QRectF worldView = view.worldRect();
    QPolygonF line;
    for (const MapStation &station : stations) {
        if (station.track.size() < 2)
            continue;
        bool any = false;
        for (const TrackPoint &p : station.track)
            any = any || worldView.contains(p.point.x, p.point.y);
        if (!any)
            continue;
        line.clear();
        for (const TrackPoint &p : station.track) {
            const QPointF at = toScreen(p.point);
            if (line.isEmpty() || std::abs(at.x() - line.last().x()) + std::abs(at.y() - line.last().y()) >= MinTrackStep)
                line << at;
        }
        const QPointF last = toScreen(station.track.back().point);
        if (line.size() > 1)
            line.last() = last;
        if (line.size() < 2)
            continue; // shorter than MinTrackStep: under the symbol
        painter.drawPolyline(line);
        ++counts.tracks;
    }

    const SymbolGrid grid(view.size);
    m_symbolCells.assign(size_t(grid.cols) * size_t(grid.rows), 0);
    m_spots.clear();
    const int labelCols = int(w) / LabelCell + 1;
    const int labelRows = int(h) / LabelCell + 1;
    m_labelCells.assign(size_t(labelCols) * size_t(labelRows), 0);

    painter.setRenderHint(QPainter::Antialiasing, false);

    // A call is placed right of its symbol where its box covers no call
    // drawn before. Calls are drawn from images made once: laying the
    // text out again each frame cost half of a busy frame. An image is made
    // only for a box found free, first at its narrowest (the padding
    // alone), then at its width: at continent zoom nine calls in ten do
    // not fit, and making theirs filled the cache with images never drawn.
    const auto boxAt = [&](QPointF at, QSizeF size) {
        return QRectF(std::round(at.x() + GlyphSize / 2 + 1), std::round(at.y() - size.height() / 2), size.width(),
                      size.height());
    };
    const auto cellsOf = [&](const QRectF &box) {
        return QRect(QPoint(std::max(0, int(box.left()) / LabelCell), std::max(0, int(box.top()) / LabelCell)),
                     QPoint(std::min(labelCols - 1, int(box.right()) / LabelCell),
                            std::min(labelRows - 1, int(box.bottom()) / LabelCell)));
    };
    const auto taken = [&](const QRect &cells) {
        for (int y = cells.top(); y <= cells.bottom(); ++y)
            for (int x = cells.left(); x <= cells.right(); ++x)
                if (m_labelCells[size_t(y) * labelCols + x])
                    return true;
        return false;
    };
    // A call covers no symbol but its own, nor a count: the symbols near the
    // box are those of the grid's cells around it.
    const int selected = scene.selected.isEmpty() ? -1 : scene.stations->indexOf(scene.selected);
    QRectF selectedBox;
    const auto coversSymbol = [&](int index, const QRectF &box) {
        if (selected >= 0 && index != selected && box.intersects(selectedBox))
            return true;
        const int x0 = std::max(0, int((box.left() + GlyphSize / 2) / SymbolCell));
        const int x1 = std::min(grid.cols - 1, int((box.right() + 2 * GlyphSize) / SymbolCell));
        const int y0 = std::max(0, int((box.top() + GlyphSize / 2) / SymbolCell));
        const int y1 = std::min(grid.rows - 1, int((box.bottom() + 2 * GlyphSize) / SymbolCell));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const int spot = m_symbolCells[size_t(y) * grid.cols + x];
                if (spot == 0)
                    continue;
                const Spot &s = m_spots[size_t(spot - 1)];
                if (s.index != index && box.intersects(symbolBox(s.at)))
                    return true;
                if (s.count > 1 && box.intersects(badgeBox(s.at, badge(s.count, dpr).deviceIndependentSize())))
                    return true;
            }
        }
        return false;
    };
    const auto blocked = [&](int index, const QRectF &box) {
        return taken(cellsOf(box)) || coversSymbol(index, box);
    };
    const auto placeLabel = [&](int index, QPointF at, bool force) {
        const QString &call = stations[size_t(index)].call;
        const Label *made = cachedLabel(index, call);
        if (!made) {
            if (!force && blocked(index, boxAt(at, QSizeF(LabelPad, m_labelHeight))))
                return;
            const double width = labelWidth(index, call, force);
            if (width > 0 && !force && blocked(index, boxAt(at, QSizeF(width, m_labelHeight))))
                return;
            made = width > 0 ? makeLabel(index, call, scene.dark, dpr, force) : nullptr;
            if (!made) {
                ++counts.labelsLater;
                return;
            }
        } else if (!force && blocked(index, boxAt(at, made->size))) {
            return;
        }
        const QRectF box = boxAt(at, made->size);
        const QRect cells = cellsOf(box);
        for (int y = cells.top(); y <= cells.bottom(); ++y)
            for (int x = cells.left(); x <= cells.right(); ++x)
                m_labelCells[size_t(y) * labelCols + x] = 1;
        painter.drawImage(box.topLeft(), made->image);
        ++counts.labels;
    };

    std::vector<std::pair<int, QPointF>> labelled;
    // The selected station's call is placed first: it is never hidden.
    if (selected >= 0) {
        const QPointF at = toScreen(stations[size_t(selected)].point);
        selectedBox = symbolBox(at);
        if (bounds.contains(at))
            placeLabel(selected, at, true);
    }
    // One symbol a cell: the first station's, standing for the others of
    // the cell, whose count it shows. The selected one is drawn as well.
    for (size_t i = 0; i < stations.size(); ++i) {
        const MapStation &station = stations[i];
        const QPointF at = toScreen(station.point);
        if (!bounds.contains(at))
            continue;
        ++counts.visible;
        int &cell = m_symbolCells[size_t(grid.cellOf(at))];
        if (cell) {
            ++m_spots[size_t(cell - 1)].count;
            if (int(i) != selected)
                continue;
        } else {
            m_spots.push_back({at, int(i), 1});
            cell = int(m_spots.size());
        }
        painter.drawImage(symbolBox(at).topLeft(), glyph(station.symbol, dpr));
        ++counts.symbols;
        if (int(i) != selected)
            labelled.emplace_back(int(i), at);
    }
    for (const Spot &spot : m_spots) {
        if (spot.count < 2)
            continue;
        const QImage &image = badge(spot.count, dpr);
        painter.drawImage(badgeBox(spot.at, image.deviceIndependentSize()).topLeft(), image);
        ++counts.crowded;
    }
    m_labelDeadline = std::max(frameStart + LabelsUntil, Clock::now() + MinLabelTime);
    for (const auto &[index, at] : labelled)
        placeLabel(index, at, false);

    if (selected >= 0) {
        const QPointF at = toScreen(stations[size_t(selected)].point);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(scene.dark ? QColor(0xff, 0xd1, 0x66) : QColor(0xd9, 0x30, 0x25), 2.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, GlyphSize / 2 + 4, GlyphSize / 2 + 4);
    }
}

void MapRenderer::drawCorner(QPainter &painter, const MapView &view, const MapScene &scene)
{
    painter.setFont(m_smallFont);
    const QFontMetricsF metrics(m_smallFont);
    const QColor back = scene.dark ? QColor(0x1b, 0x20, 0x26, 200) : QColor(0xff, 0xff, 0xff, 200);
    const QColor text = scene.dark ? QColor(0xe6, 0xea, 0xee) : QColor(0x1a, 0x20, 0x2c);
    const auto box = [&](const QString &line, bool right) {
        const double width = std::ceil(metrics.horizontalAdvance(line)) + 8;
        const double height = std::ceil(metrics.height()) + 2;
        const double x = right ? view.size.width() - width : 0;
        const QRectF r(x, view.size.height() - height, width, height);
        painter.fillRect(r, back);
        painter.setPen(text);
        painter.drawText(r, Qt::AlignCenter, line);
    };
    if (scene.tiles && !scene.tiles->attribution().isEmpty())
        box(scene.tiles->attribution(), true);
    QString note = scene.note;
    if (!scene.tileFault.isEmpty() && scene.tileFaultZoom == tileZoom(view))
        note += (note.isEmpty() ? QString() : QStringLiteral("; ")) + scene.tileFault;
    if (!note.isEmpty())
        box(note, false);
}

std::vector<int> MapRenderer::spotAt(const MapView &view, const MapStations &stations, QPointF screen,
                                     const QString &selected, double radius)
{
    const auto &list = stations.stations();
    const double w = view.size.width();
    const double h = view.size.height();
    const QRectF bounds(-GlyphSize, -GlyphSize, w + 2 * GlyphSize, h + 2 * GlyphSize);
    const SymbolGrid grid(view.size);
    const int selectedIndex = selected.isEmpty() ? -1 : stations.indexOf(selected);
    // Grouped as drawStations() groups them; the symbols drawn are the
    // first of each cell and the selected one.
    std::vector<int> cellOf(list.size(), -1);
    QHash<int, int> firstOfCell;
    int best = -1;
    double bestDistance = radius * radius;
    for (size_t i = 0; i < list.size(); ++i) {
        const QPointF at = view.toScreen(list[i].point);
        if (!bounds.contains(at))
            continue;
        const int cell = grid.cellOf(at);
        cellOf[i] = cell;
        const bool drawn = !firstOfCell.contains(cell) || int(i) == selectedIndex;
        firstOfCell.insert(cell, firstOfCell.value(cell, int(i)));
        const QPointF d = at - screen;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (drawn && distance <= bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    std::vector<int> spot;
    if (best < 0)
        return spot;
    for (size_t i = 0; i < list.size(); ++i) {
        if (cellOf[i] == cellOf[size_t(best)])
            spot.push_back(int(i));
    }
    std::stable_sort(spot.begin(), spot.end(),
                     [&](int a, int b) { return list[size_t(a)].lastHeardMs > list[size_t(b)].lastHeardMs; });
    return spot;
}

int MapRenderer::stationAt(const MapView &view, const MapStations &stations, QPointF screen, double radius)
{
    int best = -1;
    double bestDistance = radius * radius;
    const auto &list = stations.stations();
    for (size_t i = 0; i < list.size(); ++i) {
        const QPointF d = view.toScreen(list[i].point) - screen;
        const double distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return best;
}

} // namespace korvale::map
