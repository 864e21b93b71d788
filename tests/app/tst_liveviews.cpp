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

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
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

} // namespace

class TestLiveViews : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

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
