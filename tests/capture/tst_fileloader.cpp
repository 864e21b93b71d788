// Logs and captures read back as packets: what arrives, in how many turns of
// the event loop, cancelling, files that cannot be read and bad records.

#include "ax25.h"
#include "capturesupport.h"
#include "capturewriter.h"
#include "datetime.h"
#include "fileloader.h"
#include "platformsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace korvale;
using namespace korvale::test;

namespace {

constexpr qint64 t0 = 1706637909; // 2024-01-30T18:05:09Z

const QByteArray frameA = ax25::encodeMonitorLine("N0CALL>APRS:hello");
const QByteArray frameB = ax25::encodeMonitorLine("N1CALL-7>APDW17,WIDE1-1*,WIDE2-1:!4903.50N/07201.75W-");

QByteArray hexOf(const QByteArray &frame)
{
    return frame.toHex().toUpper();
}

QByteArray logRecord(const char *stamp, const QByteArray &frame, const char *lineEnd = "\r\n")
{
    return QByteArray(stamp) + lineEnd + hexOf(frame) + lineEnd;
}

QByteArray kiss(int port, const QByteArray &frame)
{
    return char(port << 4) + frame;
}

// "time port HEX notation", as a packet's parts would be shown.
QString shown(const Packet &packet)
{
    return QStringLiteral("%1.%2 %3 %4 %5")
        .arg(formatDateTime(u"yyyy-mm-ddThh:nn:ss", packet.utc))
        .arg(packet.utc.msecs % 1000, 3, 10, QLatin1Char('0'))
        .arg(packet.port)
        .arg(QString::fromLatin1(packet.payload().toByteArray().toHex().toUpper()))
        .arg(ax25::notation(packet.decoded()));
}

QString expected(const char *time, int port, const QByteArray &frame)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(time))
        .arg(port)
        .arg(QString::fromLatin1(hexOf(frame)))
        .arg(ax25::notation(ax25::decode(frame)));
}

// Everything a loader emits, in order.
struct Recorder
{
    explicit Recorder(FileLoader &loader)
    {
        QObject::connect(&loader, &FileLoader::started, [this](const QString &name) { started << name; });
        QObject::connect(&loader, &FileLoader::packetsLoaded, [this](const std::vector<Packet> &batch) {
            batchSizes << qsizetype(batch.size());
            for (const Packet &packet : batch) {
                if (packets.size() < keep)
                    packets << shown(packet);
                if (packet.hexText() != packet.payload().toByteArray().toHex().toUpper())
                    badHex = true;
            }
            frames += qint64(batch.size());
            if (finishedCount > 0)
                afterFinished = true;
            if (onBatch)
                onBatch();
        });
        QObject::connect(&loader, &FileLoader::progress, [this](qint64 read, qint64 total) {
            progress << qMakePair(read, total);
        });
        QObject::connect(&loader, &FileLoader::problem, [this](const QString &m) { problems << m; });
        QObject::connect(&loader, &FileLoader::finished, [this](qint64 f, qint64 p, bool c) {
            ++finishedCount;
            finishedFrames = f;
            finishedProblems = p;
            cancelled = c;
        });
    }

    QStringList started;
    QStringList packets;
    qsizetype keep = 1000; // packets kept as text
    QList<qsizetype> batchSizes;
    qint64 frames = 0;
    bool badHex = false;
    bool afterFinished = false;
    QList<QPair<qint64, qint64>> progress;
    QStringList problems;
    int finishedCount = 0;
    qint64 finishedFrames = -1;
    qint64 finishedProblems = -1;
    bool cancelled = false;
    std::function<void()> onBatch;
};

} // namespace

class TestFileLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsRecords_data();
    void loadsRecords();
    void largeFileLoadsOverManyTurns();
    void cancelStopsEarly_data();
    void cancelStopsEarly();
    void openWhileLoadingReplacesTheLoad();
    void unreadableFileIsRefused_data();
    void unreadableFileIsRefused();
    void badRecordsAreReported_data();
    void badRecordsAreReported();
    void longRunOfBadLinesIsReadInSteps();
    void lineWithoutEndIsReadInSteps();
    void fifoIsRefusedAtOnce();

private:
    QString write(const QString &name, const QByteArray &content);
    QString largeLog(int records);

    QTemporaryDir m_dir;
};

void TestFileLoader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(!frameA.isEmpty() && !frameB.isEmpty());
}

QString TestFileLoader::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// records records, one a second from t0, frames A and B in turn.
QString TestFileLoader::largeLog(int records)
{
    const QByteArray a = hexOf(frameA) + "\r\n";
    const QByteArray b = hexOf(frameB) + "\r\n";
    QByteArray content;
    content.reserve(qsizetype(records) * 100);
    for (int i = 0; i < records; ++i) {
        content += formatDateTime(u"yyyy-mm-ddThh:nn:ssUTC\r\n",
                                  fromUnixMicroseconds((t0 + i) * capture::MicrosecondsPerSecond))
                       .toLatin1();
        content += i % 2 ? b : a;
    }
    return write(QStringLiteral("large-%1.log").arg(records), content);
}

void TestFileLoader::loadsRecords_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("packets");

    QTest::newRow("log, CR LF and bare LF")
        << write(QStringLiteral("two.log"), logRecord("2024-01-30T18:05:09UTC", frameA)
                                                + logRecord("2024-01-30T18:05:10UTC", frameB, "\n"))
        << QStringList{expected("2024-01-30T18:05:09.000", -1, frameA),
                       expected("2024-01-30T18:05:10.000", -1, frameB)};
    QTest::newRow("empty log") << write(QStringLiteral("empty.log"), "\r\n") << QStringList{};

    // Microseconds are cut to milliseconds; the KISS byte gives the port.
    QTest::newRow("pcap, KISS")
        << write(QStringLiteral("kiss.pcap"),
                 pcapHeader(202) + pcapRecord(t0, 250'999, kiss(0, frameA)) + pcapRecord(t0 + 1, 999, kiss(2, frameB)))
        << QStringList{expected("2024-01-30T18:05:09.250", 0, frameA),
                       expected("2024-01-30T18:05:10.000", 2, frameB)};
    QTest::newRow("pcap, big-endian nanoseconds, AX.25 alone")
        << write(QStringLiteral("ax25.pcap"),
                 pcapHeader(3, true, true) + pcapRecord(t0, 730'000'000, frameB, 0, true))
        << QStringList{expected("2024-01-30T18:05:09.730", -1, frameB)};
    QTest::newRow("pcapng")
        << write(QStringLiteral("one.pcapng"),
                 pcapngFile(202, {{quint64(t0) * 1'000'000 + 5'000, kiss(1, frameA)}}))
        << QStringList{expected("2024-01-30T18:05:09.005", 1, frameA)};

    const QString written = m_dir.filePath(QStringLiteral("written.pcap"));
    {
        capture::CaptureWriter writer;
        if (!writer.open(written))
            qFatal("%s", qPrintable(writer.errorString()));
        const capture::CaptureRecord batch[] = {
            {t0 * capture::MicrosecondsPerSecond + 999'999, 3, frameB},
            {(t0 + 60) * capture::MicrosecondsPerSecond, 0, frameA}};
        writer.write(batch);
    }
    QTest::newRow("pcap of the capture writer")
        << written
        << QStringList{expected("2024-01-30T18:05:09.999", 3, frameB),
                       expected("2024-01-30T18:06:09.000", 0, frameA)};
}

void TestFileLoader::loadsRecords()
{
    QFETCH(QString, path);
    QFETCH(QStringList, packets);

    FileLoader loader;
    Recorder recorder(loader);
    QString error;
    QVERIFY2(loader.open(path, &error), qPrintable(error));
    QVERIFY(loader.isLoading());
    QCOMPARE(loader.fileName(), path);
    QCOMPARE(recorder.started, QStringList{path});
    // Nothing is read before the event loop runs.
    QCOMPARE(recorder.frames, 0);

    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.packets, packets);
    QVERIFY(!recorder.badHex);
    QCOMPARE(recorder.finishedFrames, packets.size());
    QCOMPARE(recorder.finishedProblems, 0);
    QVERIFY(!recorder.cancelled);
    QVERIFY(recorder.problems.isEmpty());
    QVERIFY(!loader.isLoading());
    const qint64 size = QFileInfo(path).size();
    QCOMPARE(recorder.progress.first(), qMakePair(qint64(0), size));
    QCOMPARE(recorder.progress.last(), qMakePair(size, size));
}

void TestFileLoader::largeFileLoadsOverManyTurns()
{
    constexpr int records = 200'000;
    const QString path = largeLog(records);
    FileLoader loader;
    Recorder recorder(loader);
    recorder.keep = 1;

    // Counts the turns of the event loop while the file loads: each batch
    // notes how many ticks went by before it.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    QList<int> ticksAtBatch;
    QString lastPacket;
    recorder.onBatch = [&] { ticksAtBatch << ticks; };
    QObject::connect(&loader, &FileLoader::packetsLoaded, [&lastPacket](const std::vector<Packet> &batch) {
        lastPacket = shown(batch.back());
    });

    QString error;
    QVERIFY2(loader.open(path, &error), qPrintable(error));
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 60'000);

    QCOMPARE(recorder.finishedFrames, records);
    QCOMPARE(recorder.frames, records);
    QVERIFY(!recorder.cancelled);
    QCOMPARE(recorder.packets, QStringList{expected("2024-01-30T18:05:09.000", -1, frameA)});
    QCOMPARE(lastPacket, expected(qPrintable(formatDateTime(u"yyyy-mm-ddThh:nn:ss.000",
                                                            fromUnixMicroseconds((t0 + records - 1) * 1'000'000))),
                                  -1, frameB));
    for (qsizetype size : recorder.batchSizes)
        QVERIFY(size >= 1 && size <= FileLoader::DefaultBatchSize);
    QVERIFY(recorder.batchSizes.size() >= records / FileLoader::DefaultBatchSize);

    // The event loop turned between the batches, not just before and after.
    // How often depends on the machine's speed (a step reads for a set
    // time), a few times at least for this many records.
    int turnsBetween = 0;
    for (qsizetype i = 1; i < ticksAtBatch.size(); ++i)
        turnsBetween += ticksAtBatch[i] > ticksAtBatch[i - 1];
    QVERIFY2(turnsBetween >= 3, qPrintable(QStringLiteral("%1 turns between %2 batches")
                                                .arg(turnsBetween)
                                                .arg(ticksAtBatch.size())));

    const qint64 size = QFileInfo(path).size();
    QVERIFY(recorder.progress.size() > 2);
    for (qsizetype i = 1; i < recorder.progress.size(); ++i) {
        QVERIFY(recorder.progress[i].first >= recorder.progress[i - 1].first);
        QCOMPARE(recorder.progress[i].second, size);
    }
    QVERIFY(recorder.progress[1].first > 0 && recorder.progress[1].first < size);
    QCOMPARE(recorder.progress.last().first, size);
}

void TestFileLoader::cancelStopsEarly_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before the first step") << QStringLiteral("before");
    QTest::newRow("from a slot of the first batch") << QStringLiteral("slot");
    QTest::newRow("between steps") << QStringLiteral("between");
}

void TestFileLoader::cancelStopsEarly()
{
    QFETCH(QString, when);
    constexpr int records = 50'000;
    const QString path = largeLog(records);
    FileLoader loader;
    loader.setBatchSize(1000);
    Recorder recorder(loader);
    if (when == u"slot") {
        recorder.onBatch = [&] {
            if (recorder.batchSizes.size() == 1)
                loader.cancel();
        };
    } else if (when == u"between") {
        recorder.onBatch = [&] {
            if (recorder.batchSizes.size() == 1)
                QTimer::singleShot(0, &loader, &FileLoader::cancel);
        };
    }
    QString error;
    QVERIFY2(loader.open(path, &error), qPrintable(error));
    if (when == u"before") {
        loader.cancel();
        // Outside a step the end is told at once.
        QCOMPARE(recorder.finishedCount, 1);
    }
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(!loader.isLoading());
    QVERIFY(recorder.cancelled);
    QCOMPARE(recorder.finishedFrames, recorder.frames);
    QVERIFY2(recorder.frames < records, qPrintable(QString::number(recorder.frames)));
    // A step's time budget may cut the first batch short of the batch size
    // on a slow machine: what counts is where the cancel stopped the load.
    if (when == u"before") {
        QCOMPARE(recorder.frames, 0);
    } else if (when == u"slot") {
        // Nothing after the batch whose slot cancelled.
        QCOMPARE(recorder.batchSizes.size(), qsizetype(1));
        QVERIFY(recorder.frames > 0);
    } else {
        QVERIFY(!recorder.batchSizes.empty());
        QVERIFY(recorder.frames >= recorder.batchSizes.front());
    }

    // Nothing more comes, and a cancel after the end does nothing.
    loader.cancel();
    QTest::qWait(50);
    QCOMPARE(recorder.finishedCount, 1);
    QVERIFY(!recorder.afterFinished);
    QVERIFY(recorder.progress.last().first < recorder.progress.last().second);
}

void TestFileLoader::openWhileLoadingReplacesTheLoad()
{
    const QString large = largeLog(50'000);
    const QString small = write(QStringLiteral("small.log"), logRecord("2024-01-30T18:05:09UTC", frameB));
    FileLoader loader;
    loader.setBatchSize(1000);
    Recorder recorder(loader);
    recorder.keep = 2000;
    QList<bool> endings;
    QObject::connect(&loader, &FileLoader::finished, [&endings](qint64, qint64, bool cancelled) {
        endings << cancelled;
    });
    // Opened from a slot, as a menu in a nested event loop would.
    recorder.onBatch = [&] {
        if (recorder.batchSizes.size() == 1) {
            // A file that cannot be opened leaves the running load alone.
            QString error;
            QVERIFY(!loader.open(m_dir.filePath(QStringLiteral("missing.pcap")), &error));
            QVERIFY(loader.isLoading());
            QCOMPARE(loader.fileName(), large);
            QVERIFY2(loader.open(small, &error), qPrintable(error));
        }
    };
    QString error;
    QVERIFY2(loader.open(large, &error), qPrintable(error));
    QTRY_COMPARE(endings.size(), 2);
    QCOMPARE(endings, (QList<bool>{true, false}));
    QCOMPARE(recorder.started, (QStringList{large, small}));
    QCOMPARE(recorder.finishedFrames, 1);
    QCOMPARE(recorder.packets.last(), expected("2024-01-30T18:05:09.000", -1, frameB));
    QVERIFY(recorder.frames < 50'000);
    QCOMPARE(loader.fileName(), small);
    QTest::qWait(50);
    QCOMPARE(endings.size(), 2);
}

void TestFileLoader::unreadableFileIsRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.log")) << QStringLiteral("No such file");
    QTest::newRow("text") << write(QStringLiteral("notes.txt"), "hello\r\nno record here\r\n")
                          << QStringLiteral("neither a Korvale log nor a pcap or pcapng file");
    QTest::newRow("ethernet capture") << write(QStringLiteral("lan.pcap"), pcapHeader(1))
                                      << QStringLiteral("link type 1 is not AX.25");
    QTest::newRow("folder") << m_dir.path() << QStringLiteral("directory");
    QTest::newRow("device") << QStringLiteral("/dev/null") << QStringLiteral("a device, not a file");
}

void TestFileLoader::unreadableFileIsRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, message);

    FileLoader loader;
    Recorder recorder(loader);
    QString error;
    QVERIFY(!loader.open(path, &error));
    QVERIFY2(error.startsWith(path + u':') && error.contains(message), qPrintable(error));
    QVERIFY(!loader.isLoading());
    QTest::qWait(20);
    QVERIFY(recorder.started.isEmpty() && recorder.progress.isEmpty());
    QCOMPARE(recorder.finishedCount, 0);
}

void TestFileLoader::badRecordsAreReported_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QStringList>("packets");

    const QString log = write(QStringLiteral("bad.log"),
                              logRecord("2024-01-30T18:05:09UTC", frameA)
                                  + "2024-01-30T18:05:10UTC\r\nZZ41\r\n"
                                  + logRecord("2024-01-30T18:05:11UTC", frameB));
    QTest::newRow("log, bad hex")
        << log
        << QStringList{log + QStringLiteral(":4: 'Z' at column 1 is not a hex digit; the record of line 3 is skipped")}
        << QStringList{expected("2024-01-30T18:05:09.000", -1, frameA),
                       expected("2024-01-30T18:05:11.000", -1, frameB)};

    const QByteArray head = pcapHeader(202);
    const QByteArray first = pcapRecord(t0, 0, kiss(0, frameA));
    const QString capture = write(QStringLiteral("bad.pcap"),
                                  head + first + pcapRecord(t0, 1000, QByteArray("\x01\x02", 2))
                                      + pcapRecord(t0, 2000, kiss(1, frameB)));
    QTest::newRow("pcap, KISS command")
        << capture
        << QStringList{capture + QStringLiteral(": byte %1: KISS command 1 for port 1 is not a data frame; skipped")
                                     .arg(head.size() + first.size())}
        << QStringList{expected("2024-01-30T18:05:09.000", 0, frameA),
                       expected("2024-01-30T18:05:09.002", 1, frameB)};
}

void TestFileLoader::badRecordsAreReported()
{
    QFETCH(QString, path);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, packets);

    FileLoader loader;
    Recorder recorder(loader);
    QString error;
    QVERIFY2(loader.open(path, &error), qPrintable(error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.problems, problems);
    QCOMPARE(recorder.packets, packets);
    QCOMPARE(recorder.finishedProblems, problems.size());
    QCOMPARE(recorder.finishedFrames, packets.size());
    QVERIFY(!recorder.cancelled);
}

void TestFileLoader::longRunOfBadLinesIsReadInSteps()
{
    // Every other line is reported; the one after it is taken for its data.
    constexpr int badLines = 200'000;
    QByteArray content = logRecord("2024-01-30T18:05:09UTC", frameA);
    for (int i = 0; i < badLines; ++i)
        content += "not a record\r\n";
    content += logRecord("2024-01-30T18:05:10UTC", frameB);
    const QString path = write(QStringLiteral("flood.log"), content);

    FileLoader loader;
    Recorder recorder(loader);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    int firstTick = -1;
    int lastTick = -1;
    QObject::connect(&loader, &FileLoader::problem, [&] {
        if (firstTick < 0)
            firstTick = ticks;
        lastTick = ticks;
    });
    QString error;
    QVERIFY2(loader.open(path, &error), qPrintable(error));
    ticker.start();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 60'000);

    QCOMPARE(recorder.finishedFrames, 2);
    QCOMPARE(recorder.finishedProblems, badLines / 2);
    QCOMPARE(recorder.problems.size(), badLines / 2);
    QCOMPARE(recorder.problems.last(),
             QStringLiteral("%1:%2: not a time stamp such as 2024-01-30T18:05:09UTC; its record is skipped")
                 .arg(path)
                 .arg(badLines + 1));
    QCOMPARE(recorder.packets, (QStringList{expected("2024-01-30T18:05:09.000", -1, frameA),
                                            expected("2024-01-30T18:05:10.000", -1, frameB)}));
    QVERIFY2(lastTick - firstTick >= 3, qPrintable(QStringLiteral("%1 turns").arg(lastTick - firstTick)));
}

// A record, then far more bytes than any record without a line end: the
// reading goes on in short steps, not in one that holds the window.
void TestFileLoader::lineWithoutEndIsReadInSteps()
{
    constexpr qsizetype stretch = 24 << 20;
    const QByteArray content = logRecord("2024-01-30T18:05:09UTC", frameA) + QByteArray(stretch, 'x') + "\r\n"
        + logRecord("2024-01-30T18:05:10UTC", frameB);
    const QString path = write(QStringLiteral("no-line-end.log"), content);

    FileLoader loader;
    // A step then reads once: how much one read takes is what is checked.
    loader.setStepTime(std::chrono::milliseconds(0));
    Recorder recorder(loader);
    QString error;
    QVERIFY2(loader.open(path, &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 60'000);

    QCOMPARE(recorder.finishedFrames, 2);
    QCOMPARE(recorder.finishedProblems, 1);
    QVERIFY2(recorder.problems.value(0).startsWith(path + QStringLiteral(":3: line longer than")),
             qPrintable(recorder.problems.value(0)));
    qint64 mostPerStep = 0;
    for (qsizetype i = 1; i < recorder.progress.size(); ++i)
        mostPerStep = std::max(mostPerStep, recorder.progress[i].first - recorder.progress[i - 1].first);
    QCOMPARE(recorder.progress.last().first, content.size());
    QVERIFY2(mostPerStep <= 4 << 20, qPrintable(QStringLiteral("%1 bytes in one step").arg(mostPerStep)));
}

// Opening a FIFO waits for a writer: the window would freeze. It is refused
// at once instead. (A helper thread plays the writer, so that a loader that
// does wait is let go and the test fails instead of hanging. It starts after
// 200 ms: the loader opens the FIFO without waiting to see what it is, and a
// writer that came in that moment, on a slow or emulated machine, would be
// let go by a loader that never waited.)
void TestFileLoader::fifoIsRefusedAtOnce()
{
    KORVALE_SKIP_ON_WINDOWS("FIFOs");
    const QString fifo = m_dir.filePath(QStringLiteral("loader.fifo"));
    QVERIFY(makeFifo(fifo));
    std::atomic<bool> done = false;
    std::atomic<int> letGo = 0;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        while (!done) {
            const int fd = openFifoWriterNow(fifo);
            if (fd >= 0) {
                ++letGo;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    FileLoader loader;
    Recorder recorder(loader);
    QString error;
    const bool opened = loader.open(fifo, &error);
    done = true;
    writer.join();
    QVERIFY(!opened);
    QCOMPARE(letGo.load(), 0);
    QCOMPARE(error, QStringLiteral("%1: a named pipe, not a file; only log and capture files are opened here").arg(fifo));
    QVERIFY(recorder.started.isEmpty());
}

QTEST_GUILESS_MAIN(TestFileLoader)
#include "tst_fileloader.moc"
