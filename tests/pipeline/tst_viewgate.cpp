// The views show live traffic or an opened file, never a mix of the two;
// the live traffic's own views hear all of it, whatever is shown.
#include "viewgate.h"

#include <QtTest>

using namespace korvale;

namespace {

// Notes which view took which packets, by their byte counts.
struct View final : PacketSink
{
    View(QString name, QStringList &seen) : name(std::move(name)), seen(seen) {}
    void take(std::span<const Packet> packets) override
    {
        for (const Packet &packet : packets)
            seen << name + QString::number(packet.byteCount);
    }
    QString name;
    QStringList &seen;
};

std::vector<Packet> packets(std::initializer_list<int> sizes)
{
    std::vector<Packet> result;
    for (int size : sizes)
        result.emplace_back(DateTime(), 0, QByteArray(size, 'x'));
    return result;
}

} // namespace

class TestViewGate : public QObject
{
    Q_OBJECT

private slots:
    void showsOneSourceAtATime()
    {
        QStringList seen;
        View monitor(QStringLiteral("m"), seen);
        View stations(QStringLiteral("s"), seen);
        ViewGate gate;
        gate.addView(monitor);
        gate.addView(stations);
        QCOMPARE(gate.shown(), ViewGate::Source::Live);

        gate.liveInput().take(packets({1, 2}));
        gate.fileInput().take(packets({3}));
        QCOMPARE(seen, (QStringList{"m1", "m2", "s1", "s2"}));

        seen.clear();
        gate.show(ViewGate::Source::File);
        gate.liveInput().take(packets({4}));
        gate.fileInput().take(packets({5}));
        QCOMPARE(seen, (QStringList{"m5", "s5"}));

        // Back to live: what the file still delivers is not shown.
        seen.clear();
        gate.show(ViewGate::Source::Live);
        gate.fileInput().take(packets({6}));
        gate.liveInput().take(packets({7}));
        QCOMPARE(seen, (QStringList{"m7", "s7"}));
    }

    // The live views take every live packet, also while a file is shown;
    // the file's own views take the file's packets only while it is shown,
    // and before the views of what is shown.
    void liveViewsHearEverything()
    {
        QStringList seen;
        View monitor(QStringLiteral("m"), seen);
        View live(QStringLiteral("l"), seen);
        View file(QStringLiteral("f"), seen);
        ViewGate gate;
        gate.addView(monitor);
        gate.addLiveView(live);
        gate.setFileViews(&file);

        gate.liveInput().take(packets({1}));
        gate.fileInput().take(packets({2}));
        QCOMPARE(seen, (QStringList{"l1", "m1"}));

        seen.clear();
        gate.show(ViewGate::Source::File);
        gate.liveInput().take(packets({3}));
        gate.fileInput().take(packets({4}));
        QCOMPARE(seen, (QStringList{"l3", "f4", "m4"}));

        // The file's views gone, its packets still reach the monitor.
        seen.clear();
        gate.setFileViews(nullptr);
        gate.fileInput().take(packets({5}));
        gate.show(ViewGate::Source::Live);
        gate.liveInput().take(packets({6}));
        QCOMPARE(seen, (QStringList{"m5", "l6", "m6"}));
    }
};

QTEST_APPLESS_MAIN(TestViewGate)
#include "tst_viewgate.moc"
