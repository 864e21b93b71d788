// The korvale executable started with folders it cannot make: each is
// named once, as it was tried, and no message names a folder the program
// never tried. Run from a copy in a scratch folder, as the portable layout
// keeps its files beside the executable.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestStartFolders : public QObject
{
    Q_OBJECT

private slots:
    void folderMessages_data();
    void folderMessages();
};

void TestStartFolders::folderMessages_data()
{
    QTest::addColumn<QString>("logDir"); // --log-dir; empty: the log folder beside the executable
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("notMessage");
    // /proc takes no new folder, not even from root.
    QTest::newRow("--log-dir") << u"/proc/korvale-no-such-folder"_s
                               << u"korvale: Error: Unable to create folder /proc/korvale-no-such-folder\n"_s
                               << u"\"log\""_s;
    QTest::newRow("log beside the executable") << QString() << u"korvale: Error: Unable to create \"log\" folder\n"_s
                                               << u"Unable to create folder"_s;
}

void TestStartFolders::folderMessages()
{
    QFETCH(QString, logDir);
    QFETCH(QString, message);
    QFETCH(QString, notMessage);
    QTemporaryDir dir;
    const QString exe = dir.filePath(u"korvale"_s);
    QVERIFY(QFile::copy(QStringLiteral(KORVALE_EXE), exe));
    // A file where the log folder beside it would go.
    QFile blocker(dir.filePath(u"log"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Connecting to this engine shows the program past its start, with its
    // messages given.
    QTcpServer engine;
    QVERIFY(engine.listen(QHostAddress::LocalHost));
    QStringList arguments{u"--engine"_s, u"agwpe:127.0.0.1:%1"_s.arg(engine.serverPort())};
    if (!logDir.isEmpty())
        arguments << u"--log-dir"_s << logDir;
    QProcess korvale;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"KORVALE_CONNECT_INTERVAL_MS"_s, u"50"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    korvale.setProcessEnvironment(environment);
    korvale.start(exe, arguments);
    QVERIFY(korvale.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(engine.hasPendingConnections() || engine.waitForNewConnection(0), 30000);
    QTcpSocket *client = engine.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() >= 36 || client->waitForReadyRead(0), 30000);

    // Terminated, it prints what its boxes held.
    korvale.terminate();
    QVERIFY(korvale.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(korvale.readAllStandardError());
    QCOMPARE(korvale.exitStatus(), QProcess::NormalExit);
    QVERIFY2(err.count(message) == 1, qPrintable(err));
    QVERIFY2(!err.contains(notMessage), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestStartFolders)
#include "tst_startfolders.moc"
