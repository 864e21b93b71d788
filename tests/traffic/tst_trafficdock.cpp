// The traffic chart: its time axis reads UTC, as the monitor, the log and
// the lists do, whatever the machine's time zone (this suite runs in one
// 5:30 ahead of UTC, where local labels would be plainly wrong); the minute
// still running is drawn apart from the finished ones.
#include "trafficcounter.h"
#include "trafficdock.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QtTest>

using namespace korvale;
using namespace korvale::traffic;
using namespace Qt::StringLiterals;

namespace {

class FixedClock final : public Clock
{
public:
    DateTime utc = DateTime::fromFields(2023, 3, 15, 6, 7, 8);
    DateTime utcNow() const override { return utc; }
    DateTime localNow() const override { return utc; }
    std::chrono::milliseconds steadyNow() const override { return std::chrono::milliseconds(1'000'000); }
    QChar timeSeparator() const override { return QLatin1Char(':'); }
};

} // namespace

class TestTrafficDock : public QObject
{
    Q_OBJECT

private slots:
    void timeAxisReadsUtc()
    {
        FixedClock clock;
        TrafficCounter counter(clock);
        counter.setRedrawInterval(std::chrono::milliseconds(0));
        TrafficDock dock(counter);
        counter.add(clock.utc, 0);
        const auto *view = dock.findChild<QChartView *>();
        QVERIFY(view);
        const QList<QAbstractAxis *> bottom = view->chart()->axes(Qt::Horizontal);
        const auto *axis = bottom.isEmpty() ? nullptr : qobject_cast<const QDateTimeAxis *>(bottom.first());
        QVERIFY(axis);
        QCOMPARE(axis->titleText(), u"UTC"_s);
        // The axis draws its labels in the machine's local time.
        QCOMPARE(axis->max().toString(axis->format()), u"06:08"_s);
        QCOMPARE(axis->min().toString(axis->format()), u"05:08"_s);
    }

    void unfinishedMinuteDrawnApart_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("live traffic") << true;
        QTest::newRow("an opened file") << false;
    }

    // The minute the clock is in has had 8 of its 60 seconds: its count on
    // the line would make every busy channel seem to fall silent. The line
    // ends with the last finished minute and the running one is a point of
    // its own, out of the legend. A file's last minute is as whole as the
    // file, and stays on the line.
    void unfinishedMinuteDrawnApart()
    {
        QFETCH(bool, live);
        FixedClock clock;
        TrafficCounter counter(clock);
        counter.setRedrawInterval(std::chrono::milliseconds(0));
        counter.setFollowsClock(live);
        TrafficDock dock(counter);
        counter.add(DateTime::fromFields(2023, 3, 15, 6, 6, 30), 0, 10);
        counter.add(DateTime::fromFields(2023, 3, 15, 6, 7, 5), 0, 1);
        QList<QLineSeries *> lines;
        QList<QScatterSeries *> running;
        for (QAbstractSeries *series : dock.chartView()->chart()->series()) {
            if (auto *line = qobject_cast<QLineSeries *>(series))
                lines << line;
            else if (auto *point = qobject_cast<QScatterSeries *>(series))
                running << point;
        }
        QCOMPARE(lines.size(), 1);
        const QList<QPointF> points = lines.first()->points();
        QVERIFY(!points.isEmpty());
        QCOMPARE(points.last().y(), live ? 10.0 : 1.0);
        if (!live) {
            QVERIFY(running.isEmpty() || running.first()->points().isEmpty());
            return;
        }
        QCOMPARE(running.size(), 1);
        QCOMPARE(running.first()->points().size(), 1);
        QCOMPARE(running.first()->points().first().y(), 1.0);
        QCOMPARE(running.first()->points().first().x() - points.last().x(), 60'000.0);
        QCOMPARE(running.first()->color(), lines.first()->color());
        for (QLegendMarker *marker : dock.chartView()->chart()->legend()->markers(running.first()))
            QVERIFY(!marker->isVisible());
    }
};

QTEST_MAIN(TestTrafficDock)
#include "tst_trafficdock.moc"
