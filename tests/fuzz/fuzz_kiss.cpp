// Feeds a KISS byte stream to the reader in fuzzer-chosen pieces and holds
// the frames it hands out, and the bytes it drops before the first FEND,
// against a plain byte-at-a-time reading of the whole stream, written here
// from the framing rules and SMACK's switch alone.
//
// The input is cut into pieces as pieces.h says.

#include "kiss.h"
#include "pieces.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace korvale;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_kiss: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

// Written from the framing rules, not from the constants of kiss.h.
static_assert(kiss::MaxFrameSize == 4096);
constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;
enum : uint8_t { BadCrc = 1, BadEscape = 2, Oversized = 4 };

struct Expected
{
    uint8_t command = 0;
    QByteArray data;
    uint8_t flags = 0;
    bool smack = false;

    friend bool operator==(const Expected &, const Expected &) = default;
};

struct Reading
{
    std::vector<Expected> frames;
    uint64_t dropped = 0;
    bool smack = false; // a frame with the top bit and a good CRC came
};

uint16_t bitwiseCrc(const QByteArray &bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

void deliver(Reading &out, const QByteArray &content, uint8_t flags)
{
    if (content.isEmpty() && !flags)
        return;
    Expected e;
    e.flags = flags;
    if (!content.isEmpty()) {
        e.command = uint8_t(content[0]);
        e.data = content.sliced(1);
    }
    const bool topBit = (e.command & 0x80) && e.command != 0xFF;
    if (topBit && !flags) {
        const bool good = e.data.size() >= 2 && bitwiseCrc(content) == 0;
        out.smack = out.smack || good;
        if (out.smack) {
            if (!good)
                e.flags |= BadCrc;
            if (e.data.size() >= 2)
                e.data.chop(2);
        }
    }
    e.smack = topBit && out.smack;
    out.frames.push_back(e);
}

Reading readWhole(QByteArrayView stream)
{
    Reading out;
    QByteArray frame;
    bool escape = false;
    bool skipping = false;
    bool beforeFirstFend = true;
    for (char ch : stream) {
        const uint8_t c = uint8_t(ch);
        if (beforeFirstFend) {
            beforeFirstFend = c != FEND;
            out.dropped += beforeFirstFend ? 1 : 0;
            continue;
        }
        if (skipping) {
            skipping = c != FEND;
            continue;
        }
        if (c == FEND) {
            deliver(out, frame, escape ? BadEscape : 0);
            frame.clear();
            escape = false;
            continue;
        }
        uint8_t byte = c;
        if (escape) {
            escape = false;
            if (c == TFEND)
                byte = FEND;
            else if (c == TFESC)
                byte = FESC;
            else {
                deliver(out, frame, BadEscape);
                frame.clear();
                skipping = true;
                continue;
            }
        } else if (c == FESC) {
            escape = true;
            continue;
        }
        if (frame.size() == 4096) {
            deliver(out, frame, Oversized);
            frame.clear();
            skipping = true;
            continue;
        }
        frame.append(char(byte));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const fuzz::PiecedInput input = fuzz::splitInput(data, size);
    const QByteArrayView stream = input.stream;
    const Reading reading = readWhole(stream);
    const std::vector<Expected> &expected = reading.frames;

    kiss::Deframer deframer;
    std::vector<Expected> got;
    const auto feed = [&](QByteArrayView piece) {
        // Copied after feed() returns: every view must outlive the calls.
        std::vector<kiss::Frame> frames;
        deframer.feed(piece, [&frames](const kiss::Frame &f) { frames.push_back(f); });
        for (const kiss::Frame &f : frames) {
            check(f.data.size() <= 4096, "a frame longer than the limit");
            got.push_back(Expected{f.command, f.data.toByteArray(), uint8_t(f.flags.toInt()), f.isSmack()});
            check(f.port() == (f.isSmack() ? (f.command >> 4) & 7 : f.command >> 4), "a port that is not the nibble's");
            check(got.size() <= expected.size(), "a frame the stream does not hold");
            check(got.back() == expected[got.size() - 1], "a frame altered or out of order");
        }
        check(deframer.pendingBytes() <= 4096, "pending beyond one frame");
    };

    fuzz::feedInPieces(input, feed);
    check(got.size() == expected.size(), "frames lost");
    check(deframer.droppedBytes() == reading.dropped, "bytes before the first FEND miscounted");
    check(deframer.isSmack() == reading.smack, "SMACK taken or missed");

    // After reset() the same reader takes the whole stream as new.
    deframer.reset();
    check(deframer.pendingBytes() == 0, "reset() kept bytes");
    check(!deframer.isSmack(), "reset() kept SMACK");
    got.clear();
    feed(stream);
    check(got.size() == expected.size(), "frames lost after reset()");
    check(deframer.droppedBytes() == 2 * reading.dropped, "bytes before the first FEND miscounted after reset()");
    return 0;
}
