// Captures with several engines: one pcap per engine beside the log, named
// after the engine so that a name can never change the folder; with one
// engine the one capture of old.
#include "capturesink.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

// The records of a little-endian pcap file of link type 202, as
// "port|frame in hex" from each record's KISS byte.
QStringList recordsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {u"<unreadable>"_s};
    const QByteArray data = file.readAll();
    QStringList records;
    for (qsizetype at = 24; at + 16 <= data.size();) {
        const auto length = qFromLittleEndian<quint32>(data.constData() + at + 8);
        const QByteArray record = data.mid(at + 16, length);
        records << QStringLiteral("%1|%2").arg(quint8(record.front()) >> 4).arg(QString::fromLatin1(record.mid(1).toHex()));
        at += 16 + length;
    }
    return records;
}

Packet packetOf(int engine, int port, const QByteArray &frame)
{
    Packet packet(DateTime::fromFields(2024, 1, 30, 18, 5, 9), port, frame, 0, frame.size());
    packet.engine = engine;
    return packet;
}

} // namespace

class TestEngineCaptures : public QObject
{
    Q_OBJECT

private slots:
    void fileNamePart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("part");
        QTest::newRow("plain") << "VHF" << "VHF";
        QTest::newRow("host and port") << "127.0.0.1:8001" << "127.0.0.1_8001";
        QTest::newRow("IPv6") << "[::1]:8001" << "___1__8001";
        QTest::newRow("device") << "ttyUSB0" << "ttyUSB0";
        QTest::newRow("separators") << "a/b\\c" << "a_b_c";
        QTest::newRow("parent folder") << "../../etc/x" << "____etc_x";
        QTest::newRow("dots alone") << ".." << "_";
        QTest::newRow("hidden") << ".hidden" << "_hidden";
        QTest::newRow("blanks and others") << "VHF 2 Höhe*" << "VHF_2_H_he_";
        QTest::newRow("empty") << "" << "engine";
    }

    void fileNamePart()
    {
        QFETCH(QString, name);
        QFETCH(QString, part);
        QCOMPARE(fileNamePartOf(name), part);
        QVERIFY(!part.contains(u"..") && !part.contains(u'/') && !part.startsWith(u'.'));
        QCOMPARE(engineCaptureName(u"/l/2024-01-30T18-05-09UTC.log"_s, name),
                 u"/l/2024-01-30T18-05-09UTC."_s + part + u".pcap"_s);
    }

    // Each engine's packets go to its own file with their ports; with one
    // engine, or none named, the one file of old holds them all.
    void onePerEngine()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"2024-01-30T18-05-09UTC.log"_s);
        CaptureSink sink;
        QVERIFY(sink.open(log, {u"VHF"_s, u"HF"_s, u"VHF"_s}));
        QCOMPARE(sink.fileNames(), (QStringList{dir.filePath(u"2024-01-30T18-05-09UTC.VHF.pcap"_s),
                                                dir.filePath(u"2024-01-30T18-05-09UTC.HF.pcap"_s),
                                                dir.filePath(u"2024-01-30T18-05-09UTC.VHF-2.pcap"_s)}));
        const std::vector<Packet> read1{packetOf(1, 0, "\x11"), packetOf(0, 3, "\x22"), packetOf(1, 15, "\x33")};
        const std::vector<Packet> read2{packetOf(2, 1, "\x44")};
        // Each file is made with its engine's first frame, not before.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        sink.take(read1);
        QVERIFY(QFile::exists(sink.fileNames()[0]) && QFile::exists(sink.fileNames()[1]));
        QVERIFY(!QFile::exists(sink.fileNames()[2]));
        sink.take(read2);
        sink.close();
        QCOMPARE(recordsOf(sink.fileNames()[0]), QStringList{u"3|22"_s});
        QCOMPARE(recordsOf(sink.fileNames()[1]), (QStringList{u"0|11"_s, u"15|33"_s}));
        QCOMPARE(recordsOf(sink.fileNames()[2]), QStringList{u"1|44"_s});
        QVERIFY(!QFile::exists(dir.filePath(u"2024-01-30T18-05-09UTC.pcap"_s)));

        CaptureSink one;
        QVERIFY(one.open(log, {u"VHF"_s}));
        QCOMPARE(one.fileNames(), QStringList{dir.filePath(u"2024-01-30T18-05-09UTC.pcap"_s)});
        QVERIFY(!QFile::exists(one.fileName()));
        one.take(read1);
        one.close();
        QCOMPARE(recordsOf(one.fileName()), (QStringList{u"0|11"_s, u"3|22"_s, u"15|33"_s}));
    }

    // The run's engines change while it runs: each capture stays with its
    // engine, known by name, whatever its place in the list; a new engine
    // gets a file of its own and a gone one's is closed. The one capture of
    // a run of one engine stays with that engine, as it always has.
    void capturesFollowTheEngines_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("files"); // by engine after, "" for the log's own name
        QTest::newRow("an engine added to one") << QStringList{u"A"_s} << QStringList{u"A"_s, u"VHF"_s}
                                              << QStringList{u""_s, u"VHF"_s};
        QTest::newRow("an engine added before it") << QStringList{u"A"_s} << QStringList{u"VHF"_s, u"A"_s}
                                                 << QStringList{u"VHF"_s, u""_s};
        QTest::newRow("the one engine changed") << QStringList{u"A"_s} << QStringList{u"B"_s} << QStringList{u""_s};
        QTest::newRow("the first of two removed") << QStringList{u"A"_s, u"VHF"_s} << QStringList{u"VHF"_s}
                                                << QStringList{u"VHF"_s};
        QTest::newRow("one of three renamed") << QStringList{u"A"_s, u"B"_s, u"C"_s}
                                            << QStringList{u"A"_s, u"X"_s, u"C"_s}
                                            << QStringList{u"A"_s, u"X"_s, u"C"_s};
        QTest::newRow("the same name again") << QStringList{u"A"_s, u"B"_s} << QStringList{u"A"_s, u"B"_s, u"B"_s}
                                           << QStringList{u"A"_s, u"B"_s, u"B-2"_s};
    }

    void capturesFollowTheEngines()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        const QString log = dir.filePath(u"run.log"_s);
        const auto fileOf = [&](const QString &name) {
            return dir.filePath(name.isEmpty() ? u"run.pcap"_s : u"run."_s + name + u".pcap"_s);
        };
        CaptureSink sink;
        QVERIFY(sink.open(log, before));
        std::vector<Packet> first;
        for (int engine = 0; engine < before.size(); ++engine)
            first.push_back(packetOf(engine, 0, QByteArray(1, char(0x10 + engine))));
        sink.take(first);

        QVERIFY(sink.followEngines(after));
        QStringList expected;
        for (const QString &file : files)
            expected << fileOf(file);
        QCOMPARE(sink.fileNames(), expected);
        std::vector<Packet> second;
        for (int engine = 0; engine < after.size(); ++engine)
            second.push_back(packetOf(engine, 1, QByteArray(1, char(0x20 + engine))));
        sink.take(second);
        sink.close();

        // Each file holds its engine's frames from before and after.
        QStringList unmatched = before;
        for (int engine = 0; engine < after.size(); ++engine) {
            QStringList records;
            const qsizetype was = before.size() == 1 && after.size() == 1 ? 0 : unmatched.indexOf(after[engine]);
            if (was >= 0)
                unmatched[was].clear();
            if (was >= 0)
                records << u"0|%1"_s.arg(0x10 + was, 2, 16);
            records << u"1|%1"_s.arg(0x20 + engine, 2, 16);
            QCOMPARE(recordsOf(expected[engine]), records);
        }
        // An engine gone keeps what it wrote; no file is left open for it.
        const QStringList all = QDir(dir.path()).entryList({u"*.pcap"_s});
        for (const QString &name : before) {
            if (!after.contains(name) && !(before.size() == 1 && after.size() == 1))
                QVERIFY2(QFileInfo::exists(fileOf(before.size() == 1 ? QString() : name)), qPrintable(all.join(u' ')));
        }
    }

    // A name too long for a file name is cut, not the capture: every file
    // opens, each name fits in 255 bytes, and names that are the same once
    // cut still get their own files.
    void longNamesAreCut()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"2024-01-30T18-05-09UTC.log"_s);
        const QString longName = QString(300, u'A');
        CaptureSink sink;
        QVERIFY2(sink.open(log, {longName + u'1', longName + u'2', u"VHF"_s}), qPrintable(sink.errorString()));
        const QStringList names = sink.fileNames();
        QCOMPARE(names.size(), 3);
        QCOMPARE(QFileInfo(names[0]).fileName(), u"2024-01-30T18-05-09UTC."_s + QString(227, u'A') + u".pcap"_s);
        QCOMPARE(QFileInfo(names[1]).fileName(), u"2024-01-30T18-05-09UTC."_s + QString(225, u'A') + u"-2.pcap"_s);
        QCOMPARE(QFileInfo(names[2]).fileName(), u"2024-01-30T18-05-09UTC.VHF.pcap"_s);
        for (const QString &name : names)
            QVERIFY(QFileInfo(name).fileName().toUtf8().size() <= 255);
        sink.take(std::vector<Packet>{packetOf(0, 0, "\x01"), packetOf(1, 2, "\x02")});
        sink.close();
        QCOMPARE(recordsOf(names[0]), QStringList{u"0|01"_s});
        QCOMPARE(recordsOf(names[1]), QStringList{u"2|02"_s});
        // A cut that ends in a dot drops it: no run of dots before ".pcap".
        QCOMPARE(QFileInfo(engineCaptureName(log, QString(226, u'A') + u".BCD"_s)).fileName(),
                 u"2024-01-30T18-05-09UTC."_s + QString(226, u'A') + u".pcap"_s);
    }

    // One capture that cannot be opened is reported, once, as its first
    // frame comes; the others work.
    void oneFailsOthersWrite()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u"run.log"_s);
        QVERIFY(QDir(dir.path()).mkdir(u"run.HF.pcap"_s)); // a folder where the file should be
        CaptureSink sink;
        QStringList reports;
        sink.setWriteFailureHandler([&reports](const QString &error) { reports << error; });
        QVERIFY(sink.open(log, {u"VHF"_s, u"HF"_s}));
        QVERIFY(sink.isOpen());
        sink.take(std::vector<Packet>{packetOf(0, 0, "\x01"), packetOf(1, 0, "\x02")});
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports[0].contains(u"run.HF.pcap"_s), qPrintable(reports[0]));
        QCOMPARE(sink.errorString(), reports[0]);
        sink.take(std::vector<Packet>{packetOf(1, 0, "\x03"), packetOf(0, 0, "\x04")});
        sink.close();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(recordsOf(dir.filePath(u"run.VHF.pcap"_s)), (QStringList{u"0|01"_s, u"0|04"_s}));
    }

    // Engines that never send leave no empty captures behind.
    void silentEnginesLeaveNoFiles()
    {
        QTemporaryDir dir;
        QStringList names;
        for (int i = 0; i < 32; ++i)
            names << u"E%1"_s.arg(i);
        CaptureSink sink;
        QVERIFY(sink.open(dir.filePath(u"run.log"_s), names));
        sink.take(std::vector<Packet>{packetOf(7, 2, "\x05")});
        sink.close();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"run.E7.pcap"_s});
        QCOMPARE(recordsOf(dir.filePath(u"run.E7.pcap"_s)), QStringList{u"2|05"_s});
    }
};

QTEST_GUILESS_MAIN(TestEngineCaptures)
#include "tst_enginecaptures.moc"
