// Feeds an engine byte stream to FrameAssembler in fuzzer-chosen pieces and
// holds the frames it hands out against a plain reading of the whole stream;
// every frame's header is also read field by field and written back.
//
// The input is cut into pieces as pieces.h says.

#include "agwpe.h"
#include "pieces.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace korvale::agwpe;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_frameassembler: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

// What the stream holds, read in one go: the frames, then either the start
// of an incomplete frame or a header with a data length too large.
struct Reading
{
    std::vector<QByteArrayView> frames;
    qsizetype consumed = 0;    // end of the last whole frame
    bool oversized = false;
    qsizetype oversizedEnd = 0; // where that header ends
    quint32 oversizedLength = 0;
};

// Written from the wire layout, not from the constants of agwpe.h, which
// only have to agree with it.
static_assert(HeaderSize == 36 && DataLengthOffset == 28 && MaxDataLength == 64 * 1024);

Reading readWhole(QByteArrayView stream)
{
    Reading r;
    qsizetype pos = 0;
    while (stream.size() - pos >= qsizetype(HeaderSize)) {
        const quint32 length = qFromLittleEndian<quint32>(stream.data() + pos + 28);
        if (length > 64 * 1024) {
            r.oversized = true;
            r.oversizedEnd = pos + qsizetype(HeaderSize);
            r.oversizedLength = length;
            break;
        }
        const qsizetype size = 36 + qsizetype(length);
        if (stream.size() - pos < size)
            break;
        r.frames.push_back(stream.sliced(pos, size));
        pos += size;
    }
    r.consumed = pos;
    return r;
}

// The header fields read back from what encodeHeader() writes for them, and
// the length and kind agree with the raw bytes.
void checkHeader(QByteArrayView frame)
{
    const std::optional<Header> header = decodeHeader(frame);
    check(header.has_value(), "a whole frame's header not read");
    check(header->dataLength == quint32(frame.size() - 36), "data length read wrongly");
    check(header->kind == frame[4] && header->port == quint8(frame[0]) && header->pid == quint8(frame[6]),
          "kind, port or PID read wrongly");
    for (const QByteArray *call : {&header->callFrom, &header->callTo})
        check(call->size() <= 10 && !call->contains('\0'), "a call runs past its field or holds a zero");
    check(decodeHeader(encodeHeader(*header)) == header, "header fields do not survive writing");
}

class Feeder
{
public:
    Feeder(QByteArrayView stream, const Reading &expected) : m_stream(stream), m_expected(expected) {}

    // Feeds the next size bytes and checks what came out.
    void feed(qsizetype size)
    {
        const QByteArrayView piece = m_stream.sliced(m_fed, size);
        const std::size_t before = m_delivered;
        const auto result = m_assembler.feed(piece, [this](QByteArrayView frame) {
            check(!m_stopped, "a frame after Oversized");
            check(m_delivered < m_expected.frames.size(), "a frame the stream does not hold");
            check(frame == m_expected.frames[m_delivered], "a frame altered or out of order");
            checkHeader(frame);
            ++m_delivered;
        });
        m_fed += size;

        check(m_assembler.pendingBytes() <= HeaderSize + MaxDataLength, "pending beyond one frame");

        if (m_stopped) {
            check(result == FrameAssembler::Result::Oversized, "taking bytes again after Oversized");
            check(m_delivered == before, "frames after Oversized");
            return;
        }

        // Every frame whose last byte has arrived is out, and no other.
        std::size_t complete = 0;
        while (complete < m_expected.frames.size() && endOf(complete) <= m_fed)
            ++complete;
        check(m_delivered == complete, "a complete frame held back or lost");

        const bool due = m_expected.oversized && m_fed >= m_expected.oversizedEnd;
        if (result == FrameAssembler::Result::Oversized) {
            check(due, "Oversized without a header that claims too much");
            check(m_delivered == m_expected.frames.size(), "Oversized before the frames ahead of it");
            check(m_assembler.oversizedLength() == m_expected.oversizedLength, "wrong oversized length");
            m_stopped = true;
        } else {
            check(!due, "a header claiming too much went unnoticed");
            check(qsizetype(m_assembler.pendingBytes()) == m_fed - consumedUpTo(m_fed),
                  "pending bytes are not the unfinished frame");
        }
    }

    qsizetype fed() const { return m_fed; }
    bool stopped() const { return m_stopped; }
    std::size_t delivered() const { return m_delivered; }
    FrameAssembler &assembler() { return m_assembler; }

private:
    qsizetype endOf(std::size_t index) const
    {
        const QByteArrayView f = m_expected.frames[index];
        return (f.data() - m_stream.data()) + f.size();
    }

    // End of the last whole frame within the first fed bytes.
    qsizetype consumedUpTo(qsizetype fed) const
    {
        qsizetype end = 0;
        for (std::size_t i = 0; i < m_expected.frames.size() && endOf(i) <= fed; ++i)
            end = endOf(i);
        return end;
    }

    QByteArrayView m_stream;
    const Reading &m_expected;
    FrameAssembler m_assembler;
    qsizetype m_fed = 0;
    std::size_t m_delivered = 0;
    bool m_stopped = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const korvale::fuzz::PiecedInput input = korvale::fuzz::splitInput(data, size);
    const QByteArrayView stream = input.stream;
    const Reading expected = readWhole(stream);

    Feeder feeder(stream, expected);
    korvale::fuzz::feedInPieces(input, [&feeder](QByteArrayView piece) { feeder.feed(piece.size()); });
    check(feeder.delivered() == expected.frames.size(), "frames lost at the end");
    check(feeder.stopped() == expected.oversized, "Oversized missing at the end");

    // After reset() the same assembler reads the whole stream as new.
    feeder.assembler().reset();
    check(feeder.assembler().pendingBytes() == 0, "reset() kept bytes");
    std::size_t again = 0;
    const auto result = feeder.assembler().feed(stream, [&](QByteArrayView frame) {
        check(again < expected.frames.size() && frame == expected.frames[again], "wrong frame after reset()");
        ++again;
    });
    check(again == expected.frames.size(), "frames lost after reset()");
    check((result == FrameAssembler::Result::Oversized) == expected.oversized, "wrong result after reset()");
    if (!expected.oversized)
        check(qsizetype(feeder.assembler().pendingBytes()) == stream.size() - expected.consumed,
              "wrong pending bytes after reset()");
    return 0;
}
