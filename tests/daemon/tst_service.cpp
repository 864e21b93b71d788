// korvaled's run in this process (no window, a QCoreApplication), with the
// clock in the test's hands and systemd's notification socket played by
// the test: ready only once the files are open, the status line, the
// watchdog, the daily switch of log and capture at midnight, the settings
// read again, the free space, the alerts and every message as one journal
// line.
#include "capturesupport.h"
#include "daemoncommandline.h"
#include "filesupport.h"
#include "journal.h"
#include "notifysupport.h"
#include "service.h"
#include "systemdnotifier.h"
#include "testsupport.h"

#include "ax25.h"
#include "kiss.h"

#include <algorithm>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace korvale;
using namespace korvale::service;
using namespace korvale::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QByteArray frameOf(const char *monitorLine)
{
    return ax25::encodeMonitorLine(monitorLine);
}

// The journal's lines, read back from the file it writes to.
struct JournalFile
{
    JournalFile() : file(std::tmpfile()), journal(file) {}
    ~JournalFile() { std::fclose(file); }
    QStringList lines() const
    {
        std::fflush(file);
        std::rewind(file);
        QByteArray all;
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
            all.append(buffer, qsizetype(got));
        std::fseek(file, 0, SEEK_END);
        QStringList result = QString::fromUtf8(all).split(u'\n');
        result.removeAll(QString());
        return result;
    }
    QStringList linesWith(const QString &text) const { return lines().filter(text); }

    std::FILE *file;
    Journal journal;
};

struct Fixture
{
    explicit Fixture(const QByteArray &settingsText, std::chrono::microseconds watchdog = 0us)
        : listener(dir.filePath(u"notify"_s))
        , notifier(listener.path(), watchdog)
    {
        QVERIFY(writeFile(dir.filePath(u"settings.ini"_s), settingsText));
        Service::Setup setup;
        setup.settingsFile = dir.filePath(u"settings.ini"_s);
        setup.logDir = dir.filePath(u"log"_s);
        setup.dataDir = dir.filePath(u"data"_s);
        setup.clock = &clock;
        setup.connectInterval = 50ms;
        setup.statusInterval = 20ms;
        setup.freeSpace = [this](const QString &) { return freeSpace; };
        service = std::make_unique<Service>(setup, journalFile.journal, notifier);
    }

    QTemporaryDir dir;
    FakeClock clock;
    NotifyListener listener;
    SystemdNotifier notifier;
    JournalFile journalFile;
    std::optional<qint64> freeSpace = 100LL << 30;
    std::unique_ptr<Service> service;
};

QByteArray agwpeEngineAt(quint16 port)
{
    return "[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=" + QByteArray::number(port) + "\r\n";
}

} // namespace

class TestService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication")); }

    // READY=1 comes once, after the log is open; the status then follows
    // the engine and the packets of the day; the watchdog is answered
    // from the event loop, twice as often as asked.
    void readyStatusAndWatchdog()
    {
        LocalEngine engine;
        Fixture f(agwpeEngineAt(engine.port()), 200ms);
        QVERIFY(f.service->start());
        QTRY_COMPARE(f.listener.count("READY=1"), 1);
        QVERIFY(QFileInfo::exists(f.service->run()->log().fileName()));
        QVERIFY(f.listener.lastStatus().startsWith(u"0 of 1 engines connected, 0 packets today"_s));
        QTRY_VERIFY(!engine.clients.isEmpty());
        QTRY_COMPARE(f.listener.lastStatus(), u"1 of 1 engines connected, 0 packets today"_s);
        engine.send(rawFrame(frameOf("N0CALL>APRS:one")) + rawFrame(frameOf("N0CALL>APRS:two")));
        QTRY_COMPARE(f.listener.lastStatus(), u"1 of 1 engines connected, 2 packets today"_s);
        const int before = f.listener.count("WATCHDOG=1");
        QTest::qWait(450);
        QVERIFY2(f.listener.count("WATCHDOG=1") - before >= 3, QByteArray::number(f.listener.count("WATCHDOG=1") - before));

        // The count is of the day: past midnight it starts again.
        f.clock.utc = f.clock.utc + DateTime{DateTime::msecsPerDay};
        QTRY_COMPARE(f.listener.lastStatus(), u"1 of 1 engines connected, 0 packets today"_s);

        // The link tries again at once: the status may already say so.
        const qsizetype sent = f.listener.messages.size();
        engine.last()->close();
        QTRY_VERIFY(std::any_of(f.listener.messages.cbegin() + sent, f.listener.messages.cend(), [](const QByteArray &m) {
            return m.contains("STATUS=0 of 1 engines connected, 0 packets today");
        }));
        f.service->stop();
        QTRY_COMPARE(f.listener.count("STOPPING=1"), 1);
        QCOMPARE(f.listener.count("READY=1"), 1);
    }

    // The abstract namespace, as systemd names its socket in a container.
    void abstractSocket()
    {
        const QString name = u"@korvaled-test-%1"_s.arg(QCoreApplication::applicationPid());
        NotifyListener listener(name);
        SystemdNotifier notifier(name, 0us);
        QVERIFY(notifier.notify("READY=1"));
        QTRY_COMPARE(listener.count("READY=1"), 1);
        SystemdNotifier none;
        QVERIFY(!none.isActive());
        QVERIFY(!none.notify("READY=1"));
    }

    // A record at 23:59:59.999 is in the day's log and capture, the first
    // after midnight in the next day's; each capture reads in tshark.
    void midnightSwitchesLogAndCapture()
    {
        LocalEngine engine;
        Fixture f(agwpeEngineAt(engine.port()));
        f.clock.utc = DateTime::fromFields(2027, 1, 4, 23, 59, 59, 0);
        QVERIFY(f.service->start());
        const QString day1 = f.dir.filePath(u"log/2027-01-04T00-00-00UTC"_s);
        const QString day2 = f.dir.filePath(u"log/2027-01-05T00-00-00UTC"_s);
        QCOMPARE(f.service->run()->log().fileName(), day1 + u".log"_s);
        QTRY_VERIFY(!engine.clients.isEmpty());
        QTRY_COMPARE(f.service->run()->links().status(0), EngineLink::Status::Connected);

        f.clock.utc = DateTime::fromFields(2027, 1, 4, 23, 59, 59, 999);
        engine.send(rawFrame(frameOf("W1AW>APRS:before")));
        QTRY_COMPARE(f.service->run()->counters().packetCount(), 1);
        f.clock.utc = DateTime::fromFields(2027, 1, 5, 0, 0, 0, 0);
        engine.send(rawFrame(frameOf("W1AW>APRS:after")) + rawFrame(frameOf("N0CALL>APRS:after")));
        QTRY_COMPARE(f.service->run()->counters().packetCount(), 3);
        f.service->stop();

        QCOMPARE(readAll(day1 + u".log"_s).count("UTC\r\n"), 1);
        QCOMPARE(readAll(day2 + u".log"_s).count("UTC\r\n"), 2);
        QVERIFY(readAll(day1 + u".log"_s).startsWith("2027-01-04T23:59:59UTC\r\n"));
        QVERIFY(readAll(day2 + u".log"_s).startsWith("2027-01-05T00:00:00UTC\r\n"));
        if (!haveTool(u"tshark"_s))
            QSKIP("tshark is not installed");
        QCOMPARE(tsharkFrames(day1 + u".pcap"_s), QStringList{u"0|W1AW|APRS"_s});
        QCOMPARE(tsharkFrames(day2 + u".pcap"_s), (QStringList{u"0|W1AW|APRS"_s, u"0|N0CALL|APRS"_s}));
        QCOMPARE(f.journalFile.linesWith(u"<6>Logging to "_s + day2 + u".log"_s).size(), 1);
    }

    // SIGHUP's work: a changed engine 1 reconnects at its new place, an
    // added KISS engine connects, and the files are reopened under their
    // names (one moved away is made anew).
    void reloadAppliesTheEngineList()
    {
        LocalEngine first;
        LocalEngine moved;
        LocalEngine kiss;
        Fixture f(agwpeEngineAt(first.port()));
        QVERIFY(f.service->start());
        QTRY_COMPARE(f.service->run()->links().status(0), EngineLink::Status::Connected);
        const QString log = f.service->run()->log().fileName();
        QVERIFY(QFile::rename(log, log + u".old"_s));

        QVERIFY(writeFile(f.dir.filePath(u"settings.ini"_s),
                          agwpeEngineAt(moved.port()) + "[ENGINE2]\r\nKind=kiss-tcp\r\nName=KISS\r\nHost=127.0.0.1\r\nPort="
                                  + QByteArray::number(kiss.port()) + "\r\n"));
        f.service->reload();
        QTRY_COMPARE(moved.clients.size(), 1);
        QTRY_COMPARE(kiss.clients.size(), 1);
        QTRY_COMPARE(first.last()->state(), QAbstractSocket::UnconnectedState);
        QTRY_VERIFY(f.listener.lastStatus().startsWith(u"2 of 2 engines connected"_s));
        QCOMPARE(f.listener.count("RELOADING=1"), 1);
        QCOMPARE(f.listener.count("READY=1"), 2);
        QCOMPARE(f.journalFile.linesWith(u"<6>Settings read again from "_s).size(), 1);
        QVERIFY(QFileInfo::exists(log));

        kiss.send(kiss::encodeFrame(0, frameOf("N0CALL>APRS:kiss")));
        QTRY_COMPARE(f.service->run()->counters().packetCount(), 1);
        QCOMPARE(readAll(log).count("UTC\r\n"), 1);
    }

    // Under the limit the journal says so once, a warning; the run goes on.
    void lowFreeSpaceIsToldOnce()
    {
        LocalEngine engine;
        Fixture f(agwpeEngineAt(engine.port()) + "[LOG]\r\nFreeSpaceWarningMiB=200\r\n");
        f.freeSpace = 150LL << 20;
        QVERIFY(f.service->start());
        QTRY_COMPARE(f.service->run()->links().status(0), EngineLink::Status::Connected);
        f.clock.utc = f.clock.utc + DateTime{DateTime::msecsPerDay}; // a day's switch looks again
        engine.send(rawFrame(frameOf("N0CALL>APRS:x")));
        QTRY_COMPARE(f.service->run()->counters().packetCount(), 1);
        const QStringList warnings = f.journalFile.linesWith(u"<4>Only 150 MiB free"_s);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.front().contains(f.dir.filePath(u"log"_s)));
        QVERIFY(f.listener.lastStatus().contains(u"last problem: Only 150 MiB"_s));
    }

    // A watched station alerts in one notice line; text from the air
    // cannot start a line of its own.
    void alertsGoToTheJournal()
    {
        LocalEngine engine;
        Fixture f(agwpeEngineAt(engine.port()) + "[ALERTS]\r\nWatch1=call W1AW\r\n");
        QVERIFY(f.service->start());
        QTRY_COMPARE(f.service->run()->links().status(0), EngineLink::Status::Connected);
        engine.send(rawFrame(frameOf("W1AW>APRS:>fake\n<3>forged")));
        QTRY_COMPARE(f.journalFile.linesWith(u"<5>Alert: "_s).size(), 1);
        QVERIFY(f.journalFile.linesWith(u"W1AW"_s).size() >= 1);
        for (const QString &line : f.journalFile.lines()) {
            QVERIFY2(QRegularExpression(u"^<[3-6]>"_s).match(line).hasMatch(), qPrintable(line));
            QVERIFY2(!line.startsWith(u"<3>forged"_s), qPrintable(line));
        }
    }

    // A folder that cannot be made: no start, the reason in the journal,
    // and never READY=1.
    void unusableFolderFailsTheStart()
    {
        Fixture f("");
        QVERIFY(writeFile(f.dir.filePath(u"log"_s), "a file where the folder should be"));
        QVERIFY(!f.service->start());
        QCOMPARE(f.listener.count("READY=1"), 0);
        QVERIFY(f.journalFile.linesWith(u"<3>"_s).size() == 1);
    }

    void journalLines_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << 6 << u"Engine VHF: connected"_s << QByteArray("<6>Engine VHF: connected");
        QTest::newRow("line break") << 4 << u"a\nb\r"_s << QByteArray("<4>a<0x0a>b<0x0d>");
        QTest::newRow("escape and DEL") << 3 << u"\x1b[31m\x7f"_s << QByteArray("<3><0x1b>[31m<0x7f>");
        QTest::newRow("C1 CSI") << 5 << u"x\u009by"_s << QByteArray("x").prepend("<5>") + "<0xc2><0x9b>y";
        QTest::newRow("UTF-8 kept") << 5 << u"49°03.50'N 😀"_s << QByteArray("<5>") + u"49°03.50'N 😀"_s.toUtf8();
    }
    void journalLines()
    {
        QFETCH(int, priority);
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QCOMPARE(journalLine(Priority(priority), text), line);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList() << int(commandline::Action::Run) << QString();
        QTest::newRow("all") << QStringList{u"--settings"_s, u"/etc/korvale/settings.ini"_s, u"--log-dir"_s, u"/l"_s,
                                            u"--data-dir"_s, u"/d"_s, u"--engine"_s, u"kiss-tcp:[::1]:8001"_s}
                             << int(commandline::Action::Run) << QString();
        QTest::newRow("help") << QStringList{u"--help"_s} << int(commandline::Action::ShowHelp) << u"Usage: korvaled"_s;
        QTest::newRow("version") << QStringList{u"-v"_s} << int(commandline::Action::ShowVersion) << u"korvaled "_s;
        QTest::newRow("twice") << QStringList{u"--data-dir"_s, u"a"_s, u"--data-dir"_s, u"b"_s}
                               << int(commandline::Action::UsageError) << u"--data-dir given more than once."_s;
        QTest::newRow("empty") << QStringList{u"--log-dir="_s} << int(commandline::Action::UsageError)
                               << u"--log-dir needs a non-empty path."_s;
        QTest::newRow("bad engine") << QStringList{u"--engine"_s, u"agwpe:host"_s} << int(commandline::Action::UsageError)
                                    << u"--engine \"agwpe:host\""_s;
        QTest::newRow("window's option") << QStringList{u"--portable"_s} << int(commandline::Action::UsageError)
                                         << u"portable"_s;
        QTest::newRow("argument") << QStringList{u"x"_s} << int(commandline::Action::UsageError)
                                  << u"Unexpected argument \"x\"."_s;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, text);
        const DaemonCommandLine result = parseDaemonCommandLine(QStringList{u"korvaled"_s} + arguments);
        QCOMPARE(int(result.action), action);
        QVERIFY2(result.text.contains(text), qPrintable(result.text));
        if (action == int(commandline::Action::UsageError))
            QVERIFY(result.text.endsWith(u"See korvaled --help.\n"_s));
        if (arguments.size() == 8) {
            QCOMPARE(result.options.settingsFile, u"/etc/korvale/settings.ini"_s);
            QCOMPARE(result.options.logDir, u"/l"_s);
            QCOMPARE(result.options.dataDir, u"/d"_s);
            QCOMPARE(result.options.engines.size(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
