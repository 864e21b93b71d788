// The KISS links against direwolf: frames go in as 1200 baud audio made by
// gen_packets, direwolf decodes them and hands each to three clients at
// once, the AGWPE link ('k' raw frames), the KISS TCP link (its KISSPORT)
// and the KISS serial link (its pseudo-terminal, -p). All three must see
// the same frames, on the same port, in the same order, equal to the frames
// the monitor lines encode to.

#include "ax25.h"
#include "direwolfsupport.h"
#include "e2esupport.h"
#include "enginelink.h"
#include "kissseriallink.h"
#include "kisstcplink.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korvale;
using namespace korvale::e2e;

namespace {

// FEND and FESC inside frames, so that direwolf's escaping is read too.
QList<QByteArray> monitorLines()
{
    return {
        "N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello",
        "AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:CQ CQ de AB1CD",
        "DL1NOP-6>APRS,WIDE1-1:FEND<0xc0>FESC<0xdb>TFEND<0xdc>TFESC<0xdd> end",
        "KD4PQR-2>APN391,WIDE2-1:<0xc0><0xc0><0xdb><0xdb>",
        "JA1QRS>APRS:",
        "W2MNO-5>APRS,WIDE1-1,WIDE2-1::N0CALL-7 :Are you on 146.52?{42",
    };
}

// "port|frame in hex|faults" for each frame of a batch.
void record(QStringList &into, const RadioFrameBatch &batch)
{
    for (const RadioFrame &f : batch)
        into << QStringLiteral("%1|%2|%3")
                        .arg(f.port)
                        .arg(QString::fromLatin1(f.frame.toByteArray().toHex()))
                        .arg(f.faults.toInt());
}

// Windows has no pseudo-terminals: there the serial link is left out, and
// AGWPE and KISS TCP are held against each other.
#ifdef Q_OS_WIN
constexpr bool WithSerial = false;
#else
constexpr bool WithSerial = true;
#endif

} // namespace

class TestKissDirewolf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void allThreeLinksSeeTheSameFrames();

private:
    QTemporaryDir m_scratch;
};

void TestKissDirewolf::initTestCase()
{
    if (!direwolfInstalled())
        QSKIP("direwolf and gen_packets are not installed (tools/install-deps.sh --test installs them)");
    QVERIFY(m_scratch.isValid());
}

void TestKissDirewolf::allThreeLinksSeeTheSameFrames()
{
    const QList<QByteArray> lines = monitorLines();
    const QByteArray audio = audioFor(m_scratch.path(), lines);
    QVERIFY(!audio.isEmpty());

    Direwolf::Options options;
    options.agwPort = freeTcpPort();
    do
        options.kissPort = freeTcpPort();
    while (options.kissPort == options.agwPort);
    options.kissPty = WithSerial;
    options.reportAgwClients = false;
    QVERIFY(options.agwPort != 0 && options.kissPort != 0);
    Direwolf direwolf(m_scratch.path(), options);
    QVERIFY2(direwolf.start(), direwolf.output().constData());

    EngineLink agw;
    QStringList agwFrames;
    connect(&agw, &EngineLink::framesReceived, this, [&](const EngineLink::FrameBatch &frames) {
        for (QByteArrayView frame : frames)
            record(agwFrames, {radioFrameOfAgwpe(frame)});
    });
    KissTcpLink kissTcp(QStringLiteral("127.0.0.1"), options.kissPort);
    QStringList tcpFrames;
    connect(&kissTcp, &KissLink::framesReceived, this, [&](const RadioFrameBatch &b) { record(tcpFrames, b); });
    KissSerialLink kissSerial(direwolf.ptyPath());
    QStringList serialFrames;
    connect(&kissSerial, &KissLink::framesReceived, this, [&](const RadioFrameBatch &b) { record(serialFrames, b); });

    agw.connectTo(QStringLiteral("127.0.0.1"), options.agwPort);
    kissTcp.open();
    if (WithSerial) {
        kissSerial.open();
        QVERIFY2(kissSerial.isActive(), qPrintable(kissSerial.lastError()));
    }
    // direwolf answers in order: once its port list is in, 'k' is in effect.
    QTRY_VERIFY_WITH_TIMEOUT(!agw.radioPorts().isEmpty() && kissTcp.isActive(), WaitMs);

    direwolf.feed(audio);
    const qsizetype count = lines.size();
    QTRY_VERIFY2_WITH_TIMEOUT(agwFrames.size() >= count && tcpFrames.size() >= count
                                      && (!WithSerial || serialFrames.size() >= count),
                              qPrintable(QStringLiteral("AGWPE %1, KISS TCP %2, KISS serial %3 of %4 frames")
                                                 .arg(agwFrames.size())
                                                 .arg(tcpFrames.size())
                                                 .arg(serialFrames.size())
                                                 .arg(count)),
                              WaitMs);
    QVERIFY(direwolf.stop());

    QString error;
    const auto frames = ax25::parseMonitorText(lines.join('\n'), &error);
    QVERIFY2(frames, qPrintable(error));
    QStringList expected;
    for (const ax25::UiFrame &frame : *frames)
        expected << QStringLiteral("0|%1|0").arg(QString::fromLatin1(ax25::encode(frame).toHex()));
    QCOMPARE(agwFrames, expected);
    QCOMPARE(tcpFrames, agwFrames);
    if (WithSerial)
        QCOMPARE(serialFrames, agwFrames);
    QCOMPARE(kissTcp.counters().otherCommands + kissSerial.counters().otherCommands, 0u);
}

QTEST_GUILESS_MAIN(TestKissDirewolf)
#include "tst_kiss_direwolf.moc"
