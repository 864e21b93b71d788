// The map's frames with 10,000 stations: paints MapRenderer into an
// offscreen image while panning and zooming over them, as the dock does on
// each drag or wheel step, and prints the milliseconds per frame (median,
// 95th percentile and worst) as key=value lines. Every frame counts: one
// slow frame is a visible stutter, so bench/run.sh judges the worst.
//
//   korvale-bench-map [stations] [scale]
//
// The stations are in ten clusters of a few hundred km (as stations are
// around cities), one in ten moving with a track of 30 points; the view is
// 1280 x 800 at the scale given (2 paints four times the pixels). No tiles:
// the grid is drawn, as it is offline. One image is painted throughout, as
// a window's is; the levels share one renderer, whose labels carry over.
// setup_cpu_ms is what comes before the first frame (see main).
//
// Each frame's wall time and its thread's CPU time are taken: on a shared
// machine the wall time holds the waits for a core (this one's load of 18
// on 2 cores made frames of 14 ms CPU take 280 ms), the CPU time what the
// frame costs.
#include "mapstations.h"
#include "maprenderer.h"
#include "mercator.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include <time.h>

using namespace korvale;
using namespace korvale::map;
using Clock = std::chrono::steady_clock;

namespace {

void fill(MapStations &stations, int count)
{
    std::mt19937 random(26);
    std::normal_distribution<double> spread(0, 1.2);
    std::uniform_real_distribution<double> uniform(0, 1);
    static constexpr std::array<std::pair<double, double>, 10> Cities{{
        {48.85, 2.35}, {51.51, -0.13}, {52.52, 13.40}, {50.08, 14.44}, {45.46, 9.19},
        {40.42, -3.70}, {59.33, 18.07}, {47.50, 19.04}, {53.35, -6.26}, {41.90, 12.50},
    }};
    static constexpr std::array<char, 8> Codes{'>', '-', '#', '_', 'k', '[', 'y', 's'};
    for (int i = 0; i < count; ++i) {
        const auto &[lat, lon] = Cities[size_t(i) % Cities.size()];
        const geo::Position at{lat + spread(random), lon + spread(random) * 1.5};
        const QString call = QStringLiteral("B%1-%2").arg(i, 5, 36, QChar(u'0')).arg(i % 16).toUpper();
        const std::array<char, 2> symbol{i % 5 == 0 ? '\\' : '/', Codes[size_t(i) % Codes.size()]};
        if (i % 10 == 0) {
            const double heading = uniform(random) * 360;
            for (int p = 0; p < 30; ++p)
                stations.place(call, call, destination(at, heading, p * 0.8), symbol, qint64(p) * 60'000);
        } else {
            stations.place(call, call, at, symbol, 0);
        }
    }
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures
{
    double median = 0, p95 = 0, worst = 0;
    double cpuMedian = 0, cpuWorst = 0;
    FrameCounts busiest;
};

Figures run(MapRenderer &renderer, const MapScene &scene, MapView view, QImage &image, int zoomFrames, int panFrames)
{
    std::vector<double> ms;
    std::vector<double> cpu;
    Figures figures;
    const auto frame = [&] {
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        QPainter painter(&image);
        const FrameCounts counts = renderer.paint(painter, view, scene);
        painter.end();
        cpu.push_back(threadCpuMs() - cpuStart);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (counts.visible > figures.busiest.visible
            || (counts.visible == figures.busiest.visible && counts.labels > figures.busiest.labels))
            figures.busiest = counts;
    };
    const QPointF centre(view.size.width() / 2, view.size.height() / 2);
    for (int i = 0; i < panFrames; ++i) {
        view.pan(QPointF(i % 80 < 40 ? 9 : -9, i % 40 < 20 ? 5 : -5));
        frame();
    }
    for (int i = 0; i < zoomFrames; ++i) {
        view.zoomAt(centre + QPointF(100, -60), i % 40 < 20 ? 0.25 : -0.25);
        frame();
    }
    std::sort(ms.begin(), ms.end());
    figures.median = ms[ms.size() / 2];
    figures.p95 = ms[ms.size() * 95 / 100];
    figures.worst = ms.back();
    std::sort(cpu.begin(), cpu.end());
    figures.cpuMedian = cpu[cpu.size() / 2];
    figures.cpuWorst = cpu.back();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const double dpr = argc > 2 ? std::atof(argv[2]) : 1.0;
    MapStations stations;
    fill(stations, count);
    MapScene scene;
    scene.stations = &stations;
    scene.myPosition = geo::Position{48.85, 2.35};
    scene.selected = stations.stations()[42].call;
    // What the program has before its map's first frame: the font database
    // its window loaded, and the window's pixels, written once. The first
    // frame paid for them here (15 to 50 ms, and 10 to 40 ms again at each
    // level with a fresh image), which no drag or wheel step does.
    const double setupStart = threadCpuMs();
    QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("N0CALL"));
    QImage image(int(1280 * dpr), int(800 * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    MapRenderer renderer;
    const double setupCpu = threadCpuMs() - setupStart;

    // Europe whole (every station in view), a country, a city.
    struct Level { const char *name; double zoom; };
    const Level levels[] = {{"continent", 4.5}, {"country", 6.5}, {"city", 9}};
    std::vector<double> all;
    std::vector<double> allCpu;
    double worst = 0;
    double cpuWorst = 0;
    std::printf("stations=%d\nscale=%g\nsetup_cpu_ms=%.2f\n", count, dpr, setupCpu);
    for (const Level &level : levels) {
        MapView view;
        view.size = image.deviceIndependentSize();
        view.center = project({49.5, 8});
        view.zoom = level.zoom;
        const Figures f = run(renderer, scene, view, image, 80, 160);
        std::printf("%s_median_ms=%.2f\n%s_p95_ms=%.2f\n%s_worst_ms=%.2f\n%s_visible=%d\n%s_symbols=%d\n%s_labels=%d\n",
                    level.name, f.median, level.name, f.p95, level.name, f.worst, level.name, f.busiest.visible,
                    level.name, f.busiest.symbols, level.name, f.busiest.labels);
        std::printf("%s_cpu_median_ms=%.2f\n%s_cpu_worst_ms=%.2f\n", level.name, f.cpuMedian, level.name, f.cpuWorst);
        all.push_back(f.median);
        allCpu.push_back(f.cpuMedian);
        worst = std::max(worst, f.worst);
        cpuWorst = std::max(cpuWorst, f.cpuWorst);
    }
    // The slowest zoom's median, and the worst frame of all.
    std::printf("median_ms=%.2f\nworst_ms=%.2f\ncpu_median_ms=%.2f\ncpu_worst_ms=%.2f\n",
                *std::max_element(all.begin(), all.end()), worst,
                *std::max_element(allCpu.begin(), allCpu.end()), cpuWorst);
    return 0;
}
