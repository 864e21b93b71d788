// The filter parser on any text and the matcher on any frame: errors point
// into the text, and a term's negation passes exactly the frames it fails.
//
// Input: one byte of radio port (255 for unknown), the filter text as UTF-8
// up to the first '\n', then the bytes of a frame.

#include "packetfilter.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_filter: %s\n", what);
        std::abort();
    }
}

bool isSingleBareTerm(const QString &text)
{
    if (text.isEmpty() || text.startsWith(u'-'))
        return false;
    for (const QChar c : text) {
        if (c.isSpace() || c == u'"')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int port = data[0] == 255 ? -1 : data[0];
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    const qsizetype newline = rest.indexOf('\n');
    const QString text = QString::fromUtf8(newline < 0 ? rest : rest.first(newline));
    const QByteArrayView frameBytes = newline < 0 ? QByteArrayView() : rest.sliced(newline + 1);
    const korvale::ax25::DecodedFrame frame = korvale::ax25::decode(frameBytes);
    const korvale::aprs::Packet aprs = korvale::aprs::decode(frame);

    using korvale::filter::parseFilter;
    const auto result = parseFilter(text);
    if (!result.filter) {
        const auto &error = result.error;
        check(!error.message.isEmpty(), "an error without a reason");
        check(error.position >= 0 && error.length > 0 && error.position + error.length <= text.size(),
              "an error outside the text");
        check(error.term == text.mid(error.position, error.length), "the error's term is not the text there");
        check(!parseFilter(text + QStringLiteral(" x")).filter, "a text parses once a word follows it");
        return 0;
    }

    const bool passed = result.filter->matches(frame, port, korvale::ax25::RadioFrameKind, &aprs);
    check(passed == result.filter->matches(frame, port, korvale::ax25::RadioFrameKind, &aprs), "matching twice differs");
    const auto padded = parseFilter(QStringLiteral("  ") + text + QStringLiteral(" "));
    check(padded.filter && padded.filter->matches(frame, port, korvale::ax25::RadioFrameKind, &aprs) == passed, "blanks around the text change it");
    if (result.filter->isEmpty())
        check(passed, "an empty filter holds a frame back");
    if (isSingleBareTerm(text)) {
        const auto negated = parseFilter(QStringLiteral("-") + text);
        check(negated.filter.has_value(), "a term parses but its negation does not");
        check(negated.filter->matches(frame, port, korvale::ax25::RadioFrameKind, &aprs) == !passed, "a negated term passes what the term passes");
    }
    return 0;
}
