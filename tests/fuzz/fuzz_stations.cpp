// Any frames into the station list and the map, which share one station
// index: each input line is a monitor line (SOURCE>DEST,PATH:INFO) made
// into a frame, or, when it is not one, taken as the raw bytes of a frame.
// The list then sorts on every column both ways, and every row's details
// and CSV line are made, and the map finds each of its stations by its
// call or name: nothing from the air may break a row, a sort, the details
// text or the index.

#include "mapstations.h"
#include "packet.h"
#include "stationdetailstext.h"
#include "stationindex.h"
#include "stationmodel.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_stations: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace korvale;
    static int argc = 1;
    static char name[] = "fuzz_stations";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<Packet> packets;
    const DateTime start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);
    qint64 seconds = 0;
    for (const QByteArray &line : input.split('\n')) {
        QByteArray frame = ax25::encodeMonitorLine(line);
        if (frame.isEmpty())
            frame = line;
        packets.emplace_back(DateTime{start.msecs + 1000 * seconds}, int(seconds % 3), frame);
        ++seconds;
    }
    // A small bound, so that dropping rows is fuzzed too.
    StationIndex index;
    stations::StationModel model(index, 8);
    map::MapStations places(index);
    model.setMyPosition(geo::Position{49.0583, -72.0292});
    std::vector<stations::HeardFrame> heard;
    for (const Packet &packet : packets)
        heard.push_back({packet.utc, packet.port, &packet.decoded(), packet.byteCount, 0, &packet});
    model.add(heard);
    model.publish();
    places.take(packets);
    for (size_t i = 0; i < places.stations().size(); ++i) {
        const int found = places.indexOf(places.stations()[i].call);
        check(found >= 0 && places.stations()[size_t(found)].call == places.stations()[i].call,
              "a station on the map not found by its name");
    }
    for (StationId id = 0; id < StationId(index.size()); ++id)
        check(index.find(index.key(id)) == id, "a key not found under its own id");
    check(model.rowCount() <= 8 + 1, "more rows than the bound");
    for (int column = 0; column < stations::StationModel::ColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.sort(column, order);
            for (int row = 1; row < model.rowCount(); ++row)
                check(model.index(row, column).isValid(), "a row out of place");
        }
    }
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < stations::StationModel::ColumnCount; ++column)
            (void)model.data(model.index(row, column));
        const stations::StationDetails details = model.details(row);
        check(details.packets.size() <= stations::StationHistory::MaxFrames, "too many frames kept");
        check(details.positions.size() <= stations::StationHistory::MaxPositions, "too many positions kept");
        const QString html = stations::detailsHtml(details, BlockLayout{true, true, true});
        check(!html.isEmpty(), "empty details");
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    check(model.writeCsv(buffer).isEmpty(), "the CSV could not be written to memory");
    return 0;
}
