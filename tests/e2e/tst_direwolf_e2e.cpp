// The real korvale executable against the real direwolf: frames go in as
// 1200 baud audio made by gen_packets, direwolf decodes them and hands them
// to korvale and to a plain AGWPE client of the test; the log must hold each
// frame once, byte for byte as our encoder and that client see it, across
// a restart of the engine and up to a clean end on SIGTERM.

#include "ax25.h"
#include "direwolfsupport.h"
#include "e2esupport.h"
#include "platformsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <memory>

using namespace korvale;
using namespace korvale::e2e;

namespace {

const QList<QByteArray> FirstBatch = {
    // Digipeaters, one of them used.
    "N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello",
    // SSID 15 and a '*' after the second digipeater, which marks the first too.
    "AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:CQ CQ de AB1CD, 73 & good night!",
    // The most digipeaters a frame can carry, all used.
    "N0CALL>APRS,A1B2C3-1*,D4E5F6-2*,G7H8I9-3*,J1K2L3-4*,M5N6O7-5*,P8Q9R1-6*,S2T3U4-7*,V5W6X7-8*:eight hops, all used",
    "KE0KLM-12>TEST:Hello, world! (test) [1/3] #tag @home ~ ^_^ | \"quoted\" 'single'; semi \\back\\slash",
    // Bytes outside printable ASCII.
    "DL1NOP-6>APRS,WIDE1-1:>Gr<0xfc><0xdf>e aus M<0xfc>nchen <0xb0><0xb1><0x7f><0xff> ESC<0x1b>!",
    // An information part of over 200 bytes.
    "W4TUV-8>APRS,WIDE1-1,WIDE2-1:!3746.50N/12225.10W>Long comment follows: this station is testing a packet "
    "with a very long information field so that monitors, logs and counters see more than the usual short "
    "beacon; it carries plain ASCII text only, ends here.",
    // No information part at all.
    "JA1QRS>APRS:",
    "N0CALL-15>APZ123-15,WIDE2-1:SSID 15 at both ends",
    // Colons inside the information part.
    "W2MNO-5>APRS,WIDE1-1,WIDE2-1::N0CALL-7 :Are you on 146.52?{42",
    "KF7BCD>APRS,WIDE2-1:$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
};

const QList<QByteArray> SecondBatch = {
    "N1DEF>APRS,RELAY*,WIDE2-1:=4237.14N/07120.83W>Mobile 146.520MHz",
    "KB1XYZ-9>S32U6T,WIDE1-1,WIDE2-2:`(_fn\"Oj/]\"4-}=",
    "K5JKL>APRS,WIDE1-1:;LEADER   *092345z4903.50N/07201.75W>088/036 Parade leader",
    "N0CALL-2>APRS,A1B2C3-1*,D4E5F6-2,G7H8I9-3,J1K2L3-4,M5N6O7-5,P8Q9R1-6,S2T3U4-7,V5W6X7-8:eight hops, one used",
    "KD4PQR-2>APN391,WIDE2-1:>Temp 21<0xb0>C, humidity 45%, wind NW @ 5 mph",
    "VE2GHI-1>APDW16,WIDE2-2:!4531.20NS07334.50W#PHG5360/Digi Montreal",
};

} // namespace

class TestDirewolfE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logsEveryFrameAsDirewolfDecodesIt();
    void reconnectsAfterEngineRestart();
    void closesOnTerminationSignal();

private:
    void feedAndCollect(const QList<QByteArray> &lines, const QByteArray &audio);
    void compareRecords(qsizetype first, const QList<QByteArray> &lines);

    QTemporaryDir m_scratch;
    quint16 m_port = 0;
    QDateTime m_startUtc;
    std::unique_ptr<Direwolf> m_direwolf;
    std::unique_ptr<KorvaleProcess> m_korvale;
    RawFrameClient m_client;
    QByteArray m_firstAudio;
    QByteArray m_secondAudio;
};

void TestDirewolfE2e::initTestCase()
{
    if (!direwolfInstalled())
        QSKIP("direwolf and gen_packets are not installed (tools/install-deps.sh --test installs them)");
    QVERIFY(m_scratch.isValid());
    m_startUtc = QDateTime::currentDateTimeUtc();

    m_firstAudio = audioFor(m_scratch.path(), FirstBatch);
    QVERIFY(!m_firstAudio.isEmpty());
    m_secondAudio = audioFor(m_scratch.path(), SecondBatch);
    QVERIFY(!m_secondAudio.isEmpty());

    m_port = freeTcpPort();
    QVERIFY(m_port != 0);
    m_direwolf = std::make_unique<Direwolf>(m_scratch.path(), Direwolf::Options{.agwPort = m_port});
    QVERIFY2(m_direwolf->start(), m_direwolf->output().constData());
    qInfo("direwolf %s on AGW port %u", qPrintable(m_direwolf->version()), m_port);

    QVERIFY(m_client.connectAndRegister(m_port));
    QTRY_COMPARE_WITH_TIMEOUT(m_direwolf->registrations(), 1, WaitMs);

    // Under Wine a connection attempt of korvale.exe now and then fails at
    // once, though the engine listens (WINEDEBUG=+winsock: Qt's second
    // connect() on the pending socket gets status 0xc000023b, refused), and
    // the program waits its interval before the next. On two cores no try in
    // 30 s reached direwolf at the program's five seconds; tries a quarter
    // of a second apart do.
    m_korvale = std::make_unique<KorvaleProcess>(m_port, korvale::test::underWine() ? QuickConnectInterval : ProgramConnectInterval);
    QVERIFY2(m_korvale->setupError().isEmpty(), qPrintable(m_korvale->setupError()));
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(m_korvale->start());
    QTRY_VERIFY2_WITH_TIMEOUT(m_direwolf->registrations() == 2,
                              (m_direwolf->output() + "\nkorvale: " + m_korvale->output().text()).constData(), WaitMs);
    qInfo("korvale registered with direwolf %lld ms after it started", sinceStart.elapsed());
}

// Feeds the audio and waits until direwolf has passed every frame to both
// clients and korvale has logged at least as many records.
void TestDirewolfE2e::feedAndCollect(const QList<QByteArray> &lines, const QByteArray &audio)
{
    const qsizetype recordsBefore = m_korvale->recordCount();
    const qsizetype forwardedBefore = m_direwolf->forwardedFrames();
    m_client.clear();

    QElapsedTimer timer;
    timer.start();
    m_direwolf->feed(audio);
    QTRY_VERIFY_WITH_TIMEOUT(m_direwolf->forwardedFrames() - forwardedBefore >= 2 * lines.size()
                                 && m_korvale->recordCount() - recordsBefore >= lines.size()
                                 && m_client.frames().size() >= lines.size(),
                             WaitMs);
    qInfo("%lld frames (%lld bytes of audio) decoded and logged in %lld ms", qint64(lines.size()),
          qint64(audio.size()), timer.elapsed());
    // A frame logged twice would show up right behind the first record.
    QTest::qWait(1000);
    QCOMPARE(m_direwolf->forwardedFrames() - forwardedBefore, 2 * lines.size());
    QCOMPARE(m_client.frames().size(), lines.size());
    QCOMPARE(m_korvale->recordCount() - recordsBefore, lines.size());
}

// The records from index first on against the lines, the encoder and what
// the test's own client received; and the time stamps against the run.
void TestDirewolfE2e::compareRecords(qsizetype first, const QList<QByteArray> &lines)
{
    const QStringList files = m_korvale->logFiles();
    QCOMPARE(files.size(), 1);
    static const QRegularExpression fileName(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dUTC\\.log$"));
    QVERIFY2(fileName.match(files.first()).hasMatch(), qPrintable(files.first()));

    const ParsedLog log = m_korvale->log();
    QVERIFY2(log.ok(), qPrintable(log.error));
    QCOMPARE(log.records.size(), first + lines.size());
    const QList<QByteArray> received = m_client.payloadHex();
    QCOMPARE(received.size(), lines.size());

    const QDateTime earliest = m_startUtc.addSecs(-1);
    const QDateTime latest = QDateTime::currentDateTimeUtc().addSecs(1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const LogRecord &record = log.records.at(first + i);
        const QByteArray expected = expectedHex(lines[i]);
        QVERIFY2(!expected.isEmpty(), lines[i].constData());
        QVERIFY2(record.hex == expected, qPrintable(QStringLiteral("record %1 (%2):\n  logged  %3\n  encoder %4")
                                                        .arg(first + i + 1)
                                                        .arg(QString::fromLatin1(lines[i]), QString::fromLatin1(record.hex),
                                                             QString::fromLatin1(expected))));
        QVERIFY2(record.hex == received[i], qPrintable(QStringLiteral("record %1 (%2):\n  logged   %3\n  received %4")
                                                           .arg(first + i + 1)
                                                           .arg(QString::fromLatin1(lines[i]), QString::fromLatin1(record.hex),
                                                                QString::fromLatin1(received[i]))));
        QVERIFY2(record.time >= earliest && record.time <= latest, qPrintable(record.time.toString(Qt::ISODate)));
        if (first + i > 0)
            QVERIFY(record.time >= log.records.at(first + i - 1).time);
    }
}

void TestDirewolfE2e::logsEveryFrameAsDirewolfDecodesIt()
{
    QVERIFY(m_korvale && m_direwolf);
    feedAndCollect(FirstBatch, m_firstAudio);
    compareRecords(0, FirstBatch);

    // direwolf's own view of the frames korvale took: raw ('K'), port 0.
    for (const RawFrameClient::Frame &frame : m_client.frames()) {
        QCOMPARE(frame.header.at(4), 'K');
        QCOMPARE(frame.data.at(0), '\0');
    }

    // korvale-convert reads the run's log back into the lines direwolf's
    // console printed for the same frames.
    QProcess convert;
    convert.start(QStringLiteral(KORVALE_CONVERT),
                  {QStringLiteral("--to"), QStringLiteral("text"),
                   m_korvale->folder() + QStringLiteral("/log/") + m_korvale->logFiles().first()});
    QVERIFY(convert.waitForFinished(WaitMs));
    QCOMPARE(convert.exitCode(), 0);
    const QList<QByteArray> converted = convert.readAllStandardOutput().split('\n').mid(0, FirstBatch.size());
    const QList<QByteArray> console = consoleFrameLines(m_direwolf->output());
    QVERIFY2(console.size() >= FirstBatch.size(), m_direwolf->output().constData());
    int compared = 0;
    for (qsizetype i = 0; i < FirstBatch.size(); ++i) {
        // "TIME PORT NOTATION"; a log records no port.
        const QList<QByteArray> fields = converted.at(i).split(' ');
        QVERIFY2(fields.size() >= 3 && fields.at(1) == "-", converted.at(i).constData());
        const QByteArray notation = converted.at(i).mid(fields.at(0).size() + 3);
        // direwolf passes bytes that are not UTF-8 through raw (read back
        // here as U+FFFD), where we write <0xNN>: such lines cannot be equal.
        if (console.at(i).contains("\xEF\xBF\xBD"))
            continue;
        QVERIFY2(notation == console.at(i), qPrintable(QStringLiteral("frame %1:\n  korvale-convert %2\n  direwolf        %3")
                                                           .arg(i + 1).arg(QString::fromUtf8(notation), QString::fromUtf8(console.at(i)))));
        ++compared;
    }
    QVERIFY(compared >= FirstBatch.size() - 2);
}

// The engine goes away and comes back on the same port: korvale notices,
// keeps trying every few seconds and registers with the new engine, and the
// records of both go to the same log.
void TestDirewolfE2e::reconnectsAfterEngineRestart()
{
    QVERIFY(m_korvale && m_direwolf);
    m_client.disconnectFromEngine();
    QVERIFY(m_direwolf->stop());
    m_direwolf.reset();

    // Long enough for at least one of korvale's attempts to find no engine.
    QTest::qWait(6000);
    QCOMPARE(m_korvale->process().state(), QProcess::Running);

    m_direwolf = std::make_unique<Direwolf>(m_scratch.path(), Direwolf::Options{.agwPort = m_port});
    QVERIFY2(m_direwolf->start(), m_direwolf->output().constData());
    QElapsedTimer sinceReady;
    sinceReady.start();
    QVERIFY(m_client.connectAndRegister(m_port));
    // The second registration is korvale's, at its next attempt.
    QTRY_COMPARE_WITH_TIMEOUT(m_direwolf->registrations(), 2, WaitMs);
    qInfo("korvale registered with the restarted direwolf %lld ms after it was ready", sinceReady.elapsed());

    feedAndCollect(SecondBatch, m_secondAudio);
    compareRecords(FirstBatch.size(), SecondBatch);
}

void TestDirewolfE2e::closesOnTerminationSignal()
{
    QVERIFY(m_korvale);
    const qsizetype records = m_korvale->recordCount();
    QVERIFY(m_korvale->terminate());
    QCOMPARE(m_korvale->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_korvale->process().exitCode(), 0);

    const QString settings = QString::fromLatin1(m_korvale->settingsText());
    static const QRegularExpression programSection(QStringLiteral("^\\[PROGRAM\\]\\r?\\n([^\\[]*)"),
                                                   QRegularExpression::MultilineOption);
    const QString program = programSection.match(settings).captured(1);
    for (const char *key : {"KorvaleVelmoraTop", "KorvaleVelmoraLeft"}) {
        const QRegularExpression entry(QStringLiteral("^%1=-?\\d+\\r?$").arg(QLatin1String(key)),
                                       QRegularExpression::MultilineOption);
        QVERIFY2(entry.match(program).hasMatch(), qPrintable(QLatin1String(key) + QStringLiteral(" missing:\n") + settings));
    }
    QVERIFY2(settings.contains(QStringLiteral("Modem1Port=%1").arg(m_port)), qPrintable(settings));

    const ParsedLog log = m_korvale->log();
    QVERIFY2(log.ok(), qPrintable(log.error));
    QCOMPARE(log.records.size(), records);
    QVERIFY(m_direwolf->stop());
}

QTEST_GUILESS_MAIN(TestDirewolfE2e)
#include "tst_direwolf_e2e.moc"
