// The station list "all time" over a large station database: a file of a
// million stations (positions, symbols, comments, a tenth weather stations,
// a twentieth objects), its first page read into the list, a sort on every
// column both ways, the next page, and a batch merged into a sorted page,
// with the process's memory. Prints key=value lines for bench/run.sh.
//
//   korvale-bench-alltime [STATIONS] [FILE]
//
// FILE is made when missing and kept, so that a second run measures the
// list alone.
#include "procstatus.h"
#include "stationdatabase.h"
#include "stationstore.h"
#include "storedstationmodel.h"

#include "clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace korvale;
using namespace korvale::stations;
using korvale::bench::statusKb;

namespace {

constexpr qint64 Day = 24LL * 60 * 60 * 1000;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

StoredStation stationOf(int i, qint64 now)
{
    static const char *const symbols[] = {"/>", "/-", "/k", "/[", "\\#", "/_", "/u", "/v", "/j"};
    StoredStation s;
    s.kind = i % 20 == 7 ? StoredKind::Object : StoredKind::Station;
    s.name = s.kind == StoredKind::Object ? QStringLiteral("OBJ%1").arg(i)
                                         : QStringLiteral("K%1-%2").arg(i / 16, 5, 36, QChar(u'0')).arg(i % 16).toUpper();
    if (s.kind == StoredKind::Object)
        s.sender = QStringLiteral("K%1").arg(i / 16, 5, 36, QChar(u'0')).toUpper();
    s.lastHeard = now - qint64(i) * 30'000 % (300 * Day);
    s.firstHeard = s.lastHeard - (i % 1000) * 60'000LL;
    s.engine = i % 3 == 0 ? QStringLiteral("VHF") : QStringLiteral("HF");
    s.port = 1 + i % 4;
    s.via = i % 3 ? QStringLiteral("DIGI%1").arg(i % 50) : QString(u""_qs);
    s.symbol = QString::fromLatin1(symbols[i % 9]);
    s.latitude = -60 + (i * 7919 % 120000) / 1000.0;
    s.longitude = -170 + (i * 104729 % 340000) / 1000.0;
    s.speedKmh = i % 120;
    s.courseDeg = 1 + i % 359;
    s.altitudeM = i % 5000;
    s.comment = QStringLiteral("station %1").arg(i % 5000);
    if (i % 10 == 3) {
        s.temperatureC = (i % 60) - 20;
        s.windSpeedMs = i % 20;
    }
    s.days = {{unixDay(s.lastHeard), quint32(1 + i % 7)}};
    return s;
}

bool makeFile(const QString &path, int stations, qint64 now)
{
    StationDatabase database(path, QStringLiteral("make"));
    if (!database.open(std::chrono::seconds(10)).ok())
        return false;
    constexpr int Batch = 20'000;
    for (int first = 0; first < stations; first += Batch) {
        std::vector<StoredStation> batch;
        batch.reserve(Batch);
        for (int i = first; i < std::min(stations, first + Batch); ++i)
            batch.push_back(stationOf(i, now));
        if (!database.write(batch).ok())
            return false;
    }
    return true;
}

struct PageTimes
{
    double wallMs = 0; // asked to shown, the file read on the writer's thread meanwhile
    double cpuMs = 0;  // of the window's thread: taking the page in and sorting it
};

// Runs the event loop until the list has its page.
PageTimes waitForPage(StoredStationModel &model)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuMs();
    QEventLoop loop;
    QObject::connect(&model, &StoredStationModel::pageShown, &loop, &QEventLoop::quit);
    if (model.isLoading())
        loop.exec();
    return {timer.nsecsElapsed() / 1e6, cpuMs() - cpu};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int stations = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1'000'000;
    QTemporaryDir scratch;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : scratch.filePath(QStringLiteral("stations.sqlite"));
    SystemClock clock;
    const qint64 now = toUnixMicroseconds(clock.utcNow()) / 1000;

    QElapsedTimer timer;
    timer.start();
    if (!QFileInfo::exists(path) && !makeFile(path, stations, now)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
        return 1;
    }
    const double makeS = timer.nsecsElapsed() / 1e9;
    const qint64 rssStart = statusKb("VmRSS:");

    StationStore::Options options;
    options.path = path;
    options.daysKept = 36'500;
    StationStore store(clock, options);
    StoredStationModel model;
    model.follow(store);
    store.open();
    // As the Stations dock shows it: the most recently heard first.
    model.sort(StoredStationModel::LastHeard, Qt::DescendingOrder);
    model.load();
    const PageTimes load = waitForPage(model);
    const qint64 rssLoaded = statusKb("VmRSS:");

    double worstMs = 0;
    double worstCpuMs = 0;
    QString worstColumn;
    for (int column = 0; column < StoredStationModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            QElapsedTimer t;
            t.start();
            const double cpu = cpuMs();
            model.sort(column, order);
            const double ms = t.nsecsElapsed() / 1e6;
            const double cpuSpent = cpuMs() - cpu;
            const QString name = model.headerData(column, Qt::Horizontal).toString().replace(u' ', u'_').remove(u',');
            std::printf("sort_%s_%s_ms=%.1f (cpu %.1f)\n", qPrintable(name.toLower()),
                        order == Qt::AscendingOrder ? "up" : "down", ms, cpuSpent);
            worstCpuMs = std::max(worstCpuMs, cpuSpent);
            if (ms > worstMs) {
                worstMs = ms;
                worstColumn = name;
            }
        }
    }

    // A flush of this run into the sorted first page: half of it stations
    // the page holds, half new ones.
    model.sort(StoredStationModel::Station, Qt::AscendingOrder);
    std::vector<StoredStation> batch;
    for (int i = 0; i < 1000; ++i) {
        StoredStation s = i % 2 ? model.station(i * 50) : stationOf(stations + i, now);
        s.lastHeard = now;
        s.packets = 1;
        s.days = {{unixDay(now), 1}};
        batch.push_back(s);
    }
    timer.restart();
    model.merge(batch);
    const double mergeMs = timer.nsecsElapsed() / 1e6;

    model.showOlder();
    const PageTimes older = waitForPage(model);
    const qint64 rssEnd = statusKb("VmRSS:");

    std::printf("stations=%d\nfile_mb=%.0f\nmake_s=%.1f\npage_rows=%d\ntotal=%lld\n", stations,
                QFileInfo(path).size() / 1048576.0, makeS, model.rowCount(), model.total());
    std::printf("load_ms=%.0f\nload_cpu_ms=%.0f\nolder_ms=%.0f\nolder_cpu_ms=%.0f\nmerge_ms=%.1f\n", load.wallMs,
                load.cpuMs, older.wallMs, older.cpuMs, mergeMs);
    std::printf("sort_worst_ms=%.1f\nsort_worst_cpu_ms=%.1f\nsort_worst_column=%s\n", worstMs, worstCpuMs,
                qPrintable(worstColumn));
    std::printf("rss_start_kb=%lld\nrss_loaded_kb=%lld\nrss_kb=%lld\npeak_rss_kb=%lld\n", rssStart, rssLoaded, rssEnd,
                statusKb("VmHWM:"));
    store.close();
    return 0;
}
