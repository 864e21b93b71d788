// The korvale executable started with folders it cannot make: each is
// named once, as it was tried, and no message names a folder the program
// never tried. Run from a copy in a scratch folder, as the portable layout
// keeps its files beside the executable.
#include "platformsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // --log-dir, below the test's folder; empty: the log folder beside the
    // executable. A file named log stands where that folder would go, so
    // neither can be made, not even by root.
    QTest::addColumn<QString>("logDir");
    QTest::addColumn<QString>("message"); // %1: the test's folder
    QTest::addColumn<QString>("notMessage");
    QTest::newRow("--log-dir") << u"log/inside"_s << u"korvale: Error: Unable to create folder %1/log/inside\n"_s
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
    if (message.contains(u"%1"))
        message = message.arg(dir.path());
    const QString exe = dir.filePath(QFileInfo(QStringLiteral(KORVALE_EXE)).fileName());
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
        arguments << u"--log-dir"_s << dir.filePath(logDir);
    QProcess korvale;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"KORVALE_CONNECT_INTERVAL_MS"_s, u"50"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
#ifdef Q_OS_WIN
    // The copy finds Qt's libraries and plugins where the build keeps them.
    const QString bin = QDir::toNativeSeparators(QFileInfo(QStringLiteral(KORVALE_EXE)).path());
    environment.insert(u"PATH"_s, bin + u';' + environment.value(u"PATH"_s));
    environment.insert(u"QT_PLUGIN_PATH"_s, bin);
#endif
    korvale.setProcessEnvironment(environment);
    korvale.start(exe, arguments);
    QVERIFY(korvale.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(engine.hasPendingConnections() || engine.waitForNewConnection(0), 30000);
    QTcpSocket *client = engine.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() >= 36 || client->waitForReadyRead(0), 30000);

    // Terminated, it prints what its boxes held.
    QVERIFY(korvale::test::terminateAndWait(korvale, 30000));
    // Windows' text streams end lines with CR LF.
    const QString err = QString::fromLocal8Bit(korvale.readAllStandardError()).remove(u'\r');
    QCOMPARE(korvale.exitStatus(), QProcess::NormalExit);
    QVERIFY2(err.count(message) == 1, qPrintable(err));
    QVERIFY2(!err.contains(notMessage), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestStartFolders)
#include "tst_startfolders.moc"
