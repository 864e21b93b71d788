// korvale-bench-aprs: how fast the APRS decoder goes on a mix of packets
// (uncompressed, compressed and Mic-E positions, objects, messages, weather,
// telemetry, status, third-party), and whether it allocates; then the JSON
// writer and the readable line on the same packets into reused buffers.
//
// Usage: korvale-bench-aprs [PACKETS]   (default 2000000)
// Prints key=value lines: packets, decode_ns_per_packet,
// decode_allocations_per_packet, json_ns_per_packet, line_ns_per_packet,
// each time in CPU time of the thread: on a shared machine the wall clock
// also counts the time other processes hold the core.

#include "allocationcount.h"
#include "aprs.h"
#include "aprsfields.h"
#include "aprsline.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using namespace korvale;

const std::vector<std::pair<QByteArray, QByteArray>> &samples()
{
    static const std::vector<std::pair<QByteArray, QByteArray>> list{
        {"APRS", "!4903.50N/07201.75W>088/036/A=001234 hello"},
        {"APRS", "=3352.10S\\15112.20Ek"},
        {"APRS", "@092345z4903.50N/07201.75W#PHG5132 digi !W27!"},
        {"APRS", "!/5L!!<*e8>7E["},
        {"TU1RST", "`1Tj\x1e\x1eO>/]\"4{}Hello"},
        {"TU1RST", "'1Tj\x1e\x1eO>/"},
        {"APRS", ";LEADER   *092345z4903.50N/07201.75W>088/036 lead car"},
        {"APRS", ":OH7LZB   :Testing, 1 2 3{42"},
        {"APRS", ":OH7LZB   :ack42"},
        {"APRS", "_12151430c220s004g005t-04r001p010P...h00b10132eWXD"},
        {"APRS", "@151430z4903.50N/07201.75W_220/004g005t077r000p000P000h50b10132"},
        {"APRS", "T#005,199,000,255,073,123,01101001"},
        {"APRS", ">092345zNet at 8 pm"},
        {"APRS", "}N0CALL>APRS,TCPIP,N1CALL*:!4903.50N/07201.75W>hi"},
        {"APRS", "$GPRMC,123456,A,4903.50,N,07201.75,W,036.0,088.0,151226,,*03"},
    };
    return list;
}

// CPU time of this thread in nanoseconds.
double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

} // namespace

int main(int argc, char **argv)
{
    const long long packets = argc > 1 ? std::atoll(argv[1]) : 2000000;
    const auto &list = samples();
    const size_t count = list.size();

    // Something of each result is summed so the compiler keeps the work.
    double sink = 0;
    const long long before = allocationCount();
    auto start = cpuNow();
    for (long long i = 0; i < packets; ++i) {
        const auto &[destination, info] = list[size_t(i) % count];
        const aprs::Packet p = aprs::decode(destination, info);
        sink += p.latitude.value_or(0) + int(p.type);
    }
    const auto decodeTime = cpuNow() - start;
    const long long decodeAllocations = allocationCount() - before;

    QByteArray out;
    out.reserve(1 << 16);
    const long long outputPackets = packets / 4;
    start = cpuNow();
    for (long long i = 0; i < outputPackets; ++i) {
        const auto &[destination, info] = list[size_t(i) % count];
        out.resize(0);
        aprs::appendJson(out, aprs::decode(destination, info));
        sink += out.size();
    }
    const auto jsonTime = cpuNow() - start;

    start = cpuNow();
    for (long long i = 0; i < outputPackets; ++i) {
        const auto &[destination, info] = list[size_t(i) % count];
        out.resize(0);
        aprs::appendLine(out, aprs::decode(destination, info));
        sink += out.size();
    }
    const auto lineTime = cpuNow() - start;

    std::printf("packets=%lld\n", packets);
    std::printf("decode_ns_per_packet=%.1f\n", decodeTime / double(packets));
    std::printf("decode_allocations_per_packet=%.3f\n", double(decodeAllocations) / double(packets));
    std::printf("json_ns_per_packet=%.1f\n", jsonTime / double(outputPackets));
    std::printf("line_ns_per_packet=%.1f\n", lineTime / double(outputPackets));
    std::printf("checksum=%g\n", sink);
    return 0;
}
