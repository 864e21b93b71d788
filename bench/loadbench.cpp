// Opens a log or capture through the file loader as the window does and
// measures how long it takes, the longest time the event loop waited for a
// turn meanwhile, and the peak memory. KEEP packets (the newest) are held,
// as the monitor's history holds them; 0 keeps none.
//
//   korvale-bench-load FILE [KEEP]
//   frames=1000000
//   problems=0
//   batches=...
//   seconds=1.234
//   frames_per_second=...
//   longest_turn_ms=12.3
//   max_rss_kib=5678

#include "fileloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: korvale-bench-load FILE [KEEP]\n");
        return 2;
    }
    const size_t keep = argc == 3 ? size_t(std::atoll(argv[2])) : 0;

    korvale::FileLoader loader;
    std::deque<korvale::Packet> kept;
    qint64 batches = 0;
    QObject::connect(&loader, &korvale::FileLoader::packetsLoaded, [&](const std::vector<korvale::Packet> &batch) {
        ++batches;
        for (const korvale::Packet &packet : batch) {
            if (keep == 0)
                break;
            kept.push_back(packet);
            if (kept.size() > keep)
                kept.pop_front();
        }
    });

    // A zero timer ticks on every turn of the event loop: the longest gap
    // between two ticks is the longest the window would have stood still.
    QElapsedTimer sinceTick;
    qint64 longestTurn = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestTurn = std::max(longestTurn, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    QElapsedTimer clock;
    int exitCode = 0;
    QObject::connect(&loader, &korvale::FileLoader::finished, [&](qint64 frames, qint64 problems, bool) {
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("frames=%lld\nproblems=%lld\nbatches=%lld\nseconds=%.4f\nframes_per_second=%.0f\n"
                    "longest_turn_ms=%.1f\nmax_rss_kib=%ld\n",
                    frames, problems, batches, seconds, seconds > 0 ? double(frames) / seconds : 0.0,
                    double(longestTurn) / 1e6, usage.ru_maxrss);
        QCoreApplication::quit();
    });

    QString error;
    clock.start();
    if (!loader.open(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    sinceTick.start();
    ticker.start();
    exitCode = app.exec();
    return exitCode;
}
