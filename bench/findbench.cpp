// What the station list, the traffic history and the filter cost per frame
// on a million frames from twenty thousand stations, how long sorting the
// list at its bound takes, and the memory they hold. Prints key=value lines.
//
//   korvale-bench-find [frames] [stations]

#include "packetfilter.h"
#include "procstatus.h"
#include "stationmodel.h"
#include "traffichistory.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace korvale;
using korvale::bench::statusKb;
using Clock = std::chrono::steady_clock;

namespace {

double nsPerFrame(Clock::duration d, qint64 frames)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) / double(frames);
}

QByteArray callOf(int n)
{
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray call;
    call += Letters[n % 3 == 0 ? 10 : (n % 3 == 1 ? 13 : 22)]; // K, N, W
    call += char('0' + n % 10);
    for (int i = 0, v = n / 10; i < 3; ++i, v /= 26)
        call += Letters[v % 26];
    return call;
}

// One encoded frame per station, each with its own path.
std::vector<QByteArray> stationFrames(int stations)
{
    static const std::vector<std::vector<std::pair<const char *, bool>>> Paths{
        {}, {{"WIDE1", true}, {"WIDE2", false}}, {{"RELAY", true}, {"WIDE2", true}}, {{"WIDE2", false}}};
    std::vector<QByteArray> frames;
    frames.reserve(size_t(stations));
    for (int n = 0; n < stations; ++n) {
        ax25::DecodedFrame f;
        f.addresses[f.addressCount++] = ax25::makeAddress("APRS");
        f.addresses[f.addressCount++] = ax25::makeAddress(callOf(n), n % 16);
        for (const auto &[call, repeated] : Paths[size_t(n) % Paths.size()])
            f.addresses[f.addressCount++] = ax25::makeAddress(call, 1, repeated);
        f.type = ax25::FrameType::UI;
        f.pid = ax25::PidNoLayer3;
        const QByteArray info = "!4903.50N/07201.75W-station " + QByteArray::number(n) + " says hello";
        f.info = info;
        frames.push_back(ax25::encode(f));
    }
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 frameCount = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1'000'000;
    const int stationCount = argc > 2 ? QByteArray(argv[2]).toInt() : 20'000;
    constexpr int FramesPerRead = 20;
    constexpr int FramesPerPublish = 2'000; // four publishes a second at 8,000 frames/s

    const qint64 rssStart = statusKb("VmRSS:");
    const std::vector<QByteArray> frames = stationFrames(stationCount);
    const qint64 rssFrames = statusKb("VmRSS:");

    const auto parsed = filter::parseFilter(u"call:K* -flag:any type:UI hello");
    const filter::Filter &packetFilter = *parsed.filter;
    stations::StationModel model;
    traffic::TrafficHistory traffic;

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, stationCount - 1);
    std::vector<ax25::DecodedFrame> decoded(FramesPerRead);
    std::vector<stations::HeardFrame> batch(FramesPerRead);
    Clock::duration decodeTime{}, filterTime{}, modelTime{}, trafficTime{}, publishTime{};
    qint64 passed = 0;
    DateTime utc = DateTime::fromFields(2026, 12, 15, 6, 0, 0);

    for (qint64 done = 0; done < frameCount; done += FramesPerRead) {
        int ids[FramesPerRead];
        for (int &id : ids)
            id = pick(random);
        auto t0 = Clock::now();
        for (int i = 0; i < FramesPerRead; ++i)
            decoded[size_t(i)] = ax25::decode(frames[size_t(ids[i])]);
        auto t1 = Clock::now();
        for (int i = 0; i < FramesPerRead; ++i)
            passed += packetFilter.matches(decoded[size_t(i)], ids[i] % 2);
        auto t2 = Clock::now();
        for (int i = 0; i < FramesPerRead; ++i) {
            utc.msecs += 1;
            batch[size_t(i)] = {utc, ids[i] % 2, &decoded[size_t(i)], frames[size_t(ids[i])].size()};
        }
        model.add(batch);
        auto t3 = Clock::now();
        for (const auto &heard : batch)
            traffic.add(heard.utc, heard.port);
        auto t4 = Clock::now();
        decodeTime += t1 - t0;
        filterTime += t2 - t1;
        modelTime += t3 - t2;
        trafficTime += t4 - t3;
        if ((done + FramesPerRead) % FramesPerPublish == 0) {
            model.publish();
            publishTime += Clock::now() - t4;
        }
    }
    model.publish();
    const qint64 rssAfter = statusKb("VmRSS:");

    std::printf("frames=%lld\nstations=%d\nrows=%d\nfilter_passed=%lld\n", frameCount, stationCount,
                model.rowCount(), passed);
    std::printf("decode_ns_per_frame=%.1f\n", nsPerFrame(decodeTime, frameCount));
    std::printf("filter_ns_per_frame=%.1f\n", nsPerFrame(filterTime, frameCount));
    std::printf("model_add_ns_per_frame=%.1f\n", nsPerFrame(modelTime, frameCount));
    std::printf("traffic_add_ns_per_frame=%.1f\n", nsPerFrame(trafficTime, frameCount));
    std::printf("publish_ns_per_frame=%.1f\n", nsPerFrame(publishTime, frameCount));
    std::printf("rss_start_kb=%lld\nrss_sample_frames_kb=%lld\nrss_after_kb=%lld\nmodel_and_history_kb=%lld\n",
                rssStart, rssFrames, rssAfter, rssAfter - rssFrames);

    // The list at its bound, sorted by each column, then kept sorted while
    // a publish's worth of frames changes it.
    stations::StationModel full;
    const std::vector<QByteArray> many = stationFrames(stations::StationModel::DefaultMaxStations);
    {
        std::vector<ax25::DecodedFrame> all(many.size());
        std::vector<stations::HeardFrame> heard(many.size());
        for (size_t i = 0; i < many.size(); ++i) {
            all[i] = ax25::decode(many[i]);
            heard[i] = {DateTime{utc.msecs + qint64(i)}, int(i % 2), &all[i], many[i].size()};
        }
        full.add(heard);
        full.publish();
    }
    for (int column = 0; column < stations::StationModel::ColumnCount; ++column) {
        const auto t0 = Clock::now();
        full.sort(column, column % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
        std::printf("sort_100k_column%d_ms=%.1f\n", column,
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    full.sort(stations::StationModel::Packets, Qt::DescendingOrder);
    {
        std::vector<ax25::DecodedFrame> some(FramesPerPublish);
        std::vector<stations::HeardFrame> heard(FramesPerPublish);
        for (int i = 0; i < FramesPerPublish; ++i) {
            const size_t id = size_t(pick(random)) * 5 % many.size();
            some[size_t(i)] = ax25::decode(many[id]);
            heard[size_t(i)] = {DateTime{utc.msecs + 200'000 + i}, int(id % 2), &some[size_t(i)], many[id].size()};
        }
        full.add(heard);
        const auto t0 = Clock::now();
        full.publish();
        std::printf("sorted_publish_100k_2000_changed_ms=%.1f\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("rss_with_100k_stations_kb=%lld\npeak_rss_kb=%lld\n", statusKb("VmRSS:"), statusKb("VmHWM:"));
    return 0;
}
