// Where the main window opens from its stored position.
#include "windowplacement.h"

#include <QtTest>

using namespace korvale;

using OptionalInt = std::optional<int>;
Q_DECLARE_METATYPE(OptionalInt)

class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<OptionalInt>("top");
        QTest::addColumn<OptionalInt>("left");
        QTest::addColumn<QPoint>("expected"); // (-1, -1): stays where the window system put it

        const QPoint stays(-1, -1);
        QTest::newRow("nothing stored") << OptionalInt() << OptionalInt() << stays;
        QTest::newRow("both") << OptionalInt(120) << OptionalInt(40) << QPoint(40, 120);
        QTest::newRow("top only keeps the system's left") << OptionalInt(120) << OptionalInt() << QPoint(300, 120);
        QTest::newRow("left only keeps the system's top") << OptionalInt() << OptionalInt(40) << QPoint(40, 200);
        QTest::newRow("far off every screen") << OptionalInt(5000) << OptionalInt(5000) << stays;
        QTest::newRow("negative, off the left screen") << OptionalInt(100) << OptionalInt(-2000) << stays;
        QTest::newRow("on the second screen") << OptionalInt(100) << OptionalInt(2000) << QPoint(2000, 100);
        // 700 wide: half of it is 350; at left 1570 on a 1920-wide screen
        // exactly 350 lie on the first screen, and the rest on the second.
        QTest::newRow("across two screens") << OptionalInt(100) << OptionalInt(1570) << QPoint(1570, 100);
        QTest::newRow("half on a screen counts") << OptionalInt(100) << OptionalInt(3490) << QPoint(3490, 100);
        QTest::newRow("less than half") << OptionalInt(100) << OptionalInt(3491) << stays;
        QTest::newRow("hanging below the last screen") << OptionalInt(900) << OptionalInt(100) << stays;
    }

    void placement()
    {
        QFETCH(OptionalInt, top);
        QFETCH(OptionalInt, left);
        QFETCH(QPoint, expected);
        // Two screens side by side; the window system put the window at 300,200.
        const QList<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1080)};
        const auto place = storedPlacement(top, left, QPoint(300, 200), QSize(700, 460), screens);
        QCOMPARE(place.value_or(QPoint(-1, -1)), expected);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
