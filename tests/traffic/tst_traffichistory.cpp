// Packets per minute per port over the last hour.
#include "traffichistory.h"

#include <QTest>

using namespace korvale;
using namespace korvale::traffic;

namespace {

const DateTime Start = DateTime::fromFields(2026, 12, 15, 6, 0, 0);

DateTime at(int minutes, int seconds = 0, int msecs = 0)
{
    return {Start.msecs + (minutes * 60LL + seconds) * 1000 + msecs};
}

qint64 minute(int minutes)
{
    return TrafficHistory::minuteOf(Start) + minutes;
}

} // namespace

class TestTrafficHistory : public QObject
{
    Q_OBJECT

private slots:
    void binsByMinute_data();
    void binsByMinute();
    void emptyMinutesCountZero();
    void windowIsSixtyMinutes();
    void jumpBeyondTheWindowEmptiesIt();
    void tooOldPacketsAreCountedApart();
    void advanceOpensEmptyMinutes();
    void portsLeaveWithTheirLastPacket();
    void linesByEngineAndPort();
};

void TestTrafficHistory::binsByMinute_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("msecs");
    QTest::addColumn<int>("binFromStart");

    QTest::newRow("first millisecond") << 0 << 0 << 0;
    QTest::newRow("last millisecond") << 59 << 999 << 0;
    QTest::newRow("next minute") << 60 << 0 << 1;
    QTest::newRow("one before") << -1 << 999 << -1;
}

void TestTrafficHistory::binsByMinute()
{
    QFETCH(int, seconds);
    QFETCH(int, msecs);
    QFETCH(int, binFromStart);

    TrafficHistory history;
    QVERIFY(history.add(at(30), 0)); // puts the window around Start
    QVERIFY(history.add(at(0, seconds, msecs), 0)); // the first of its minute
    QVERIFY(!history.add(at(0, seconds, msecs), 0));
    QCOMPARE(history.count(0, minute(binFromStart)), 2u);
    QCOMPARE(history.count(0, minute(binFromStart) - 1) + history.count(0, minute(binFromStart) + 1), 0u);
}

void TestTrafficHistory::emptyMinutesCountZero()
{
    TrafficHistory history;
    QVERIFY(history.add(at(0, 10), 1));
    QVERIFY(!history.add(at(0, 50), 1));
    QVERIFY(history.add(at(3, 5), 1)); // minutes 1 and 2 heard nothing
    QVERIFY(history.add(at(4, 0), -1));
    QVERIFY(!history.add(at(4, 1), -1, 4)); // a run of four at once
    QVERIFY(!history.add(at(5, 0), -1, 0)); // none: the window stays
    QCOMPARE(history.newestMinute(), minute(4));
    QCOMPARE(history.count(1, minute(0)), 2u);
    QCOMPARE(history.count(1, minute(1)), 0u);
    QCOMPARE(history.count(1, minute(2)), 0u);
    QCOMPARE(history.count(1, minute(3)), 1u);
    QCOMPARE(history.count(-1, minute(4)), 5u);
    QCOMPARE(history.count(0, minute(0)), 0u);
    QCOMPARE(history.ports(), (QList<int>{-1, 1}));
    QCOMPARE(history.peak(), 5u);
}

void TestTrafficHistory::windowIsSixtyMinutes()
{
    TrafficHistory history;
    for (int m = 0; m < 60; ++m) {
        for (int n = 0; n <= m; ++n)
            history.add(at(m, n), 0);
    }
    QCOMPARE(history.oldestMinute(), minute(0));
    QCOMPARE(history.count(0, minute(0)), 1u);
    QCOMPARE(history.count(0, minute(59)), 60u);

    // Minute 60 pushes minute 0 out; its slot starts from zero.
    QVERIFY(history.add(at(60), 0));
    QCOMPARE(history.oldestMinute(), minute(1));
    QCOMPARE(history.count(0, minute(0)), 0u);
    QCOMPARE(history.count(0, minute(1)), 2u);
    QCOMPARE(history.count(0, minute(60)), 1u);
    QCOMPARE(history.count(0, minute(61)), 0u); // not yet
}

void TestTrafficHistory::jumpBeyondTheWindowEmptiesIt()
{
    TrafficHistory history;
    for (int m = 0; m < 10; ++m)
        history.add(at(m), 0);
    QVERIFY(history.add(at(200), 2));
    for (qint64 m = history.oldestMinute(); m < history.newestMinute(); ++m)
        QCOMPARE(history.count(2, m) + history.count(0, m), 0u);
    QCOMPARE(history.ports(), QList<int>{2});
}

void TestTrafficHistory::tooOldPacketsAreCountedApart()
{
    TrafficHistory history;
    history.add(at(100), 0);
    QVERIFY(history.add(at(41), 0)); // minute 41: the window is 41..100
    QCOMPARE(history.count(0, minute(41)), 1u);
    QVERIFY(!history.add(at(40, 59), 0));
    QVERIFY(!history.add(at(40, 59), 0, 3));
    QCOMPARE(history.tooOld(), 4);
    QCOMPARE(history.count(0, minute(40)), 0u);
}

void TestTrafficHistory::advanceOpensEmptyMinutes()
{
    TrafficHistory history;
    history.add(at(0), 0);
    QVERIFY(history.advanceTo(at(5, 30)));
    QVERIFY(!history.advanceTo(at(5, 59)));
    QVERIFY(!history.advanceTo(at(2)));
    QCOMPARE(history.newestMinute(), minute(5));
    QCOMPARE(history.count(0, minute(0)), 1u);
    // The clock opened minute 5; its first packet still redraws, the next not.
    QVERIFY(history.add(at(5, 40), 0));
    QVERIFY(!history.add(at(5, 41), 1));
}

void TestTrafficHistory::portsLeaveWithTheirLastPacket()
{
    TrafficHistory history;
    history.add(at(0), 3);
    history.add(at(30), 0);
    QCOMPARE(history.ports(), (QList<int>{0, 3}));
    history.advanceTo(at(60));
    QCOMPARE(history.ports(), QList<int>{0});
    history.clear();
    QVERIFY(history.isEmpty());
    QVERIFY(history.ports().isEmpty());
}

// Each engine's port is a line of its own; a port's count is that of every
// engine, and a line leaves as a port does.
void TestTrafficHistory::linesByEngineAndPort()
{
    TrafficHistory history;
    history.add(at(0), Line{1, 2}, 4);
    history.add(at(0), Line{1, 0}, 2);
    history.add(at(0), Line{0, 0}, 1);
    history.add(at(1), Line{-1, 0}, 8);
    QCOMPARE(history.lines(), (QList<Line>{{-1, 0}, {0, 0}, {1, 0}, {1, 2}}));
    QCOMPARE(history.count(Line{1, 0}, minute(0)), 2u);
    QCOMPARE(history.count(Line{0, 0}, minute(0)), 1u);
    QCOMPARE(history.count(Line{0, 2}, minute(0)), 0u);
    QCOMPARE(history.count(0, minute(0)), 3u);
    QCOMPARE(history.count(0, minute(1)), 8u);
    QCOMPARE(history.ports(), (QList<int>{0, 2}));
    QCOMPARE(history.peak(), 8u);
    history.add(at(59), Line{1, 2});
    history.advanceTo(at(60));
    QCOMPARE(history.lines(), (QList<Line>{{-1, 0}, {1, 2}}));
    QCOMPARE(history.ports(), (QList<int>{0, 2}));
}

QTEST_APPLESS_MAIN(TestTrafficHistory)
#include "tst_traffichistory.moc"
