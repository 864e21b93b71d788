// The main window's size at start, from the stored one, fitted to the
// screen it opens on.
#include "windowsize.h"

#include <QtTest>

#include <limits>

using namespace korvale;

using OptionalInt = std::optional<int>;
Q_DECLARE_METATYPE(OptionalInt)

class TestWindowSize : public QObject
{
    Q_OBJECT

private slots:
    void fit_data()
    {
        QTest::addColumn<OptionalInt>("width");
        QTest::addColumn<OptionalInt>("height");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("expected");

        const QSize minimum(680, 420);
        constexpr int Max = std::numeric_limits<int>::max();
        QTest::newRow("as stored") << OptionalInt(1000) << OptionalInt(700) << minimum << QSize(1000, 700);
        QTest::newRow("nothing stored: the minimum") << OptionalInt() << OptionalInt() << minimum << minimum;
        QTest::newRow("one of the two stored") << OptionalInt(1000) << OptionalInt() << minimum << minimum;
        QTest::newRow("smaller than the minimum") << OptionalInt(100) << OptionalInt(50) << minimum << minimum;
        QTest::newRow("zero and negative") << OptionalInt(0) << OptionalInt(-300) << minimum << minimum;
        // The screen's 1600 x 870 available, less the frame's 10 x 40.
        QTest::newRow("wider than the screen") << OptionalInt(3296) << OptionalInt(700) << minimum << QSize(1590, 700);
        QTest::newRow("far too large") << OptionalInt(40000) << OptionalInt(30000) << minimum << QSize(1590, 830);
        QTest::newRow("the largest integer") << OptionalInt(Max) << OptionalInt(Max) << minimum << QSize(1590, 830);
        QTest::newRow("the screen exactly") << OptionalInt(1590) << OptionalInt(830) << minimum << QSize(1590, 830);
        // A window cannot be smaller than its minimum; it is the least it can be.
        QTest::newRow("minimum larger than the screen") << OptionalInt(Max) << OptionalInt(500) << QSize(2000, 420)
                                                        << QSize(2000, 500);
    }

    void fit()
    {
        QFETCH(OptionalInt, width);
        QFETCH(OptionalInt, height);
        QFETCH(QSize, minimum);
        QFETCH(QSize, expected);
        // A screen of 1600 x 900 beside a first one, a panel of 30 below.
        const QRect available(1920, 0, 1600, 870);
        QCOMPARE(fittedWindowSize(width, height, minimum, QSize(10, 40), available), expected);
    }

    // Without a screen (none known yet) only the minimum holds.
    void noScreen()
    {
        QCOMPARE(fittedWindowSize(40000, 300, QSize(680, 420), QSize(), QRect()), QSize(40000, 420));
    }
};

QTEST_GUILESS_MAIN(TestWindowSize)
#include "tst_windowsize.moc"
