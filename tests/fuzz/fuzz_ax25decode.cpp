// Any bytes as an AX.25 frame: the decoder stays inside them, the notation
// is well-formed UTF-8 without control characters (C1 and bidirectional
// formatting characters included), and a frame with nothing
// flagged but its SSID bits encodes back to exactly the same bytes.

#include "ax25.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_ax25decode: %s\n", what);
        std::abort();
    }
}

using namespace korvale;

void checkDecoded(QByteArrayView input, const ax25::DecodedFrame &frame)
{
    check(frame.addressCount <= ax25::MaxAddresses, "more addresses than a frame holds");
    const char *begin = input.data();
    const char *end = begin + input.size();
    check(frame.info.isEmpty() || (frame.info.data() >= begin && frame.info.data() + frame.info.size() <= end),
          "information outside the input");
    check(frame.controlSize <= 2, "control field of more than two bytes");
    check(frame.pid.has_value() == ((frame.type == ax25::FrameType::I || frame.type == ax25::FrameType::UI)
                                    && !frame.flags.testFlag(ax25::Flag::NoPid)),
          "PID on a frame type without one, or missing without the flag");
    check((input.size() < ax25::MinFrameSize) == frame.flags.testFlag(ax25::Flag::ShortFrame),
          "short frame flag does not match the size");
}

void checkNotation(const ax25::DecodedFrame &frame)
{
    QByteArray line("x");
    ax25::appendNotation(line, frame);
    line.remove(0, 1);
    check(!line.isEmpty(), "empty notation");
    for (char c : line)
        check(uchar(c) >= 0x20 && uchar(c) != 0x7F, "control character in the notation");
    check(QString::fromUtf8(line).toUtf8() == line, "notation is not valid UTF-8");
    for (const QChar c : QString::fromUtf8(line)) {
        const char16_t u = c.unicode();
        check(!(u >= 0x80 && u <= 0x9F), "C1 control character in the notation");
        check(u != 0x2028 && u != 0x2029, "line or paragraph separator in the notation");
        check(!(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069),
              "bidirectional formatting character in the notation");
    }
    check(ax25::notation(frame) == QString::fromUtf8(line), "QString notation differs");
    check(ax25::notationLength(frame) == QString::fromUtf8(line).size(), "notationLength differs from the notation");
    check(line.contains('>'), "notation without '>'");
    if (frame.flags) {
        QByteArray names(" [");
        ax25::appendFlagNames(names, frame.flags);
        check(line.endsWith(names + ']'), "flags not at the end");
    }
}

void checkRoundTrip(QByteArrayView input, const ax25::DecodedFrame &frame)
{
    if (frame.flags & ~ax25::Flags(ax25::Flag::ReservedBits))
        return;
    const QByteArray encoded = ax25::encode(frame);
    check(encoded == input, "a frame without flags does not encode back to its bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so a read past its end is caught.
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const ax25::DecodedFrame frame = ax25::decode(input);
    checkDecoded(input, frame);
    checkNotation(frame);
    checkRoundTrip(input, frame);
    return 0;
}
