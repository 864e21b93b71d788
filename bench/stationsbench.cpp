// The station list at its bound: 100,000 stations that all have positions
// (with symbols, comments, motion, some weather and objects), sorted on
// every column both ways, and the process's memory with them. Prints
// key=value lines for bench/run.sh.
//
//   korvale-bench-stations [STATIONS]
#include "procstatus.h"
#include "stationmodel.h"

#include "ax25.h"
#include "packet.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <ctime>

using namespace korvale;
using korvale::bench::statusKb;
using Clock = std::chrono::steady_clock;

namespace {

// A distinct call for each number: a letter, then five base-36 digits
// (letters only at the end so it stays a plausible call), and an SSID.
QByteArray callOf(int i)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray call("K");
    int n = i / 16;
    for (int k = 0; k < 5; ++k) {
        call.insert(1, digits[n % 36]);
        n /= 36;
    }
    const int ssid = i % 16;
    return ssid ? call + '-' + QByteArray::number(ssid) : call;
}

QByteArray coordinate(double value, int degreeDigits, char positive, char negative)
{
    const double a = std::abs(value);
    const int degrees = int(a);
    const double minutes = (a - degrees) * 60;
    QByteArray out = QByteArray::number(degrees).rightJustified(degreeDigits, '0');
    out += QByteArray::number(minutes, 'f', 2).rightJustified(5, '0');
    out += value < 0 ? negative : positive;
    return out;
}

// One frame per station: a position with course, speed and altitude and a
// comment; every tenth a weather report, every twentieth an object.
QByteArray lineOf(int i)
{
    const QByteArray call = callOf(i);
    const double latitude = -60 + (i * 7919 % 120000) / 1000.0;
    const double longitude = -170 + (i * 104729 % 340000) / 1000.0;
    const QByteArray lat = coordinate(latitude, 2, 'N', 'S');
    const QByteArray lon = coordinate(longitude, 3, 'E', 'W');
    const QByteArray path = i % 3 ? ",WIDE1-1*,WIDE2-1" : (i % 3 == 1 ? ",DIGI" + QByteArray::number(i % 50) + "*" : "");
    static const char symbols[] = ">-k[#_uvj";
    const char symbol = symbols[i % 9];
    if (i % 20 == 7) {
        QByteArray name = "OBJ" + QByteArray::number(i);
        name = name.leftJustified(9, ' ', true);
        return call + ">APRS" + path + ":;" + name + "*092345z" + lat + "/" + lon + ">" + "090/010object " + QByteArray::number(i);
    }
    if (i % 10 == 3)
        return call + ">APRS" + path + ":@092345z" + lat + "/" + lon + "_" + "220/004g005t077r000p000P000h50b09900";
    const QByteArray course = QByteArray::number(1 + i % 359).rightJustified(3, '0');
    const QByteArray speed = QByteArray::number(i % 120).rightJustified(3, '0');
    return call + ">APRS" + path + ":!" + lat + "/" + lon + symbol + course + "/" + speed + "/A="
        + QByteArray::number(i % 5000).rightJustified(6, '0') + " station " + QByteArray::number(i % 5000);
}

// This thread's CPU time: on a shared machine the wall time also counts
// the other processes' turns.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int stations = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100'000;
    const qint64 rssStart = statusKb("VmRSS:");

    stations::StationModel model(stations + stations / 10);
    model.setMyPosition(geo::Position{49.0583, -72.0292});
    const DateTime start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);
    constexpr int Batch = 1000;
    const auto addStart = Clock::now();
    for (int first = 0; first < stations; first += Batch) {
        std::vector<Packet> packets;
        packets.reserve(Batch);
        for (int i = first; i < std::min(stations, first + Batch); ++i)
            packets.emplace_back(DateTime{start.msecs + i * 10LL}, i % 4, ax25::encodeMonitorLine(lineOf(i)));
        std::vector<stations::HeardFrame> heard;
        heard.reserve(packets.size());
        for (const Packet &packet : packets)
            heard.push_back({packet.utc, packet.port, &packet.decoded(), packet.byteCount, 0, &packet});
        model.add(heard);
    }
    model.publish();
    const double addMs = std::chrono::duration<double, std::milli>(Clock::now() - addStart).count();
    const qint64 rssFilled = statusKb("VmRSS:");

    double worstMs = 0;
    double worstCpuMs = 0;
    int worstColumn = 0;
    for (int column = 0; column < stations::StationModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const auto t = Clock::now();
            const double cpu = cpuMs();
            model.sort(column, order);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
            const double cpuSpent = cpuMs() - cpu;
            worstCpuMs = std::max(worstCpuMs, cpuSpent);
            std::printf("sort_%s_%s_ms=%.1f (cpu %.1f)\n",
                        qPrintable(model.headerData(column, Qt::Horizontal).toString().replace(u' ', u'_').toLower()),
                        order == Qt::AscendingOrder ? "up" : "down", ms, cpuSpent);
            if (ms > worstMs) {
                worstMs = ms;
                worstColumn = column;
            }
        }
    }
    std::printf("stations=%d\nrows=%d\nadd_ms=%.0f\nsort_worst_ms=%.1f\nsort_worst_cpu_ms=%.1f\nsort_worst_column=%s\n",
                stations, model.rowCount(), addMs, worstMs, worstCpuMs,
                qPrintable(model.headerData(worstColumn, Qt::Horizontal).toString().replace(u' ', u'_')));
    std::printf("histories=%zu\nhistory_kb=%zu\n", model.histories().count(), model.histories().bytes() / 1024);
    std::printf("rss_start_kb=%lld\nrss_kb=%lld\nmodel_kb=%lld\npeak_rss_kb=%lld\n", rssStart, statusKb("VmRSS:"),
                rssFilled - rssStart, statusKb("VmHWM:"));
    return 0;
}
