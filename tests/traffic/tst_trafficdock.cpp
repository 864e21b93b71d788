// The traffic chart: its time axis reads UTC, as the monitor, the log and
// the lists do, whatever the machine's time zone (this suite runs in one
// 5:30 ahead of UTC, where local labels would be plainly wrong).
#include "trafficcounter.h"
#include "trafficdock.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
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
};

QTEST_MAIN(TestTrafficDock)
#include "tst_trafficdock.moc"
