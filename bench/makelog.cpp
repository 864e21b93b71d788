// Writes a Korvale log of N records for the conversion figure: the
// simulator's sample traffic and a few connected-mode frames in turn,
// fifty records to a second, as a busy channel logs them. With --aprs, only
// the sample's APRS packets, for the JSON figure.
//
//   korvale-bench-makelog [--aprs] RECORDS OUTPUT

#include "aprs.h"
#include "ax25.h"
#include "sampletraffic.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char *argv[])
{
    const bool aprsOnly = argc == 4 && std::strcmp(argv[1], "--aprs") == 0;
    if (aprsOnly) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvale-bench-makelog [--aprs] RECORDS OUTPUT\n");
        return 2;
    }
    const long long records = std::atoll(argv[1]);
    FILE *out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }

    using namespace korvale::ax25;
    QList<QByteArray> frames;
    for (const UiFrame &frame : korvale::enginesim::sampleTraffic()) {
        const QByteArray bytes = encode(frame);
        if (!aprsOnly || korvale::aprs::decode(decode(bytes)).type != korvale::aprs::Type::None)
            frames.append(bytes.toHex().toUpper());
    }
    // Short frames of a connection between two stations.
    for (auto type : {FrameType::RR, FrameType::UA, FrameType::SABM, FrameType::I, FrameType::RR, FrameType::DISC}) {
        DecodedFrame frame;
        frame.addresses[0] = makeAddress("N1CALL", 0, true);
        frame.addresses[1] = makeAddress("N0CALL", 7, false);
        frame.addressCount = 2;
        frame.type = type;
        frame.nr = 3;
        frame.ns = 2;
        if (type == FrameType::I) {
            frame.pid = PidNoLayer3;
            frame.info = "hello";
        }
        if (!aprsOnly)
            frames.append(encode(frame).toHex().toUpper());
    }

    std::time_t second = 1706637909; // 2024-01-30T18:05:09Z
    char stamp[32];
    for (long long i = 0; i < records; ++i) {
        if (i % 50 == 0) {
            std::tm utc{};
            gmtime_r(&second, &utc);
            std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SUTC\r\n", &utc);
            ++second;
        }
        const QByteArray &hex = frames[i % frames.size()];
        std::fputs(stamp, out);
        std::fwrite(hex.constData(), 1, size_t(hex.size()), out);
        std::fputs("\r\n", out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
