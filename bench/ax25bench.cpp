// korvale-bench-ax25: how fast the AX.25 decoder and the monitor notation
// go, and whether they allocate per frame. A mix of frames (UI with and
// without digipeaters, I, S, U, flagged ones) is decoded and written as
// notation into one reused buffer, as a converter of a long log does.
//
// Usage: korvale-bench-ax25 [FRAMES]   (default 2000000)
// Prints key=value lines: frames, bytes, seconds, frames_per_s, mb_per_s,
// notation_bytes, allocations_per_frame; then the time notationLength()
// takes on decoded frames, all kinds and UI frames only (the monitor
// measures every frame of a burst it may keep).

#include "allocationcount.h"
#include "ax25.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace korvale;

QByteArray address(QByteArrayView call, int ssid, bool chBit, bool last)
{
    QByteArray out;
    for (int i = 0; i < 6; ++i)
        out.append(char((i < call.size() ? call[i] : ' ') << 1));
    out.append(char((chBit ? 0x80 : 0) | 0x60 | ssid << 1 | (last ? 1 : 0)));
    return out;
}

QList<QByteArray> sampleFrames()
{
    const QByteArray command = address("N1CALL", 0, true, false) + address("N0CALL", 0, false, true);
    return {
        ax25::encodeMonitorLine("N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-Test 73 from the bench"),
        ax25::encodeMonitorLine("DL1NOP-6>APRS:Gr\xc3\xbc\xc3\x9f" "e aus M\xc3\xbcnchen <0x0d>"),
        ax25::encodeMonitorLine("KF7BCD>APRS,WIDE2-1:$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A"),
        ax25::encodeMonitorLine("N0CALL>APRS,A1B2C3-1*,D4E5F6-2*,G7H8I9-3,J1K2L3-4,M5N6O7-5,P8Q9R1-6,S2T3U4-7,V5W6X7-8:eight"),
        command + QByteArray::fromHex("52f0") + "hello from a connected session",
        command + QByteArray::fromHex("51"),
        command + QByteArray::fromHex("3f"),
        address("N1CALL", 0, true, false) + address("n0call", 0, false, true) + QByteArray::fromHex("03f0") + "a\xe9",
    };
}

} // namespace

int main(int argc, char **argv)
{
    const long long frames = argc > 1 ? std::atoll(argv[1]) : 2000000;
    const QList<QByteArray> samples = sampleFrames();
    QByteArray line;
    line.reserve(4096);

    long long bytes = 0;
    long long notationBytes = 0;
    const long long allocationsBefore = allocationCount();
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < frames; ++i) {
        const QByteArray &frame = samples[i % samples.size()];
        line.truncate(0);
        ax25::appendNotation(line, ax25::decode(frame));
        bytes += frame.size();
        notationBytes += line.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long allocated = allocationCount() - allocationsBefore;

    std::printf("frames=%lld\nbytes=%lld\nseconds=%.3f\nframes_per_s=%.0f\nmb_per_s=%.1f\n"
                "notation_bytes=%lld\nallocations_per_frame=%.6f\n",
                frames, bytes, seconds, frames / seconds, bytes / seconds / 1e6, notationBytes,
                double(allocated) / double(frames));

    // The first four samples are UI frames, most of what a channel carries.
    std::vector<ax25::DecodedFrame> decoded;
    for (const QByteArray &frame : samples)
        decoded.push_back(ax25::decode(frame));
    const auto timeLengths = [&](const char *name, std::size_t kinds) {
        long long length = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long long i = 0; i < frames; ++i)
            length += ax25::notationLength(decoded[std::size_t(i) % kinds]);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s_ns_per_frame=%.1f\n%s_characters=%lld\n", name, seconds * 1e9 / double(frames), name, length);
    };
    timeLengths("length", decoded.size());
    timeLengths("length_ui", 4);
    return 0;
}
