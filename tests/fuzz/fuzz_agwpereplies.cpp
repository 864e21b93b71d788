// Any bytes as the engine's version ('R') and port list ('G') replies:
// a result or an error, and a port list that keeps the engine's order.

#include "agwpereplies.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_agwpereplies: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace korvale;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    QString error;
    const auto version = agwpe::parseVersionReply(input, &error);
    check(version.has_value() == (input.size() >= agwpe::VersionReplySize), "version accepted or refused wrongly");
    check(version.has_value() == error.isEmpty(), "version error message does not match the result");

    error.clear();
    const auto list = agwpe::parsePortListReply(input, &error);
    check(list.has_value() == error.isEmpty(), "port list error message does not match the result");
    if (!list)
        return 0;
    check(list->announcedCount >= 0 && list->announcedCount <= 999, "port count out of range");
    int previous = -1;
    for (const agwpe::RadioPort &port : list->ports) {
        check(port.index > previous, "ports out of order");
        previous = port.index;
        check(!port.entry.isEmpty() && port.entry == port.entry.trimmed(), "empty or untrimmed entry");
        check(!port.entry.contains(u';'), "entry holds a separator");
        check(!port.entry.contains(u"INVALID CHANNEL", Qt::CaseInsensitive), "placeholder listed as a port");
        check(port.entry.endsWith(port.description), "description is not the end of its entry");
    }
    return 0;
}
