// A watch entry as settings.ini keeps it ("call N0CALL-*", "filter
// aprs:weather"): whatever the text, parseStoredEntry() gives either an
// entry and no error or an error and no entry; a good entry's stored text
// reads back as the same entry, and a list of it holds a few packets
// without fault.

#include "ax25.h"
#include "callpattern.h"
#include "packet.h"
#include "watchlist.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const QString &text, const char *what)
{
    std::fprintf(stderr, "parseStoredEntry(\"%s\"): %s\n", qPrintable(text), what);
    std::abort();
}

korvale::Packet packet(const char *line)
{
    return korvale::Packet(korvale::DateTime{0}, 0, korvale::ax25::encodeMonitorLine(line));
}

void check(const QString &text)
{
    using namespace korvale::alerts;
    const WatchEntryParse parsed = parseStoredEntry(text);
    if (parsed.entry.has_value() == !parsed.error.isEmpty())
        fault(text, "an entry and an error, or neither");
    if (!parsed.entry)
        return;
    const WatchEntryParse again = parseStoredEntry(storedText(*parsed.entry));
    if (!again.entry || *again.entry != *parsed.entry)
        fault(text, "its stored text reads back as another entry");

    static const korvale::Packet packets[] = {
            packet("N0CALL-7>APRS,WIDE1-1*:!4903.50N/07201.75W>088/036hello"),
            packet("W1AW>APRS::N0CALL   :hi{1"),
            packet("N1GATE>APRS:}K1ABC>APRS,TCPIP,N1GATE*::N0CALL-5 :via gate{2"),
    };
    const WatchList list({*parsed.entry}, korvale::CallMatcher(QStringLiteral("N0CALL"), {QStringLiteral("N0CALL-*")}),
                         true);
    for (const korvale::Packet &p : packets) {
        for (const WatchHit &hit : list.hits(p)) {
            if (hit.key.isEmpty() || hit.summary.isEmpty())
                fault(text, "a hit without a key or a summary");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
