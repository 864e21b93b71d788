// The program when its files fail it: the log's file system fills up and
// frees again, the log folder cannot be made, settings.ini lies on a file
// system it cannot write. Packets go on being counted and shown, each
// failure is reported as defined, and no file is left half written.
//
// Whole file systems are faked with a small tmpfs mounted over the test's
// folder, which needs root; without it those tests are skipped.
#include "faultsupport.h"
#include "scratchfilesystem.h"
#include "platformsupport.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace korvale;
using namespace korvale::test;
using namespace std::chrono_literals;

namespace {

// Payloads large enough that records cross page boundaries of the file
// system, different enough to tell every record from the others.
QByteArray filledFrame(int index)
{
    return numberedFrame(0, index, 90);
}

} // namespace

class TestFaultsFs : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    void logOnAFileSystemThatFillsUp();
    void logFolderTakenByAFile();
    void settingsOnAReadOnlyFileSystem();
    void settingsOnAFullFileSystem();

private:
    QString dir() const { return m_dir->path(); }
    std::optional<QTemporaryDir> m_dir;
};

// The log's file system fills up while packets stream in, then has room
// again. Each failing read is reported; packets are counted and shown all
// the same; once there is room, whole records follow again and the file
// holds no broken one.
void TestFaultsFs::logOnAFileSystemThatFillsUp()
{
    ScratchFileSystem fileSystem;
    if (const QString failure = fileSystem.mount(dir(), QStringLiteral("64k")); !failure.isEmpty())
        QSKIP(qPrintable(failure));
    const QString filler = dir() + QStringLiteral("/filler");
    QVERIFY(writeFile(filler, QByteArray(32 * 1024, 'f')));

    ScriptedEngine engine;
    Program program(dir(), NoTicks);
    QCOMPARE(program.form->packetLog().hasLog(), true);
    program.useEngine(engine.port());
    program.form->TimerModemConnectTimer();
    QVERIFY(spinUntil([&] { return engine.registered(0); }));

    // One frame per read, so each failing write is known by its frame.
    QList<QByteArray> sent;
    const auto sendOne = [&] {
        sent << filledFrame(int(sent.size()));
        engine.send(0, sent.last());
        return spinUntil([&] { return program.packets() == sent.size(); });
    };

    while (program.reporter.messages.isEmpty() && sent.size() < 1000)
        QVERIFY(sendOne());
    QVERIFY2(!program.reporter.messages.isEmpty(), "the file system never filled up");
    const qsizetype firstLost = sent.size() - 1;

    // Full: every read still counts and shows its packet, and reports the log.
    for (int i = 0; i < 5; ++i)
        QVERIFY(sendOne());
    QCOMPARE(program.reporter.messages, QStringList(6, QStringLiteral("error log occured")));
    QVERIFY(program.reporter.errors.isEmpty());
    qint64 payloadBytes = 0;
    for (const QByteArray &frame : std::as_const(sent))
        payloadBytes += payloadOf(frame).size();
    QCOMPARE(program.bytes(), payloadBytes);
    QVERIFY(program.monitorText().endsWith(monitorBlock(sent.last())));
    QCOMPARE(program.status(), QStringLiteral("connected"));

    // Room again: the next records are written whole, with nothing broken before them.
    QVERIFY(QFile::remove(filler));
    const qsizetype firstAfter = sent.size();
    for (int i = 0; i < 5; ++i)
        QVERIFY(sendOne());
    QCOMPARE(program.reporter.messages.size(), 6);

    const LogContents log = parseLog(program.log());
    QVERIFY2(log.fault.isEmpty(), qPrintable(log.fault));
    QCOMPARE(log.hex, hexOf(sent.mid(0, firstLost) + sent.mid(firstAfter)));
}

// With the log folder's name taken by a file there is no log this run:
// one message at start-up, then packets as ever and no report per packet.
void TestFaultsFs::logFolderTakenByAFile()
{
    QVERIFY(writeFile(dir() + QStringLiteral("/log"), "not a folder"));
    ScriptedEngine engine;
    Program program(dir(), NoTicks);
    QCOMPARE(program.reporter.messages, QStringList{QStringLiteral("Error: Unable to create \"log\" folder")});
    program.useEngine(engine.port());
    program.form->TimerModemConnectTimer();
    QVERIFY(spinUntil([&] { return engine.registered(0); }));

    QList<QByteArray> sent;
    for (int i = 0; i < 50; ++i) {
        sent << filledFrame(i);
        engine.send(0, sent.last());
        if (i % 10 == 9) // a few reads of several frames, the others of one
            QVERIFY(spinUntil([&] { return program.packets() == sent.size(); }));
    }
    QVERIFY(spinUntil([&] { return program.packets() == sent.size(); }));
    QVERIFY(program.monitorText().endsWith(monitorBlock(sent.last())));
    QCOMPARE(program.reporter.messages.size(), 1);
    QVERIFY(program.reporter.errors.isEmpty());
    QCOMPARE(readAll(dir() + QStringLiteral("/log")), QByteArray("not a folder"));
    // Only the endpoint the operator saved was written beside it.
    QCOMPARE(QDir(dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             (QStringList{QStringLiteral("log"), QStringLiteral("settings.ini")}));
}

// settings.ini on a file system that cannot be written: Save reports it and
// keeps the dialog open, closing reports it once more, and the file keeps
// every byte it had.
void TestFaultsFs::settingsOnAReadOnlyFileSystem()
{
    const QByteArray original("; kept as it is\r\n[MODEM1]\r\nModem1Host=127.0.0.2\r\nModem1Port=8002\r\n");
    const QString path = dir() + QStringLiteral("/settings.ini");

    ScratchFileSystem fileSystem;
    if (runningAsRoot()) {
        // Root writes through permissions: only a read-only mount stops it.
        if (const QString failure = fileSystem.mount(dir(), QStringLiteral("1m")); !failure.isEmpty())
            QSKIP(qPrintable(failure));
        QVERIFY(writeFile(path, original));
        if (const QString failure = fileSystem.remountReadOnly(); !failure.isEmpty())
            QSKIP(qPrintable(failure));
    } else {
        if (const QString why = whyPermissionIsIgnored(Permission::ReadOnlyFolder); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(writeFile(path, original));
        QVERIFY(QFile::setPermissions(dir(), QFile::ReadOwner | QFile::ExeOwner));
    }
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    Program program(dir(), NoTicks);
    QCOMPARE(program.hostText(), QStringLiteral("127.0.0.2"));
    QCOMPARE(program.reporter.messages, QStringList{QStringLiteral("Error: Unable to create \"log\" folder")});
    const QString unable = QStringLiteral("Unable to write to %1").arg(path);

    program.settings->show();
    typeEndpoint(*program.settings, QStringLiteral("127.0.0.3"), QStringLiteral("8003"));
    QTest::mouseClick(program.child<QPushButton>("ButtonSettingsSave"), Qt::LeftButton);
    QCOMPARE(program.reporter.errors, QStringList{unable});
    QVERIFY(program.reporter.warnings.isEmpty());
    QVERIFY(program.settings->isVisible());
    // The texts stay as typed; the endpoint in use stays the one that was stored.
    QCOMPARE(program.child<QLineEdit>("EditModem1Host")->text(), QStringLiteral("127.0.0.3"));
    QCOMPARE(program.hostText(), QStringLiteral("127.0.0.2"));
    program.settings->hide();

    program.form->close();
    QCOMPARE(program.reporter.errorsNow, QStringList{unable});
    QCOMPARE(program.reporter.errors.size(), 1);
    QCOMPARE(readAll(path), original);
    QCOMPARE(QDir(dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("settings.ini")});
}

// settings.ini on a file system that fills up while the program runs: each
// change is reported as a failed write, as on a read-only one, and the file
// keeps every section it had rather than what a cut-off write left of it.
void TestFaultsFs::settingsOnAFullFileSystem()
{
    ScratchFileSystem fileSystem;
    if (const QString failure = fileSystem.mount(dir(), QStringLiteral("1m")); !failure.isEmpty())
        QSKIP(qPrintable(failure));
    QByteArray original("; kept as it is\r\n[MODEM1]\r\nModem1Host=127.0.0.2\r\nModem1Port=8002\r\n"
                        "[MYSTATION]\r\nCall=N0CALL-9\r\n[ALERTS]\r\nWatch1=call W1AW\r\n");
    const QString path = dir() + QStringLiteral("/settings.ini");
    QVERIFY(writeFile(path, original));
    const QString unable = QStringLiteral("Unable to write to %1").arg(path);

    Program program(dir(), NoTicks);
    QVERIFY(program.reporter.messages.isEmpty());
    // Starting wrote nothing; the disk fills up only now.
    QCOMPARE(readAll(path), original);
    QVERIFY(fillUp(dir()));

    program.form->findChild<QAction *>(QStringLiteral("ActionAprsLine"))->setChecked(false);
    QCOMPARE(program.reporter.errors, QStringList{unable});
    program.form->close();
    QCOMPARE(program.reporter.errorsNow, QStringList{unable});
    QCOMPARE(readAll(path), original);
    const QStringList left = QDir(dir()).entryList(QDir::NoDotAndDotDot | QDir::Files | QDir::Hidden);
    QCOMPARE(left, (QStringList{QStringLiteral("filler"), QStringLiteral("settings.ini")}));
}

QTEST_MAIN(TestFaultsFs)
#include "tst_faults_fs.moc"
