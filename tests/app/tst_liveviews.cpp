// The live views across an opened file: what the station list, the
// messages, the map and the traffic chart heard live is still there when
// the window comes back from the file, and so is what came while the file
// was shown.
#include "ax25.h"
#include "filesupport.h"
#include "hextext.h"
#include "mapstations.h"
#include "mapwidget.h"
#include "programsupport.h"
#include "stationsdock.h"
#include "testsupport.h"
#include "theme.h"

#include <QDockWidget>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace std::chrono_literals;

namespace {

struct Program : ProgramWindows<FakeClock>
{
    explicit Program(const QString &dir)
        : ProgramWindows(dir, [](Environment &env) {
              env.connectInterval = 20ms;
              env.monitorRefreshInterval = 0ms;
          })
    {
    }

    int stationRows() const
    {
        const auto *dock = form->findChild<stations::StationsDock *>();
        return dock ? dock->view()->model()->rowCount() : -1;
    }
    int mapStations() const
    {
        auto *map = form->findChild<map::MapWidget *>();
        return map ? int(map->scene().stations->stations().size()) : -1;
    }
    int trafficThisMinute() const
    {
        const traffic::TrafficHistory &history = form->run().traffic().history();
        return int(history.count(0, history.newestMinute()));
    }
    // The Messages dock's list: a conversation per pair of stations.
    QStringList conversations() const
    {
        QStringList shown;
        if (const auto *list = form->findChild<QListWidget *>(QStringLiteral("MessagesConversations"))) {
            for (int row = 0; row < list->count(); ++row)
                shown << list->item(row)->text();
        }
        return shown;
    }
};

QByteArray framesFrom(int first, int count)
{
    QByteArray frames;
    for (int i = first; i < first + count; ++i)
        frames += rawFrame(ax25::encodeMonitorLine(
                QStringLiteral("S%1>APRS:!4903.%2N/07201.75W>").arg(i, 4, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1()));
    return frames;
}

// The strongest contrast any pixel of the rectangle makes with the colour
// at its top left corner, the row's background.
double strongestContrast(const QImage &image, QRect rect)
{
    const QRgb background = image.pixel(rect.topLeft());
    double best = 1.0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrastRatio(image.pixel(x, y) | 0xff000000u, background | 0xff000000u));
    return best;
}

} // namespace

class TestLiveViews : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    // The station list and Messages keep a selected row readable in both
    // themes, also after a switch while the window is shown.
    void selectedRowsReadableInTheWindow_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << true;
        QTest::newRow("light, then dark") << false << true;
        QTest::newRow("dark, then light") << true << false;
    }

    void selectedRowsReadableInTheWindow()
    {
        QFETCH(bool, startDark);
        QFETCH(bool, dark);
        LocalEngine engine;
        QVERIFY(writeFile(dir() + "/settings.ini",
                          "[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=" + QByteArray::number(engine.port()) + "\r\n"
                          + (startDark ? "[VIEW]\r\nTheme=Dark\r\n" : "")));
        Program program(dir());
        program.form->resize(1200, 800);
        program.form->show();
        QTRY_VERIFY(engine.last());
        engine.send(framesFrom(0, 3) + rawFrame(ax25::encodeMonitorLine("W1AW>APRS::N0CALL   :hello{1")));
        QTRY_COMPARE(program.stationRows(), 4);
        QTRY_COMPARE(program.conversations().size(), 1);
        program.form->setTheme(dark ? ThemeVariant::Dark : ThemeVariant::Light);
        QApplication::processEvents();

        auto *stations = program.form->findChild<stations::StationsDock *>()->view();
        auto *list = program.form->findChild<QListWidget *>(QStringLiteral("MessagesConversations"));
        auto *messages = program.form->findChild<QTreeWidget *>(QStringLiteral("MessagesList"));
        QVERIFY(stations && list && messages);
        for (QDockWidget *dock : program.form->findChildren<QDockWidget *>())
            dock->show();
        QApplication::processEvents();
        stations->selectRow(0);
        list->setCurrentRow(0);
        QTRY_VERIFY(messages->topLevelItemCount() > 0);
        messages->setCurrentItem(messages->topLevelItem(0));
        for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(stations), static_cast<QAbstractItemView *>(list),
                                        static_cast<QAbstractItemView *>(messages)}) {
            QVERIFY2(view->isVisible(), qPrintable(view->objectName()));
            const QImage rows = view->viewport()->grab().toImage();
            const QRect cell = view->visualRect(view->model()->index(0, 0)).adjusted(1, 1, -1, -1) & rows.rect();
            const double text = strongestContrast(rows, cell);
            QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("%1: selected row %2:1 on %3")
                                                  .arg(view->objectName()).arg(text, 0, 'f', 2)
                                                  .arg(QColor(rows.pixel(cell.topLeft())).name())));
        }
    }

    // Thirty stations and a message live, then a log of one station opened
    // and closed again: the list shows every live station, those heard
    // while the file was shown included, and the messages are all there.
    void returningFromAFileKeepsTheLiveViews()
    {
        LocalEngine engine;
        QVERIFY(writeFile(dir() + "/settings.ini",
                          "[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=" + QByteArray::number(engine.port()) + "\r\n"));
        Program program(dir());
        QTRY_VERIFY(engine.last());
        engine.send(framesFrom(0, 30) + rawFrame(ax25::encodeMonitorLine("W1AW>APRS::N0CALL   :hello{1")));
        QTRY_COMPARE(program.stationRows(), 31);
        QTRY_COMPARE(program.conversations().size(), 1);
        QCOMPARE(program.mapStations(), 30);
        QCOMPARE(program.trafficThisMinute(), 31);

        const QString log = dir() + "/old.log";
        QVERIFY(writeFile(log, "2023-05-06T07:08:09UTC\r\n" + toHexText(ax25::encodeMonitorLine("N1CALL>APRS:from the past"))
                                       + "\r\n"));
        QVERIFY(program.form->openFile(log));
        QTRY_VERIFY(program.form->windowTitle().contains(QLatin1String("Showing old.log: 1 frames")));
        QTRY_COMPARE(program.stationRows(), 1);
        QTRY_COMPARE(program.conversations().size(), 0);
        QCOMPARE(program.mapStations(), 0);

        // Heard while the file is shown: not in its views, but kept.
        engine.send(framesFrom(30, 2) + rawFrame(ax25::encodeMonitorLine("K2ABC>APRS::W1AW     :back{2")));
        QTRY_COMPARE(program.form->packetMonitor().packetCount(), 34);
        QTest::qWait(50);
        QCOMPARE(program.stationRows(), 1);

        program.form->N2Click();
        QTRY_COMPARE(program.stationRows(), 34);
        QTRY_COMPARE(program.conversations().size(), 2);
        QCOMPARE(program.mapStations(), 32);
        QCOMPARE(program.trafficThisMinute(), 34);
        QVERIFY(program.form->findChild<QPlainTextEdit *>(QStringLiteral("RichEdit1"))->toPlainText().isEmpty());
    }

private:
    QString dir() const { return m_dir->path(); }
    std::optional<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestLiveViews)
#include "tst_liveviews.moc"
