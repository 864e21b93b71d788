// korvaled itself, started as systemd starts it: no DISPLAY, no
// QT_QPA_PLATFORM (CTest takes both away), NOTIFY_SOCKET naming a socket
// of the test's own. It is ready once its files are open, takes SIGHUP
// for a changed engine list, and ended by SIGTERM in the middle of a
// flood it leaves the log, the capture and the database readable and
// whole, within two seconds.
#include "capturesupport.h"
#include "filesupport.h"
#include "notifysupport.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray agwpeEngineAt(quint16 port)
{
    return "[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=" + QByteArray::number(port) + "\r\n";
}

// korvaled with its folders in dir and the notification socket.
struct Daemon
{
    explicit Daemon(const QTemporaryDir &dir) : listener(dir.filePath(u"notify"_s))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"NOTIFY_SOCKET"_s, listener.path());
        environment.insert(u"KORVALE_CONNECT_INTERVAL_MS"_s, u"100"_s);
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(KORVALED));
        process.setArguments({u"--settings"_s, dir.filePath(u"settings.ini"_s), u"--log-dir"_s, dir.filePath(u"log"_s),
                              u"--data-dir"_s, dir.filePath(u"data"_s)});
    }
    ~Daemon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void signal(int number) const { ::kill(pid_t(process.processId()), number); }

    NotifyListener listener;
    QProcess process;
};

QString logIn(const QTemporaryDir &dir)
{
    const QStringList logs = QDir(dir.filePath(u"log"_s)).entryList({u"*.log"_s}, QDir::Files);
    return logs.size() == 1 ? dir.filePath(u"log/"_s + logs.front()) : QString();
}

} // namespace

class TestKorvaled : public QObject
{
    Q_OBJECT

private slots:
    // As a service runs it: no display of any kind.
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
        QVERIFY(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        QVERIFY(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    }

    // Ready with the day's log open; SIGHUP moves engine 1 and adds a
    // KISS engine; SIGTERM ends it at once with status 0.
    void readyReloadAndEnd()
    {
        LocalEngine first;
        LocalEngine moved;
        LocalEngine kiss;
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(u"settings.ini"_s), agwpeEngineAt(first.port())));
        Daemon daemon(dir);
        daemon.process.start();
        QVERIFY(daemon.process.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(daemon.listener.count("READY=1"), 1, 10000);
        QVERIFY(!logIn(dir).isEmpty());
        QTRY_COMPARE(first.clients.size(), 1);
        QTRY_VERIFY(daemon.listener.lastStatus().startsWith(u"1 of 1 engines connected"_s));

        QVERIFY(writeFile(dir.filePath(u"settings.ini"_s),
                          agwpeEngineAt(moved.port()) + "[ENGINE2]\r\nKind=kiss-tcp\r\nHost=127.0.0.1\r\nPort="
                                  + QByteArray::number(kiss.port()) + "\r\n"));
        daemon.signal(SIGHUP);
        QTRY_COMPARE(moved.clients.size(), 1);
        QTRY_COMPARE(kiss.clients.size(), 1);
        QTRY_COMPARE(first.last()->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(daemon.listener.count("READY=1"), 2);
        QTRY_VERIFY(daemon.listener.lastStatus().startsWith(u"2 of 2 engines connected"_s));
        QVERIFY(daemon.process.state() == QProcess::Running);

        daemon.signal(SIGTERM);
        QVERIFY(daemon.process.waitForFinished(2000));
        QCOMPARE(daemon.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(daemon.process.exitCode(), 0);
        const QString journal = QString::fromUtf8(daemon.process.readAllStandardError());
        for (const QString &line : journal.split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(QRegularExpression(u"^<[3-6]>"_s).match(line).hasMatch(), qPrintable(line));
        QVERIFY2(journal.contains(u"<6>Settings read again"_s), qPrintable(journal));
        QVERIFY2(journal.contains(u"<6>Stopped after"_s), qPrintable(journal));
        QTRY_COMPARE(daemon.listener.count("STOPPING=1"), 1);
    }

    // SIGTERM in a flood: ended within two seconds, every record of the
    // log whole (the converter reads every one without a fault), the
    // capture whole (capinfos, tshark), the database whole with the
    // stations in it (SQLite's integrity check).
    void sigtermDuringFlood()
    {
        QTemporaryDir dir;
        QProcess sim;
        sim.start(QStringLiteral(KORVALE_ENGINE_SIM), {u"--port"_s, u"0"_s, u"--rate"_s, u"0"_s, u"--quiet"_s,
                                                        u"--stations"_s, u"500"_s});
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY(sim.canReadLine());
        const QString listening = QString::fromUtf8(sim.readLine()).trimmed();
        const QRegularExpressionMatch port = QRegularExpression(u":(\\d+)$"_s).match(listening);
        QVERIFY2(port.hasMatch(), qPrintable(listening));
        QVERIFY(writeFile(dir.filePath(u"settings.ini"_s), agwpeEngineAt(port.captured(1).toUShort())));

        Daemon daemon(dir);
        daemon.process.start();
        QTRY_COMPARE_WITH_TIMEOUT(daemon.listener.count("READY=1"), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(logIn(dir)).size() > 2'000'000, 20000);
        QElapsedTimer ending;
        ending.start();
        daemon.signal(SIGTERM);
        QVERIFY(daemon.process.waitForFinished(5000));
        const qint64 took = ending.elapsed();
        QVERIFY2(took < 2000, qPrintable(u"%1 ms"_s.arg(took)));
        QCOMPARE(daemon.process.exitCode(), 0);
        sim.kill();
        sim.waitForFinished();

        const QString log = logIn(dir);
        const QByteArray bytes = readAll(log);
        QVERIFY(bytes.endsWith("\r\n"));
        const qsizetype records = bytes.count("UTC\r\n");
        const ToolRun converted = runTool(QStringLiteral(KORVALE_CONVERT), {u"--to"_s, u"text"_s, log});
        QCOMPARE(converted.exitCode, 0);
        QVERIFY2(converted.err.isEmpty(), converted.err.constData());
        QCOMPARE(converted.out.count('\n'), records);

        const QString capture = log.chopped(4) + u".pcap"_s;
        if (haveTool(u"capinfos"_s)) {
            const ToolRun info = runTool(u"capinfos"_s, {u"-c"_s, u"-M"_s, capture});
            QCOMPARE(info.exitCode, 0);
            QVERIFY2(info.err.isEmpty(), info.err.constData());
            const QRegularExpressionMatch packets = QRegularExpression(u"Number of packets:\\s+(\\d+)"_s)
                                                            .match(QString::fromUtf8(info.out));
            QVERIFY(packets.hasMatch());
            QCOMPARE(packets.captured(1).toLongLong(), qint64(records));
        }

        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
            db.setDatabaseName(dir.filePath(u"data/stations.sqlite"_s));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(u"PRAGMA integrity_check"_s) && query.next());
            QCOMPARE(query.value(0).toString(), u"ok"_s);
            QVERIFY(query.exec(u"SELECT COUNT(*) FROM stations"_s) && query.next());
            QVERIFY(query.value(0).toInt() > 0);
        }
        QSqlDatabase::removeDatabase(u"check"_s);
    }
};

QTEST_GUILESS_MAIN(TestKorvaled)
#include "tst_korvaled.moc"
