// korvale-bench-monitor: the monitor view on its own, fed one packet per
// read (the costliest way frames arrive) and refreshed every 80 reads (a
// 40 ms refresh at 2,000 frames/s), with no filter, a filter that shows
// about half, one that shows none, and paused; then a find over the whole
// history. Prints key=value lines: microseconds per packet, the frames per
// second that leaves, and the find's time. With --flood it measures instead
// one read of all the packets and the refresh that draws it.
//
//   korvale-bench-monitor [--packets N] [--flood]

#include "ax25.h"
#include "findbar.h"
#include "hextext.h"
#include "monitorview.h"
#include "packetfilter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

using namespace korvale;

namespace {

std::vector<Packet> makePackets(int count)
{
    std::vector<Packet> packets;
    packets.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray line = "N" + QByteArray::number(i % 200) + "AB-" + QByteArray::number(i % 16)
                + ">APRS,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W-Test packet number " + QByteArray::number(i);
        Packet packet(DateTime::fromFields(2025, 3, 7) + DateTime{i * 10LL}, i % 2, ax25::encodeMonitorLine(line));
        packets.push_back(packet);
    }
    return packets;
}

void run(const char *name, const std::vector<Packet> &packets, const MonitorView::PacketFilter &filter, bool paused)
{
    MonitorView view;
    view.setBlockLayout({true, true});
    view.setRefreshInterval(std::chrono::hours(1));
    view.resize(900, 600);
    view.show();
    view.setPacketFilter(filter);
    view.setPaused(paused);
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < packets.size(); ++i) {
        view.appendPackets({packets[i]});
        if (i % 80 == 79)
            view.refresh();
    }
    view.refresh();
    const double microseconds = double(timer.nsecsElapsed()) / 1000.0 / double(packets.size());
    std::printf("%s_us_per_packet=%.2f\n%s_frames_per_second=%.0f\n%s_blocks_shown=%lld\n", name, microseconds, name,
                1e6 / microseconds, name, static_cast<long long>(view.shownPackets().size()));
}

// A flood: every packet in one read, drawn at once into an empty monitor,
// as the first refresh of a burst draws. As in a burst, the packets of
// each read of 80 share their time. Best of a few rounds.
void flood(std::vector<Packet> packets)
{
    for (std::size_t i = 0; i < packets.size(); ++i)
        packets[i].utc = packets[i - i % 80].utc;
    double best = 1e300;
    double drawBest = 1e300;
    for (int round = 0; round < 20; ++round) {
        MonitorView view;
        view.setBlockLayout({true, true});
        view.setRefreshInterval(std::chrono::hours(1));
        view.resize(900, 600);
        view.show();
        QElapsedTimer timer;
        timer.start();
        view.appendPackets(packets);
        const qint64 taken = timer.nsecsElapsed();
        view.refresh();
        const qint64 drawn = timer.nsecsElapsed();
        best = std::min(best, double(taken));
        drawBest = std::min(drawBest, double(drawn - taken));
    }
    std::printf("flood_take_ms=%.2f\nflood_draw_ms=%.2f\n", best / 1e6, drawBest / 1e6);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("packets"), QStringLiteral("Packets to feed."), QStringLiteral("N"),
                      QStringLiteral("20000")});
    parser.addOption({QStringLiteral("flood"), QStringLiteral("Measure one read of all the packets and its refresh.")});
    parser.process(app);
    const std::vector<Packet> packets = makePackets(parser.value(QStringLiteral("packets")).toInt());

    const filter::Filter half = *filter::parseFilter(u"call:N1*").filter;
    const filter::Filter none = *filter::parseFilter(u"call:ZZ9").filter;
    if (parser.isSet(QStringLiteral("flood"))) {
        flood(packets);
        return 0;
    }
    run("unfiltered", packets, {}, false);
    run("filter_half", packets, [&](const Packet &p) { return half.matches(p.decoded(), p.port); }, false);
    run("filter_none", packets, [&](const Packet &p) { return none.matches(p.decoded(), p.port); }, false);
    run("paused", packets, {}, true);

    MonitorView view;
    view.setBlockLayout({true, true});
    view.appendPackets(packets);
    QElapsedTimer timer;
    timer.start();
    const std::vector<TextMatch> matches =
            findMatches(searchableText(*view.document()), findPattern(QStringLiteral("wide2-1"), false, false));
    std::printf("find_history_characters=%d\nfind_matches=%zu\nfind_ms=%.2f\n", view.document()->characterCount(),
                matches.size(), double(timer.nsecsElapsed()) / 1e6);
    return 0;
}
