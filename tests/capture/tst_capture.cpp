// The capture writer (checked by tshark and capinfos), the log and capture
// readers, and the detection of an input's kind by its content.

#include "ax25.h"
#include "capturereader.h"
#include "capturesupport.h"
#include "capturewriter.h"
#include "framesource.h"
#include "logreader.h"
#include "platformsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace korvale::capture;
using namespace korvale::test;

namespace {

constexpr qint64 t0 = 1706637909; // 2024-01-30T18:05:09Z

QByteArray frameOf(const char *line)
{
    return korvale::ax25::encodeMonitorLine(line);
}

struct Read
{
    QStringList records; // "seconds port HEX"
    QStringList messages;
};

Read readAll(FrameSource &source)
{
    Read read;
    CaptureRecord record;
    while (source.next(record)) {
        read.records << QStringLiteral("%1.%2 %3 %4")
                            .arg(record.utcMicroseconds / MicrosecondsPerSecond)
                            .arg(record.utcMicroseconds % MicrosecondsPerSecond, 6, 10, QLatin1Char('0'))
                            .arg(record.port)
                            .arg(QString::fromLatin1(record.frame.toByteArray().toHex().toUpper()));
    }
    return read;
}

Read readLog(const QString &path)
{
    Read read;
    QStringList messages;
    LogReader reader([&messages](const QString &m) { messages << m; });
    if (!reader.open(path)) {
        read.messages << reader.errorString();
        return read;
    }
    read = readAll(reader);
    read.messages = messages;
    return read;
}

Read readCapture(const QString &path, QString *openError = nullptr)
{
    Read read;
    QStringList messages;
    CaptureReader reader([&messages](const QString &m) { messages << m; });
    if (!reader.open(path)) {
        if (openError)
            *openError = reader.errorString();
        return read;
    }
    read = readAll(reader);
    read.messages = messages;
    return read;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray kissByte(int value)
{
    return QByteArray(1, char(value));
}

QString record(qint64 seconds, int port, const QByteArray &frame, int micros = 0)
{
    return QStringLiteral("%1.%2 %3 %4")
        .arg(seconds)
        .arg(micros, 6, 10, QLatin1Char('0'))
        .arg(port)
        .arg(QString::fromLatin1(frame.toHex().toUpper()));
}

// Ends of the whole records of a pcap file of ours, walked by hand.
QList<qint64> recordEnds(const QByteArray &file)
{
    QList<qint64> ends;
    qint64 at = 24;
    while (at + 16 <= file.size()) {
        const quint32 caplen = qFromLittleEndian<quint32>(file.constData() + at + 8);
        if (at + 16 + qint64(caplen) > file.size())
            break;
        at += 16 + caplen;
        ends << at;
    }
    return ends;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void logReader_data();
    void logReader();
    void logReaderLongLine();
    void logReaderAcrossBlocks();
    void logReaderPausesOnLongStretches_data();
    void logReaderPausesOnLongStretches();

    void detection_data();
    void detection();

    void writerFileReadByTshark();
    void writerAppends();
    void writerLongBatch();
    void writerRefusesOtherFiles_data();
    void writerRefusesOtherFiles();
    void writerTakesTornTailOff();
    void writerFullDevice();
    void writerFullDisk();
    void writerKilled();

    void reader_data();
    void reader();
    void readerUnknownLinkType();
    void readerReadsWhatTsharkReads();

    void pauseOnProblem_data();
    void pauseOnProblem();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestCapture::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestCapture::logReader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("messages"); // each the start of one message after the file name

    const QByteArray f1 = frameOf("N0CALL-7>APRS,WIDE1-1:hello");
    const QByteArray f2 = frameOf("K1ABC>CQ:hi");
    const QByteArray h1 = f1.toHex().toUpper();
    const QByteArray h2 = f2.toHex().toUpper();
    const QByteArray s1 = "2024-01-30T18:05:09UTC";
    const QByteArray s2 = "2024-01-30T18:05:10UTC";
    const QString r1 = record(t0, -1, f1);
    const QString r2 = record(t0 + 1, -1, f2);

    QTest::newRow("good") << s1 + "\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2 + "\r\n" << QStringList{r1, r2}
                          << QStringList{};
    QTest::newRow("LF only") << s1 + "\n" + h1 + "\n" + s2 + "\n" + h2 + "\n" << QStringList{r1, r2} << QStringList{};
    QTest::newRow("lower-case hex") << s1 + "\r\n" + f1.toHex() + "\r\n" << QStringList{r1} << QStringList{};
    QTest::newRow("last line without newline") << s1 + "\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2
                                               << QStringList{r1, r2} << QStringList{};
    QTest::newRow("empty data line") << s1 + "\r\n\r\n" + s2 + "\r\n" + h2 + "\r\n"
                                     << QStringList{record(t0, -1, {}), r2} << QStringList{};
    QTest::newRow("odd digits") << s1 + "\r\n" + h1.chopped(1) + "\r\n" + s2 + "\r\n" + h2 + "\r\n"
                                << QStringList{r2} << QStringList{QStringLiteral(":2: odd number of hex digits")};
    QTest::newRow("non-hex") << s1 + "\r\n" + h1.left(6) + "ZZ" + h1.mid(8) + "\r\n" + s2 + "\r\n" + h2 + "\r\n"
                             << QStringList{r2} << QStringList{QStringLiteral(":2: 'Z' at column 7 is not a hex digit")};
    QTest::newRow("bad time stamp") << "2024-01-30 18:05:09UTC\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2 + "\r\n"
                                    << QStringList{r2} << QStringList{QStringLiteral(":1: not a time stamp")};
    QTest::newRow("no such day") << "2023-02-29T18:05:09UTC\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2 + "\r\n"
                                 << QStringList{r2} << QStringList{QStringLiteral(":1: not a time stamp")};
    QTest::newRow("stamp without data") << s1 + "\r\n" + s2 + "\r\n" + h2 + "\r\n" << QStringList{r2}
                                        << QStringList{QStringLiteral(":1: time stamp without a data line")};
    QTest::newRow("stamp at the end") << s1 + "\r\n" + h1 + "\r\n" + s2 + "\r\n" << QStringList{r1}
                                      << QStringList{QStringLiteral(":3: time stamp without a data line at the end")};
    QTest::newRow("other separator") << QByteArray("2024-01-30T18.05.09UTC\r\n") + h1 + "\r\n" << QStringList{r1}
                                     << QStringList{};
    QTest::newRow("two-byte separator") << QByteArray("2024-01-30T18\xc2\xb7" "05\xc2\xb7" "09UTC\r\n") + h1 + "\r\n"
                                        << QStringList{r1} << QStringList{};
    QTest::newRow("mixed separators") << QByteArray("2024-01-30T18:05.09UTC\r\n") + h1 + "\r\n" << QStringList{}
                                      << QStringList{QStringLiteral(":1: not a time stamp")};
    QTest::newRow("blank lines between records") << s1 + "\r\n" + h1 + "\r\n\r\n\n" + s2 + "\r\n" + h2 + "\r\n"
                                                 << QStringList{r1, r2} << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + s1 + "\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2 + "\r\n"
                                     << QStringList{r1, r2} << QStringList{};
    QTest::newRow("NULs before the first stamp") << QByteArray(3, '\0') + s1 + "\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2
                                                 << QStringList{r1, r2}
                                                 << QStringList{QStringLiteral(":1: 3 bytes before the time stamp, "
                                                                               "the first byte 0x00; they are skipped")};
    QTest::newRow("torn first record") << "8T18:05:09UTC\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2 + "\r\n"
                                       << QStringList{r2} << QStringList{QStringLiteral(":1: not a time stamp")};
    QTest::newRow("junk line first") << "<html>\r\n" + s1 + "\r\n" + h1 + "\r\n" << QStringList{r1}
                                     << QStringList{QStringLiteral(":1: not a time stamp")};
    QTest::newRow("torn record runs into the next") << s1 + "\r\n" + h1.left(9) + s2 + "\r\n" + h2 + "\r\n"
                                                    << QStringList{r2}
                                                    << QStringList{QStringLiteral(":2: odd number of hex digits (31)")};
    QTest::newRow("torn last record") << s1 + "\r\n" + h1 + "\r\n" + s2 + "\r\n" + h2.left(7)
                                      << QStringList{r1} << QStringList{QStringLiteral(":4: odd number of hex digits")};
}

void TestCapture::logReader()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    QFETCH(QStringList, messages);

    const QString file = path(QStringLiteral("reader.log"));
    QVERIFY(writeFile(file, content));
    const Read read = readLog(file);
    QCOMPARE(read.records, records);
    QCOMPARE(read.messages.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        QVERIFY2(read.messages[i].startsWith(file + messages[i]), qPrintable(read.messages[i]));
}

// A line without an end that fills memory cannot be a record: reported
// once, and the record after it still read.
void TestCapture::logReaderLongLine()
{
    const QByteArray h = frameOf("K1ABC>CQ:hi").toHex();
    const QByteArray content = "2024-01-30T18:05:09UTC\r\n" + QByteArray(3 * LogReader::MaxLineLength, 'A')
        + "\r\n2024-01-30T18:05:10UTC\r\n" + h + "\r\n";
    const QString file = path(QStringLiteral("long.log"));
    QVERIFY(writeFile(file, content));
    const Read read = readLog(file);
    QCOMPARE(read.records, QStringList{record(t0 + 1, -1, QByteArray::fromHex(h))});
    QCOMPARE(read.messages.size(), 1);
    QVERIFY2(read.messages[0].startsWith(file + QStringLiteral(":2: line longer than")), qPrintable(read.messages[0]));
}

// Records of every length up to the largest frame, so that lines fall
// across the reader's blocks at every offset.
void TestCapture::logReaderPausesOnLongStretches_data()
{
    QTest::addColumn<QByteArray>("stretch");
    QTest::addColumn<int>("problems");
    QTest::newRow("line without an end") << QByteArray(16 * LogReader::MaxLineLength, 'x') + "\r\n" << 1;
    QTest::newRow("blank lines") << QByteArray(8'000'000, '\n') << 0;
}

// A reader read in short time slices is never held up: with pauses on,
// every call to next() reads a bounded amount, whatever the input holds.
void TestCapture::logReaderPausesOnLongStretches()
{
    QFETCH(QByteArray, stretch);
    QFETCH(int, problems);
    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    const QByteArray f2 = frameOf("K1ABC>CQ:two");
    const QByteArray content = "2024-01-30T18:05:09UTC\r\n" + f1.toHex() + "\r\n" + stretch
        + "2024-01-30T18:05:10UTC\r\n" + f2.toHex() + "\r\n";
    const QString file = path(QStringLiteral("stretch.log"));
    QVERIFY(writeFile(file, content));
    QStringList messages;
    LogReader reader([&messages](const QString &m) { messages << m; });
    QVERIFY(reader.open(file));
    reader.setPauseOnProblem(true);

    QStringList records;
    qint64 last = 0;
    qint64 mostPerCall = 0;
    CaptureRecord record;
    for (int calls = 0; calls < 100'000; ++calls) {
        const bool got = reader.next(record);
        mostPerCall = std::max(mostPerCall, reader.position() - last);
        last = reader.position();
        if (got)
            records << QString::fromLatin1(record.frame.toByteArray().toHex());
        else if (!reader.paused())
            break;
    }
    QCOMPARE(records, (QStringList{QString::fromLatin1(f1.toHex()), QString::fromLatin1(f2.toHex())}));
    QCOMPARE(messages.size(), problems);
    QCOMPARE(reader.position(), content.size());
    // A read's worth and a line's worth of unread bytes at most.
    QVERIFY2(mostPerCall <= 2 * LogReader::DefaultReadSize + LogReader::MaxLineLength,
             QByteArray::number(mostPerCall));
}

void TestCapture::logReaderAcrossBlocks()
{
    QByteArray content;
    QList<QByteArray> frames;
    for (int i = 0; i < 4000; ++i) {
        QByteArray frame((i * 37) % 1500 + (i == 1234 ? 65535 : 0), Qt::Uninitialized);
        for (qsizetype j = 0; j < frame.size(); ++j)
            frame[j] = char(i + j);
        frames << frame;
        content += "2024-01-30T18:05:09UTC\r\n" + frame.toHex() + "\r\n";
    }
    const QString file = path(QStringLiteral("blocks.log"));
    QVERIFY(writeFile(file, content));
    for (const qsizetype readSize : {LogReader::DefaultReadSize, qsizetype(4093), qsizetype(7)}) {
        LogReader reader({}, readSize);
        QVERIFY(reader.open(file));
        CaptureRecord rec;
        int n = 0;
        while (reader.next(rec)) {
            QVERIFY(n < frames.size());
            QCOMPARE(rec.frame.toByteArray(), frames[n]);
            ++n;
        }
        QCOMPARE(n, frames.size());
        QCOMPARE(reader.problemCount(), 0);
    }
}

void TestCapture::detection_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<InputKind>("kind");
    QTest::newRow("pcap little-endian") << pcapHeader(202) << InputKind::Pcap;
    QTest::newRow("pcap big-endian") << pcapHeader(202, true) << InputKind::Pcap;
    QTest::newRow("pcap nanoseconds") << pcapHeader(3, false, true) << InputKind::Pcap;
    QTest::newRow("pcap nanoseconds big-endian") << pcapHeader(3, true, true) << InputKind::Pcap;
    QTest::newRow("pcapng") << pcapngFile(202, {}) << InputKind::PcapNg;
    QTest::newRow("log") << QByteArray("2024-01-30T18:05:09UTC\r\n0102\r\n") << InputKind::KorvaleLog;
    QTest::newRow("log after blank lines") << QByteArray("\r\n\n2024-01-30T18:05:09UTC\n") << InputKind::KorvaleLog;
    QTest::newRow("empty") << QByteArray() << InputKind::KorvaleLog;
    // A log damaged at its start is still told by its content.
    QTest::newRow("junk line, then a stamp") << QByteArray("hello world\n2024-01-30T18:05:09UTC\n")
                                             << InputKind::KorvaleLog;
    QTest::newRow("torn first record") << QByteArray("8T18:05:09UTC\r\n0102\r\n2024-01-30T18:05:10UTC\r\n0102\r\n")
                                       << InputKind::KorvaleLog;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "2024-01-30T18:05:09UTC\r\n0102\r\n")
                                     << InputKind::KorvaleLog;
    QTest::newRow("leading NULs") << QByteArray(4000, '\0') + "2024-01-30T18:05:09UTC\r\n0102\r\n"
                                  << InputKind::KorvaleLog;
    QTest::newRow("text") << QByteArray("hello world\nno time here\n") << InputKind::Unknown;
    QTest::newRow("NULs only") << QByteArray(64 * 1024, '\0') << InputKind::Unknown;
    QTest::newRow("short binary") << QByteArray("\xa1\xb2", 2) << InputKind::Unknown;
    QTest::newRow("csv of ours") << QByteArray("time_utc,port,source\r\n") << InputKind::Unknown;
}

void TestCapture::detection()
{
    QFETCH(QByteArray, head);
    QFETCH(InputKind, kind);
    QCOMPARE(detectInputKind(head), kind);
    // By content, whatever the name says.
    const QString file = path(QStringLiteral("misnamed.pcap.log"));
    QVERIFY(writeFile(file, head));
    QCOMPARE(detectFileKind(file, nullptr), kind);
}

void TestCapture::writerFileReadByTshark()
{
    const QString file = path(QStringLiteral("run.pcap"));
    QFile::remove(file);
    const QByteArray f1 = frameOf("N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello");
    const QByteArray f2 = frameOf("K1ABC>CQ:hi");
    const QByteArray f3 = frameOf("W1AW-15>BEACON:x");
    CaptureWriter writer;
    QVERIFY2(writer.open(file), qPrintable(writer.errorString()));
    const CaptureRecord batch[] = {{t0 * MicrosecondsPerSecond + 730'123, 0, f1},
                                   {t0 * MicrosecondsPerSecond + 999'999, 2, f2},
                                   {(t0 + 1) * MicrosecondsPerSecond, -1, f3}};
    QVERIFY(writer.write(batch));
    writer.close();

    // Byte for byte the file libpcap made for us before: its header (magic
    // and version 2.4 in this machine's order, no zone or accuracy, snapshot
    // length 65536, link type 202), then record header, KISS byte, frame.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QCOMPARE(bytes.left(24).toHex(), QByteArray("d4c3b2a102000400000000000000000000000100ca000000"));
    QCOMPARE(bytes.mid(24, 17), pcapRecord(quint32(t0), 730'123, QByteArray(1, '\0') + f1).left(17));
    QCOMPARE(bytes.size(), 24 + 3 * 17 + f1.size() + f2.size() + f3.size());

    const Read read = readCapture(file);
    QCOMPARE(read.records, (QStringList{record(t0, 0, f1, 730'123), record(t0, 2, f2, 999'999),
                                        record(t0 + 1, 0, f3)}));
    if (!haveTool(QStringLiteral("tshark")) || !haveTool(QStringLiteral("capinfos")))
        QSKIP("tshark and capinfos (package tshark) are needed to check the file");
    QCOMPARE(tsharkFrames(file), (QStringList{QStringLiteral("0|N0CALL-7|APRS"), QStringLiteral("2|K1ABC|CQ"),
                                              QStringLiteral("0|W1AW-15|BEACON")}));
    const QString verbose = tsharkVerbose(file);
    QVERIFY(verbose.contains(QLatin1String("KISS: Data frame, Port 2")));
    QVERIFY(verbose.contains(QLatin1String("Source: N0CALL-7")));
    QVERIFY(verbose.contains(QLatin1String("Destination: BEACON")));
    QVERIFY(verbose.contains(QLatin1String("Jan 30, 2024 18:05:09.730123000 UTC"))
            || verbose.contains(QLatin1String("18:05:09.730123")));
    const QString info = capinfos(file);
    QVERIFY2(info.contains(QLatin1String("AX.25 with KISS header")), qPrintable(info));
    QVERIFY(info.contains(QRegularExpression(QStringLiteral("Number of packets:\\s+3\\n"))));
    QVERIFY(info.contains(QLatin1String("microseconds")));
}

// A run that starts in the same second as the last one appends to its file.
void TestCapture::writerAppends()
{
    const QString file = path(QStringLiteral("append.pcap"));
    QFile::remove(file);
    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    const QByteArray f2 = frameOf("N0CALL-7>APRS:two");
    {
        CaptureWriter writer;
        QVERIFY(writer.open(file));
        const CaptureRecord batch[] = {{t0 * MicrosecondsPerSecond, 1, f1}};
        QVERIFY(writer.write(batch));
    }
    {
        CaptureWriter writer;
        QVERIFY2(writer.open(file), qPrintable(writer.errorString()));
        const CaptureRecord batch[] = {{t0 * MicrosecondsPerSecond, 3, f2}};
        QVERIFY(writer.write(batch));
    }
    QCOMPARE(readCapture(file).records, (QStringList{record(t0, 1, f1), record(t0, 3, f2)}));
    if (!haveTool(QStringLiteral("tshark")))
        QSKIP("tshark (package tshark) is needed to check the file");
    QByteArray errors;
    QCOMPARE(tsharkFrames(file, &errors), (QStringList{QStringLiteral("1|N0CALL-7|APRS"),
                                                       QStringLiteral("3|N0CALL-7|APRS")}));
    QVERIFY2(!errors.contains("cut short"), errors.constData());
}

// A batch of more than a megabyte (a converted log) reaches the file as it
// grows rather than all at its end, and records still queued when the
// writer closes are written, not dropped.
void TestCapture::writerLongBatch()
{
    const QString file = path(QStringLiteral("long.pcap"));
    QFile::remove(file);
    const QByteArray frame = frameOf("N0CALL-7>APRS,WIDE1-1:!4903.50N/07201.75W-a longer batch than one read");
    constexpr int Records = 20'000;
    {
        CaptureWriter writer;
        QVERIFY(writer.open(file));
        for (int i = 0; i < Records; ++i)
            writer.add({(t0 + i) * MicrosecondsPerSecond, i % 3, frame});
        const qint64 recordSize = 16 + 1 + frame.size();
        QVERIFY2(QFileInfo(file).size() >= (1 << 20), "nothing written before the batch's end");
        QVERIFY(QFileInfo(file).size() < 24 + Records * recordSize);
        QVERIFY(writer.flush());
        writer.add({t0 * MicrosecondsPerSecond, 1, frame}); // queued only
    }
    const Read read = readCapture(file);
    QCOMPARE(read.records.size(), Records + 1);
    QCOMPARE(read.records.first(), record(t0, 0, frame));
    QCOMPARE(read.records.at(Records - 1), record(t0 + Records - 1, (Records - 1) % 3, frame));
    QCOMPARE(read.records.last(), record(t0, 1, frame));
}

void TestCapture::writerRefusesOtherFiles_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("message");
    QTest::newRow("ethernet capture") << pcapHeader(1) + pcapRecord(1, 0, QByteArray(60, 'x'))
                                      << QStringLiteral("holds link type 1, not 202");
    QTest::newRow("other byte order") << pcapHeader(202, true) << QStringLiteral("is not a pcap file with microsecond");
    QTest::newRow("nanoseconds") << pcapHeader(202, false, true) << QStringLiteral("is not a pcap file with microsecond");
    QTest::newRow("a log") << QByteArray("2024-01-30T18:05:09UTC\r\n0102\r\n") << QStringLiteral("is not a pcap file");
    QTest::newRow("another version") << QByteArray(pcapHeader(202)).replace(4, 2, QByteArray("\x03\x00", 2))
                                     << QStringLiteral("cannot be read: unsupported pcap savefile version 3.4");
}

// Appending to anything but a capture of ours would make it unreadable.
void TestCapture::writerRefusesOtherFiles()
{
    QFETCH(QByteArray, existing);
    QFETCH(QString, message);
    const QString file = path(QStringLiteral("other.pcap"));
    QVERIFY(writeFile(file, existing));
    CaptureWriter writer;
    QVERIFY(!writer.open(file));
    QVERIFY2(writer.errorString().contains(file) && writer.errorString().contains(message),
             qPrintable(writer.errorString()));
    QVERIFY(!writer.isOpen());
    QFile check(file);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), existing);
}

// A writer killed mid-record leaves a torn tail: the next run of the same
// second takes it off before appending.
void TestCapture::writerTakesTornTailOff()
{
    const QString file = path(QStringLiteral("torn.pcap"));
    QFile::remove(file);
    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    {
        CaptureWriter writer;
        QVERIFY(writer.open(file));
        const CaptureRecord batch[] = {{t0 * MicrosecondsPerSecond, 0, f1}, {t0 * MicrosecondsPerSecond, 1, f1}};
        QVERIFY(writer.write(batch));
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 whole = f.size();
    f.seek(whole);
    f.write(pcapRecord(quint32(t0), 0, kissByte(0x20) + f1).left(20));
    f.close();
    {
        CaptureWriter writer;
        QVERIFY2(writer.open(file), qPrintable(writer.errorString()));
        QCOMPARE(QFileInfo(file).size(), whole);
        const CaptureRecord batch[] = {{t0 * MicrosecondsPerSecond, 2, f1}};
        QVERIFY(writer.write(batch));
    }
    const Read read = readCapture(file);
    QCOMPARE(read.records.size(), 3);
    QCOMPARE(read.messages, QStringList{});
}

void TestCapture::writerFullDevice()
{
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0)
        QSKIP("no /dev/full");
    CaptureWriter writer;
    QVERIFY(!writer.openDescriptor(fd, QStringLiteral("/dev/full")));
    QVERIFY(writer.errorString().contains(QLatin1String("/dev/full")));
    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    const CaptureRecord batch[] = {{0, 0, f1}, {0, 0, f1}};
    QVERIFY(!writer.write(batch));
    QVERIFY2(writer.errorString().startsWith(QLatin1String("Could not write to the capture file /dev/full: ")),
             qPrintable(writer.errorString()));
    QCOMPARE(writer.lostRecords(), 2);
    ::close(fd);
}

// On a full file system the record that did not fit is taken off, whole
// records stay, and writing resumes once there is room again.
void TestCapture::writerFullDisk()
{
    if (const QString why = whyNoTmpfs(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString mountPoint = path(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mountPoint));
    const ToolRun mount = runTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                            QStringLiteral("-o"), QStringLiteral("size=32k"),
                                                            QStringLiteral("tmpfs"), mountPoint});
    if (mount.exitCode != 0)
        QSKIP(qPrintable(QStringLiteral("could not mount a tmpfs: %1").arg(QString::fromLocal8Bit(mount.err))));
    const auto unmount = qScopeGuard([&] { runTool(QStringLiteral("umount"), {mountPoint}); });

    const QString filler = mountPoint + QStringLiteral("/filler");
    QVERIFY(writeFile(filler, QByteArray(16 * 1024, 'x')));
    const QString file = mountPoint + QStringLiteral("/full.pcap");
    const QByteArray frame = frameOf("N0CALL-7>APRS:") + QByteArray(100, 'p');
    QList<CaptureRecord> batch(300, CaptureRecord{t0 * MicrosecondsPerSecond, 1, frame});

    CaptureWriter writer;
    QVERIFY2(writer.open(file), qPrintable(writer.errorString()));
    QVERIFY(writer.write(std::span(batch).first(10)));
    QVERIFY(!writer.write(batch));
    QCOMPARE(writer.errorString(),
             QStringLiteral("Could not write to the capture file %1: No space left on device").arg(file));
    QVERIFY(writer.lostRecords() > 0);

    QFile check(file);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QByteArray bytes = check.readAll();
    check.close();
    QList<qint64> ends = recordEnds(bytes);
    QVERIFY(ends.size() > 10 && ends.size() < 310);
    QCOMPARE(ends.last(), bytes.size()); // nothing torn
    const qsizetype keptAfterFull = ends.size();

    QVERIFY(QFile::remove(filler));
    QVERIFY2(writer.write(std::span(batch).first(5)), qPrintable(writer.errorString()));
    writer.close();
    QVERIFY(check.open(QIODevice::ReadOnly));
    bytes = check.readAll();
    ends = recordEnds(bytes);
    QCOMPARE(ends.size(), keptAfterFull + 5);
    QCOMPARE(ends.last(), bytes.size());
    if (haveTool(QStringLiteral("tshark"))) {
        QByteArray errors;
        QCOMPARE(tsharkFrames(file, &errors).size(), keptAfterFull + 5);
        QVERIFY2(!errors.contains("cut short"), errors.constData());
    }
}

// A writer killed at any moment leaves a file that tshark reads to its
// last whole record. The child is this test program itself.
void TestCapture::writerKilled()
{
    if (!haveTool(QStringLiteral("tshark")))
        QSKIP("tshark (package tshark) is needed to read the file");
    for (int round = 0; round < 3; ++round) {
        const QString file = path(QStringLiteral("killed%1.pcap").arg(round));
        QFile::remove(file);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-forever"), file});
        QVERIFY(child.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (QFileInfo(file).size() < (round + 1) * 2'000'000 && timer.elapsed() < 20'000)
            QTest::qWait(5);
        child.kill(); // SIGKILL; TerminateProcess on Windows
        QVERIFY(child.waitForFinished());

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QList<qint64> ends = recordEnds(bytes);
        QVERIFY(ends.size() > 100);
        const QStringList frames = tsharkFrames(file);
        QCOMPARE(frames.size(), ends.size());
        for (qsizetype i = 0; i < frames.size(); ++i)
            QCOMPARE(frames[i], i % 16 ? QStringLiteral("%1|N0CALL-%1|APRS").arg(i % 16) : QStringLiteral("0|N0CALL|APRS"));
    }
}

void TestCapture::reader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("messages"); // the part after the file name

    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    const QByteArray f2 = frameOf("K1ABC>CQ:two");
    const QByteArray kiss = pcapHeader(202) + pcapRecord(quint32(t0), 5, kissByte(0) + f1)
        + pcapRecord(quint32(t0), 6, kissByte(0x30) + f2) + pcapRecord(quint32(t0 + 1), 0, kissByte(0xF0) + f1);
    QTest::newRow("202 with ports") << kiss
                                    << QStringList{record(t0, 0, f1, 5), record(t0, 3, f2, 6), record(t0 + 1, 15, f1)}
                                    << QStringList{};
    QTest::newRow("202 big-endian") << pcapHeader(202, true) + pcapRecord(quint32(t0), 5, kissByte(0x10) + f1, 0, true)
                                    << QStringList{record(t0, 1, f1, 5)} << QStringList{};
    QTest::newRow("202 nanoseconds") << pcapHeader(202, false, true) + pcapRecord(quint32(t0), 5'000, kissByte(0x10) + f1)
                                     << QStringList{record(t0, 1, f1, 5)} << QStringList{};
    QTest::newRow("KISS command") << pcapHeader(202) + pcapRecord(quint32(t0), 0, "\x21\x05")
                                         + pcapRecord(quint32(t0), 0, kissByte(0) + f2)
                                  << QStringList{record(t0, 0, f2)}
                                  << QStringList{QStringLiteral(": byte 24: KISS command 1 for port 3 is not a data frame")};
    QTest::newRow("empty record") << pcapHeader(202) + pcapRecord(quint32(t0), 0, {}) << QStringList{}
                                  << QStringList{QStringLiteral(": byte 24: empty record")};
    QTest::newRow("3") << pcapHeader(3) + pcapRecord(quint32(t0), 0, f1) + pcapRecord(quint32(t0), 1, f2)
                       << QStringList{record(t0, -1, f1), record(t0, -1, f2, 1)} << QStringList{};
    QTest::newRow("pcapng 202") << pcapngFile(202, {{quint64(t0) * 1'000'000 + 42, kissByte(0x20) + f1},
                                                    {quint64(t0) * 1'000'000 + 43, kissByte(0) + f2}})
                                << QStringList{record(t0, 2, f1, 42), record(t0, 0, f2, 43)} << QStringList{};
    QTest::newRow("pcapng 3") << pcapngFile(3, {{quint64(t0) * 1'000'000, f1}}) << QStringList{record(t0, -1, f1)}
                              << QStringList{};
    // Seconds are unsigned, as the writer writes them and Wireshark reads them.
    QTest::newRow("pcap after 2038") << pcapHeader(202) + pcapRecord(0xF0000000u, 7, kissByte(0) + f1)
                                     << QStringList{record(0xF0000000LL, 0, f1, 7)} << QStringList{};

    // pcapng as tshark reads it: every AX.25 interface of every section.
    const QByteArray ethernet(60, 'e');
    const QByteArray twoTypes = pcapngSectionHeader() + pcapngInterface(1) + pcapngInterface(202);
    const QByteArray firstEthernet = pcapngPacket(0, quint64(t0) * 1'000'000, ethernet);
    QTest::newRow("pcapng, two link types")
        << twoTypes + pcapngPacket(1, quint64(t0) * 1'000'000 + 1, kissByte(0x10) + f1) + firstEthernet
               + pcapngPacket(0, quint64(t0) * 1'000'000 + 2, ethernet)
               + pcapngPacket(1, quint64(t0) * 1'000'000 + 3, kissByte(0) + f2)
        << QStringList{record(t0, 1, f1, 1), record(t0, 0, f2, 3)}
        << QStringList{QStringLiteral(": byte %1: interface 0 of section 1 has link type 1, not AX.25")
                           .arg(twoTypes.size() + pcapngPacket(1, 0, kissByte(0x10) + f1).size())};
    QTest::newRow("pcapng, a second section in the other byte order")
        << pcapngSectionHeader() + pcapngInterface(202) + pcapngPacket(0, quint64(t0) * 1'000'000 + 5, kissByte(0x20) + f1)
               + pcapngSectionHeader(true) + pcapngInterface(1, true) + pcapngInterface(3, true)
               + pcapngPacket(1, quint64(t0 + 1) * 1'000'000, f2, true)
        << QStringList{record(t0, 2, f1, 5), record(t0 + 1, -1, f2)}
        << QStringList{};
    QTest::newRow("pcapng, time resolutions and offset")
        << pcapngSectionHeader() + pcapngInterface(3, false, 9) + pcapngInterface(3, false, 0x80 | 10)
               + pcapngInterface(3, false, 0, t0) + pcapngInterface(3, false, 3)
               + pcapngPacket(0, quint64(t0) * 1'000'000'000 + 42'999, f1)
               + pcapngPacket(1, quint64(t0) * 1024 + 512, f1) + pcapngPacket(2, 2, f1)
               + pcapngPacket(3, quint64(t0) * 1000 + 7, f1)
        << QStringList{record(t0, -1, f1, 42), record(t0, -1, f1, 500'000), record(t0 + 2, -1, f1),
                       record(t0, -1, f1, 7000)}
        << QStringList{};
    // Products beyond 64 bits, as a 32-bit build must get them without
    // 128-bit arithmetic: 2^-30 s ticks of today's times, and ticks of a
    // second past 2^63 that a negative offset brings back to 5 s.
    QTest::newRow("pcapng, wide time arithmetic")
        << pcapngSectionHeader() + pcapngInterface(3, false, 0x80 | 30)
               + pcapngInterface(3, false, 0, std::numeric_limits<qint64>::min())
               + pcapngPacket(0, (quint64(t0) << 30) + 1, f1) + pcapngPacket(0, (quint64(t0) << 30) + (1 << 29), f1)
               + pcapngPacket(0, (quint64(t0) << 30) + (1 << 30) - 1, f1)
               + pcapngPacket(1, (quint64(1) << 63) + 5, f2)
        << QStringList{record(t0, -1, f1), record(t0, -1, f1, 500'000), record(t0, -1, f1, 999'999),
                       record(5, -1, f2)}
        << QStringList{};
    const QByteArray microseconds = pcapngSectionHeader() + pcapngInterface(3) + pcapngInterface(3, false, 0);
    QTest::newRow("pcapng, time out of range")
        << microseconds + pcapngPacket(0, ~quint64(0), f1) + pcapngPacket(1, quint64(1) << 62, f1)
               + pcapngPacket(0, quint64(t0) * 1'000'000, f2)
        << QStringList{record(t0, -1, f2)}
        << QStringList{QStringLiteral(": byte %1: time stamp 0xffffffffffffffff is out of range").arg(microseconds.size()),
                       QStringLiteral(": byte %1: time stamp 0x4000000000000000 is out of range")
                           .arg(microseconds.size() + pcapngPacket(0, 0, f1).size())};
    const QByteArray oneInterface = pcapngSectionHeader() + pcapngInterface(3);
    QTest::newRow("pcapng, undescribed interface")
        << oneInterface + pcapngPacket(4, 0, f1) + pcapngPacket(0, quint64(t0) * 1'000'000, f2)
        << QStringList{record(t0, -1, f2)}
        << QStringList{QStringLiteral(": byte %1: packet of interface 4, which section 1 does not describe")
                           .arg(oneInterface.size())};
    QTest::newRow("pcapng, truncated block")
        << oneInterface + pcapngPacket(0, quint64(t0) * 1'000'000, f2) + pcapngPacket(0, 0, f1).chopped(5)
        << QStringList{record(t0, -1, f2)}
        << QStringList{QStringLiteral(": byte %1: truncated pcapng dump file")
                           .arg(oneInterface.size() + pcapngPacket(0, 0, f2).size())};

    const QByteArray whole = pcapHeader(202) + pcapRecord(quint32(t0), 0, kissByte(0) + f1);
    QTest::newRow("truncated data") << whole + pcapRecord(quint32(t0), 0, kissByte(0) + f2).chopped(3)
                                    << QStringList{record(t0, 0, f1)}
                                    << QStringList{QStringLiteral(": byte %1: truncated dump file").arg(whole.size())};
    QTest::newRow("truncated header") << whole + pcapRecord(quint32(t0), 0, kissByte(0) + f2).left(9)
                                      << QStringList{record(t0, 0, f1)}
                                      << QStringList{QStringLiteral(": byte %1: truncated dump file").arg(whole.size())};
    QTest::newRow("caplen < len") << whole + pcapRecord(quint32(t0), 0, kissByte(0) + f2.left(10), 200)
                                  << QStringList{record(t0, 0, f1), record(t0, 0, f2.left(10))}
                                  << QStringList{QStringLiteral(": byte %1: record of 200 bytes holds only its first 11")
                                                     .arg(whole.size())};
    QTest::newRow("record beyond any snapshot") << whole + pcapRecord(quint32(t0), 0, QByteArray(300'000, '\0'))
                                                << QStringList{record(t0, 0, f1)}
                                                << QStringList{QStringLiteral(": byte %1: ").arg(whole.size())};
}

void TestCapture::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    QFETCH(QStringList, messages);
    const QString file = path(QStringLiteral("reader.cap"));
    QVERIFY(writeFile(file, content));
    QString error;
    const Read read = readCapture(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(read.records, records);
    QCOMPARE(read.messages.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i)
        QVERIFY2(read.messages[i].startsWith(file + messages[i]), qPrintable(read.messages[i]));
}

void TestCapture::readerUnknownLinkType()
{
    const QString file = path(QStringLiteral("ethernet.pcap"));
    QVERIFY(writeFile(file, pcapHeader(1) + pcapRecord(1, 0, QByteArray(60, 'x'))));
    QString error;
    readCapture(file, &error);
    QCOMPARE(error, QStringLiteral("%1: link type 1 is not AX.25 (202 with a KISS byte, or 3); nothing read").arg(file));

    QVERIFY(writeFile(file, pcapngFile(105, {{1, QByteArray(20, 'x')}})));
    readCapture(file, &error);
    QVERIFY2(error.contains(QLatin1String("link type 105 is not AX.25")), qPrintable(error));
}

// mergecap writes one pcapng interface per input, whatever their link
// types; a second section in the other byte order is appended by hand.
// Every AX.25 record tshark reads is read here too.
void TestCapture::readerReadsWhatTsharkReads()
{
    if (!haveTool(QStringLiteral("mergecap")) || !haveTool(QStringLiteral("tshark")))
        QSKIP("mergecap and tshark (packages wireshark-common, tshark) are needed");
    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    const QByteArray f2 = frameOf("K1ABC>CQ:two");
    const QByteArray f3 = frameOf("N1CALL>BEACON:three");
    const QString kiss = path(QStringLiteral("merge-202.pcap"));
    const QString bare = path(QStringLiteral("merge-3.pcap"));
    QVERIFY(writeFile(kiss, pcapHeader(202) + pcapRecord(quint32(t0), 1, kissByte(0x10) + f1)
                                + pcapRecord(quint32(t0 + 2), 3, kissByte(0) + f3)));
    QVERIFY(writeFile(bare, pcapHeader(3) + pcapRecord(quint32(t0 + 1), 2, f2)));
    const QString merged = path(QStringLiteral("merged.pcapng"));
    const ToolRun merge = runTool(QStringLiteral("mergecap"), {QStringLiteral("-w"), merged, kiss, bare});
    QVERIFY2(merge.exitCode == 0, merge.err.constData());
    QFile file(merged);
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray otherOrder = pcapngSectionHeader(true) + pcapngInterface(202, true)
        + pcapngPacket(0, quint64(t0 + 3) * 1'000'000 + 4, kissByte(0x50) + f2, true);
    QVERIFY(file.write(otherOrder) == otherOrder.size());
    file.close();

    const ToolRun tshark = runTool(QStringLiteral("tshark"), {QStringLiteral("-r"), merged, QStringLiteral("-T"),
                                                              QStringLiteral("fields"), QStringLiteral("-e"),
                                                              QStringLiteral("frame.number")});
    QCOMPARE(tshark.exitCode, 0);
    QCOMPARE(tshark.out.trimmed().split('\n').size(), 4);

    QString error;
    const Read read = readCapture(merged, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(read.messages, QStringList{});
    QCOMPARE(read.records, (QStringList{record(t0, 1, f1, 1), record(t0 + 1, -1, f2, 2), record(t0 + 2, 0, f3, 3),
                                        record(t0 + 3, 5, f2, 4)}));
}

void TestCapture::pauseOnProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("steps"); // R a record, P a pause, E the end
    QTest::addColumn<bool>("readToEnd");

    const QByteArray f1 = frameOf("N0CALL-7>APRS:one");
    const QByteArray f2 = frameOf("K1ABC>CQ:two");
    const QByteArray stamp = "2024-01-30T18:05:09UTC\r\n";
    QTest::newRow("log") << QStringLiteral("pause.log")
                         << stamp + f1.toHex() + "\r\njunk\r\n00\r\n" + stamp + stamp + f2.toHex() + "\r\n" + stamp
                                + "ZZ\r\n"
                         << QStringLiteral("RPPRPE") << true;
    QTest::newRow("pcap") << QStringLiteral("pause.pcap")
                          << pcapHeader(202) + pcapRecord(quint32(t0), 0, kissByte(0) + f1)
                                 + pcapRecord(quint32(t0), 0, "\x21\x05") + pcapRecord(quint32(t0), 0, {})
                                 + pcapRecord(quint32(t0), 0, kissByte(0) + f2)
                          << QStringLiteral("RPPRE") << true;
    // A damaged record ends the reading: that is the end, not a pause.
    QTest::newRow("pcap, truncated") << QStringLiteral("cut.pcap")
                                     << pcapHeader(202) + pcapRecord(quint32(t0), 0, kissByte(0) + f1)
                                            + pcapRecord(quint32(t0), 0, kissByte(0) + f2).chopped(2)
                                     << QStringLiteral("RE") << false;
}

void TestCapture::pauseOnProblem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, steps);
    QFETCH(bool, readToEnd);
    const QString file = path(name);
    QVERIFY(writeFile(file, content));
    qint64 problems = 0;
    QString error;
    auto source = openFrameSource(file, [&problems](const QString &) { ++problems; }, &error);
    QVERIFY2(source, qPrintable(error));
    source->setPauseOnProblem(true);
    QVERIFY(source->position() >= 0);

    QString seen;
    qint64 last = source->position();
    CaptureRecord record;
    while (seen.size() < 20) {
        const bool got = source->next(record);
        seen += got ? u'R' : source->paused() ? u'P' : u'E';
        QVERIFY(source->position() >= last);
        last = source->position();
        if (!got && !source->paused())
            break;
    }
    QCOMPARE(seen, steps);
    QCOMPARE(problems, qint64(steps.count(u'P') + (readToEnd ? 0 : 1)));
    if (readToEnd)
        QCOMPARE(source->position(), content.size());
    // The end stays the end.
    QVERIFY(!source->next(record) && !source->paused());
}

// The child of writerKilled(): writes batches of records on ports 0 to 15
// until it is killed.
static int writeForever(const QString &file)
{
    CaptureWriter writer;
    if (!writer.open(file))
        return 1;
    QList<QByteArray> frames;
    for (int port = 0; port < 16; ++port)
        frames << frameOf(QByteArray("N0CALL-" + QByteArray::number(port) + ">APRS:" + QByteArray(port * 20, 'z')));
    QList<CaptureRecord> batch;
    qint64 batches = 0;
    for (qint64 i = 0;; ++i) {
        batch.append(CaptureRecord{t0 * MicrosecondsPerSecond + i, int(i % 16), frames[i % 16]});
        if (batch.size() > batches % 97) { // batches of 1 to 97 records
            writer.write(batch);
            batch.clear();
            ++batches;
        }
    }
}

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--write-forever") == 0) {
        QCoreApplication app(argc, argv);
        return writeForever(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestCapture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capture.moc"
