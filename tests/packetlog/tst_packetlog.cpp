// The per-run packet log: its file name, its records and its failures.
#include "packetlog.h"
#include "platformsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using korvale::DateTime;
using korvale::PacketLog;
using OpenResult = korvale::PacketLog::OpenResult;

namespace {

// A clock that shows a set reading and counts how often it is read.
class FakeClock final : public korvale::Clock
{
public:
    DateTime utcNow() const override
    {
        ++readings;
        return now;
    }
    std::chrono::milliseconds steadyNow() const override { return {}; }
    DateTime localNow() const override
    {
        ++readings;
        return now;
    }
    QChar timeSeparator() const override { return separator; }

    DateTime now = DateTime::fromFields(2024, 1, 30, 18, 5, 9, 730);
    QChar separator = QLatin1Char(':');
    mutable int readings = 0;
};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

Q_DECLARE_METATYPE(OpenResult)

class TestPacketLog : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void fileNameFromOneReading_data();
    void fileNameFromOneReading();
    void formatPacket_data();
    void formatPacket();
    void recordsFollowTheClock();
    void existingFileIsAppended();
    void twoInstancesShareOneFile();
    void folderFailedCostsNothing_data();
    void folderFailedCostsNothing();
    void fileFailedFailsEveryWrite_data();
    void fileFailedFailsEveryWrite();
    void writeFailureIsReported();
    void benchmarkWriteLogTo();

private:
    // One record with its own clock reading, written at once: the record of
    // the payload whose hex text is given.
    bool writeOne(PacketLog &log, QByteArrayView hex)
    {
        log.addRecord(QByteArray::fromHex(hex.toByteArray()), m_clock.utcNow());
        return log.WriteLogTo();
    }

    // The file the fake clock's default reading names.
    QString defaultLogPath() const { return m_dir->path() + "/log/2024-01-30T18-05-09UTC.log"; }

    std::unique_ptr<QTemporaryDir> m_dir;
    FakeClock m_clock;
};

void TestPacketLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock = FakeClock();
}

void TestPacketLog::fileNameFromOneReading_data()
{
    QTest::addColumn<DateTime>("utc");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<QString>("baseSuffix");
    QTest::addColumn<QString>("name");

    const DateTime afternoon = DateTime::fromFields(2024, 1, 30, 18, 5, 9, 730);
    QTest::newRow("folder created") << afternoon << false << "" << "2024-01-30T18-05-09UTC.log";
    QTest::newRow("folder exists") << afternoon << true << "" << "2024-01-30T18-05-09UTC.log";
    QTest::newRow("trailing slash") << afternoon << false << "/" << "2024-01-30T18-05-09UTC.log";
    QTest::newRow("before midnight") << DateTime::fromFields(2024, 12, 31, 23, 59, 59, 999) << false
                                     << "" << "2024-12-31T23-59-59UTC.log";
    QTest::newRow("small fields") << DateTime::fromFields(2025, 3, 4, 5, 6, 7, 0) << false << ""
                                  << "2025-03-04T05-06-07UTC.log";
}

void TestPacketLog::fileNameFromOneReading()
{
    QFETCH(DateTime, utc);
    QFETCH(bool, folderExists);
    QFETCH(QString, baseSuffix);
    QFETCH(QString, name);

    if (folderExists)
        QVERIFY(QDir(m_dir->path()).mkdir("log"));
    m_clock.now = utc;
    // A separator in the name would be wrong: file names use hyphens.
    m_clock.separator = QLatin1Char('.');

    PacketLog log(m_clock);
    QCOMPARE(log.open(m_dir->path() + QStringLiteral("/log") + baseSuffix), OpenResult::Opened);

    QCOMPARE(m_clock.readings, 1);
    QCOMPARE(name.size(), 26);
    QCOMPARE(log.fileName(), m_dir->path() + "/log/" + name);
    QVERIFY(log.hasLog());
    const QFileInfo file(log.fileName());
    QVERIFY(file.isFile());
    QCOMPARE(file.size(), 0);
}

void TestPacketLog::formatPacket_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<DateTime>("utc");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("record");

    const DateTime afternoon = DateTime::fromFields(2024, 1, 30, 18, 5, 9, 730);
    QTest::newRow("frame") << QByteArray("82A0A4") << afternoon << QChar(u':')
                           << QByteArray("2024-01-30T18:05:09UTC\r\n82A0A4\r\n");
    QTest::newRow("empty payload") << QByteArray() << afternoon << QChar(u':')
                                   << QByteArray("2024-01-30T18:05:09UTC\r\n\r\n");
    QTest::newRow("regional separator") << QByteArray("C0") << afternoon << QChar(u'.')
                                        << QByteArray("2024-01-30T18.05.09UTC\r\nC0\r\n");
    QTest::newRow("milliseconds cut") << QByteArray("00")
                                      << DateTime::fromFields(2024, 1, 30, 18, 5, 9, 999)
                                      << QChar(u':')
                                      << QByteArray("2024-01-30T18:05:09UTC\r\n00\r\n");
    QTest::newRow("non-ASCII separator in UTF-8")
        << QByteArray("7E") << afternoon << QChar(0x00B7)
        << QByteArray("2024-01-30T18\xC2\xB7" "05\xC2\xB7" "09UTC\r\n7E\r\n");
}

void TestPacketLog::formatPacket()
{
    QFETCH(QByteArray, hex);
    QFETCH(DateTime, utc);
    QFETCH(QChar, separator);
    QFETCH(QByteArray, record);

    QByteArray formatted;
    PacketLog::FormatPacket(formatted, PacketLog::stampOf(utc, separator), QByteArray::fromHex(hex));
    QCOMPARE(formatted, record);

    // The written record is the formatted one, byte for byte.
    m_clock.now = utc;
    m_clock.separator = separator;
    PacketLog log(m_clock);
    QCOMPARE(log.open(m_dir->path() + QStringLiteral("/log")), OpenResult::Opened);
    QVERIFY(writeOne(log, hex));
    QCOMPARE(contentOf(log.fileName()), record);
}

// The stamp is reused within a second: it must change exactly when the
// second or the separator does, and each record reads the clock once.
void TestPacketLog::recordsFollowTheClock()
{
    PacketLog log(m_clock);
    QCOMPARE(log.open(m_dir->path() + QStringLiteral("/log")), OpenResult::Opened);
    m_clock.readings = 0;

    const auto writeAt = [&](int second, int msec, QByteArrayView hex) {
        m_clock.now = DateTime::fromFields(2024, 1, 30, 18, 5, second, msec);
        return writeOne(log, hex);
    };
    QVERIFY(writeAt(9, 730, "0102"));
    QVERIFY(writeAt(9, 999, "A1B2C3D4E5F6"));
    QVERIFY(writeAt(9, 999, ""));
    QVERIFY(writeAt(10, 0, "03"));
    m_clock.separator = QLatin1Char('.');
    QVERIFY(writeAt(10, 1, "04"));
    m_clock.now = DateTime::fromFields(2024, 1, 31, 18, 5, 10, 1); // a day later, same time
    QVERIFY(writeOne(log, "05"));

    QCOMPARE(m_clock.readings, 6);
    QCOMPARE(contentOf(log.fileName()),
             QByteArray("2024-01-30T18:05:09UTC\r\n0102\r\n"
                        "2024-01-30T18:05:09UTC\r\nA1B2C3D4E5F6\r\n"
                        "2024-01-30T18:05:09UTC\r\n\r\n"
                        "2024-01-30T18:05:10UTC\r\n03\r\n"
                        "2024-01-30T18.05.10UTC\r\n04\r\n"
                        "2024-01-31T18.05.10UTC\r\n05\r\n"));
}

void TestPacketLog::existingFileIsAppended()
{
    QVERIFY(QDir(m_dir->path()).mkdir("log"));
    const QByteArray earlier = "2024-01-30T18:05:09UTC\r\nAA\r\n";
    QVERIFY(writeFile(defaultLogPath(), earlier));

    PacketLog log(m_clock);
    QCOMPARE(log.open(m_dir->path() + QStringLiteral("/log")), OpenResult::Opened);
    QCOMPARE(log.fileName(), defaultLogPath());
    QCOMPARE(contentOf(log.fileName()), earlier);
    QVERIFY(writeOne(log, "BB"));
    QCOMPARE(contentOf(log.fileName()), earlier + "2024-01-30T18:05:09UTC\r\nBB\r\n");
}

// Two instances started in the same second get the same name; each record
// must land at the end the file has at that moment.
void TestPacketLog::twoInstancesShareOneFile()
{
    PacketLog first(m_clock);
    PacketLog second(m_clock);
    QCOMPARE(first.open(m_dir->path() + QStringLiteral("/log")), OpenResult::Opened);
    QCOMPARE(second.open(m_dir->path() + QStringLiteral("/log")), OpenResult::Opened);
    QCOMPARE(first.fileName(), second.fileName());

    QByteArray expected;
    for (int i = 0; i < 6; ++i) {
        PacketLog &log = (i % 3 == 0) ? second : first;
        const QByteArray hex = QByteArray(2 * (i + 1), char('A' + i));
        QVERIFY(writeOne(log, hex));
        expected += "2024-01-30T18:05:09UTC\r\n" + hex + "\r\n";
    }
    QCOMPARE(contentOf(first.fileName()), expected);
}

void TestPacketLog::folderFailedCostsNothing_data()
{
    QTest::addColumn<bool>("fileInPlace");

    QTest::newRow("file named log") << true;
    QTest::newRow("base folder missing") << false;
}

void TestPacketLog::folderFailedCostsNothing()
{
    QFETCH(bool, fileInPlace);

    QString baseDir = m_dir->path();
    if (fileInPlace)
        QVERIFY(writeFile(baseDir + "/log", "keep"));
    else
        baseDir += "/missing";

    PacketLog log(m_clock);
    QCOMPARE(log.open(baseDir + QStringLiteral("/log")), OpenResult::FolderFailed);
    QVERIFY(log.fileName().isEmpty());
    QVERIFY(!log.hasLog());

    QVERIFY(writeOne(log, "82A0A4"));
    QVERIFY(writeOne(log, ""));

    if (fileInPlace)
        QCOMPARE(contentOf(baseDir + "/log"), QByteArray("keep"));
    else
        QVERIFY(!QFileInfo::exists(baseDir));
}

void TestPacketLog::fileFailedFailsEveryWrite_data()
{
    QTest::addColumn<bool>("directoryAtName");

    QTest::newRow("directory at the file name") << true;
    QTest::newRow("folder not writable") << false;
}

void TestPacketLog::fileFailedFailsEveryWrite()
{
    QFETCH(bool, directoryAtName);

    QDir base(m_dir->path());
    QVERIFY(base.mkdir("log"));
    QFile folder(base.filePath("log"));
    if (directoryAtName) {
        QVERIFY(base.mkpath(defaultLogPath()));
    } else {
        if (const QString why = korvale::test::whyPermissionIsIgnored(korvale::test::Permission::ReadOnlyFolder); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(folder.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }

    PacketLog log(m_clock);
    const OpenResult result = log.open(m_dir->path() + QStringLiteral("/log"));
    folder.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(result, OpenResult::FileFailed);
    QCOMPARE(log.fileName(), defaultLogPath());
    QVERIFY(log.hasLog());
    QVERIFY(!writeOne(log, "82A0A4"));
    QVERIFY(!writeOne(log, ""));
    QCOMPARE(QFileInfo(defaultLogPath()).isFile(), false);
}

// A device that accepts the open and refuses every write, like a full disk.
void TestPacketLog::writeFailureIsReported()
{
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("needs /dev/full");

    PacketLog log(m_clock);
    QCOMPARE(log.openFile("/dev/full"), OpenResult::Opened);
    m_clock.readings = 0;
    QVERIFY(!writeOne(log, "82A0A4"));
    // Later records are still attempted: the disk may have room again.
    QVERIFY(!writeOne(log, "82A0A4"));
    QCOMPARE(m_clock.readings, 2);
}

void TestPacketLog::benchmarkWriteLogTo()
{
    // A typical frame, all within one second as under full load.
    PacketLog log(m_clock);
    QCOMPARE(log.open(m_dir->path() + QStringLiteral("/log")), OpenResult::Opened);
    const QByteArray hex(2 * 64, 'A');
    bool ok = true;
    QBENCHMARK {
        ok = writeOne(log, hex) && ok;
    }
    QVERIFY(ok);
}

QTEST_GUILESS_MAIN(TestPacketLog)
#include "tst_packetlog.moc"
