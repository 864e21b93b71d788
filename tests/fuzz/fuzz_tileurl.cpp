// The tile URL template from settings.ini: whatever the text, parse() gives
// a template or an error naming the fault, never both; a template's URL of
// any tile is a valid http(s) URL with a host, the template's own (but for
// the sub-domain {s} picks), that normalising its path leaves as it is.

#include "tileurl.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const QString &text, const char *what)
{
    std::fprintf(stderr, "TileUrlTemplate::parse(\"%s\"): %s\n", qPrintable(text), what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace korvale::map;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const auto parsed = TileUrlTemplate::parse(text, &error);
    if (parsed.has_value() == !error.isEmpty())
        fault(text, "a template and an error, or neither");
    if (!parsed)
        return 0;
    for (const TileId tile : {TileId{0, 0, 0}, TileId{7, 100, 3}, TileId{MaxZoom, (1 << MaxZoom) - 1, 0}}) {
        const QUrl url = parsed->url(tile);
        if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
            fault(text, "a tile URL that is not a valid http(s) URL");
        if (url.adjusted(QUrl::NormalizePathSegments) != url)
            fault(text, "a tile URL whose path normalising changes");
        // {s} may be in the host: then only the sub-domain differs.
        if (!text.contains(u"{s}") && url.host().toLower() != parsed->host())
            fault(text, "a tile URL on another host");
    }
    return 0;
}
