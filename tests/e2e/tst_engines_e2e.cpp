// Three engines at once in the main window: direwolf over AGWPE (fed
// gen_packets audio), the simulator over KISS TCP (its frames on radio port
// 3) and the simulator as a serial TNC on a pseudo-terminal. Every frame is
// logged once, the monitor names each frame's engine, and each engine's
// capture reads back in tshark with its frames on their ports. The KISS TCP
// engine stops in mid-run and starts again: the other two go on meanwhile,
// and it is reconnected on its own.

#include "ax25.h"
#include "capturesupport.h"
#include "capturewriter.h"
#include "direwolfsupport.h"
#include "e2esupport.h"
#include "enginelinks.h"
#include "filesupport.h"
#include "hextext.h"
#include "platformsupport.h"
#include "programsupport.h"
#include "testsupport.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::e2e;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int Patience = 20000;
constexpr int SimPort = 2; // radio port of the KISS TCP simulator's frames, shown as 3

QList<QByteArray> linesOf(const char *source, const char *text, int count)
{
    QList<QByteArray> lines;
    for (int i = 1; i <= count; ++i)
        lines << QByteArray(source) + ">APRS,WIDE1-1:" + text + ' ' + QByteArray::number(i);
    return lines;
}

QByteArray hexOf(const QByteArray &monitorLine)
{
    return toHexText(ax25::encodeMonitorLine(monitorLine));
}

// The simulator's traffic for one run: a capture of link type 202 whose
// frames are on SimPort, so the radio port is told end to end.
bool writeCapture(const QString &path, const QList<QByteArray> &lines)
{
    QList<QByteArray> frames;
    std::vector<capture::CaptureRecord> records;
    for (const QByteArray &line : lines)
        frames << ax25::encodeMonitorLine(line);
    for (const QByteArray &frame : frames)
        records.push_back({1'700'000'000'000'000, SimPort, frame});
    capture::CaptureWriter writer;
    const bool ok = writer.open(path) && writer.write(records);
    writer.close();
    return ok;
}

bool writeLines(const QString &path, const QList<QByteArray> &lines)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(lines.join('\n') + '\n') > 0;
}

// A simulator process; its first line tells where it serves.
class Simulator
{
public:
    explicit Simulator(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KORVALE_ENGINE_SIM), arguments);
    }
    ~Simulator() { stop(); }

    // "listening on 127.0.0.1:PORT" or "serial TNC on DEVICE": what follows "on ".
    QString where()
    {
        while (!m_line.contains('\n') && m_process.waitForReadyRead(5000))
            m_line += m_process.readAll();
        const QString line = QString::fromLocal8Bit(m_line).section(u'\n', 0, 0);
        return line.section(u" on "_s, 1);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        test::terminateProcess(m_process);
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_line;
};

// The window with its dialogs, on a scratch folder, watching the given
// engines as the command line would give them.
struct Program : test::ProgramWindows<SystemClock>
{
    Program(const QString &dir, const QList<EngineSettings> &engines)
        : ProgramWindows(dir, [&engines](Environment &env) {
              env.connectInterval = 200ms;
              env.monitorRefreshInterval = 0ms;
              env.engines = engines;
          })
    {
    }

    QList<QByteArray> loggedHex() const
    {
        QList<QByteArray> hex;
        for (const LogRecord &record : parseLog(test::readAll(form->packetLog().fileName())).records)
            hex << record.hex;
        return hex;
    }
    qsizetype loggedOf(const QList<QByteArray> &lines) const
    {
        const QList<QByteArray> logged = loggedHex();
        qsizetype n = 0;
        for (const QByteArray &line : lines)
            n += logged.count(hexOf(line));
        return n;
    }
};

EngineSettings tcpEngine(EngineKind kind, quint16 port, const QString &name)
{
    EngineSettings e;
    e.kind = kind;
    e.name = name;
    e.endpoint = {u"127.0.0.1"_s, QString::number(port)};
    return e;
}

} // namespace

class TestEnginesE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threeEnginesAtOnce();

private:
    QTemporaryDir m_scratch;
};

void TestEnginesE2e::initTestCase()
{
    if (!direwolfInstalled())
        QSKIP("direwolf and gen_packets are not installed (tools/install-deps.sh --test installs them)");
    QVERIFY(m_scratch.isValid());
}

void TestEnginesE2e::threeEnginesAtOnce()
{
    KORVALE_SKIP_ON_WINDOWS("pseudo-terminals, for the third engine, the serial TNC");
    const QString dir = m_scratch.path();
    const QList<QByteArray> direwolfFirst = linesOf("DW1AA-1", "direwolf before", 3);
    const QList<QByteArray> direwolfLater = linesOf("DW1AA-2", "direwolf meanwhile", 2);
    const QList<QByteArray> tcpFirst = linesOf("KT1AA-1", "kiss tcp first run", 5);
    const QList<QByteArray> tcpSecond = linesOf("KT1AA-2", "kiss tcp second run", 5);
    const QList<QByteArray> pty = linesOf("KP1AA-3", "serial tnc", 30);
    const QByteArray audioFirst = audioFor(dir, direwolfFirst);
    const QByteArray audioLater = audioFor(dir, direwolfLater);
    QVERIFY(!audioFirst.isEmpty() && !audioLater.isEmpty());
    QVERIFY(writeCapture(dir + u"/tcp1.pcap"_s, tcpFirst));
    QVERIFY(writeCapture(dir + u"/tcp2.pcap"_s, tcpSecond));
    QVERIFY(writeLines(dir + u"/pty.txt"_s, pty));

    Direwolf::Options options;
    options.agwPort = freeTcpPort();
    options.reportAgwClients = false;
    Direwolf direwolf(dir, options);
    QVERIFY2(direwolf.start(), direwolf.output().constData());

    auto tcpSim = std::make_unique<Simulator>(QStringList{u"--protocol"_s, u"kiss"_s, u"--port"_s, u"0"_s,
                                                          u"--rate"_s, u"0"_s, u"--no-loop"_s, u"--file"_s,
                                                          dir + u"/tcp1.pcap"_s});
    const QString tcpWhere = tcpSim->where();
    const quint16 tcpPort = tcpWhere.section(u':', -1).toUShort();
    QVERIFY2(tcpPort != 0, qPrintable(tcpWhere));
    // 10 frames a second: the serial TNC's traffic spans the whole run.
    Simulator ptySim({u"--pty"_s, u"--pty-link"_s, dir + u"/tnc0"_s, u"--rate"_s, u"10"_s, u"--no-loop"_s,
                      u"--file"_s, dir + u"/pty.txt"_s});
    QVERIFY(!ptySim.where().isEmpty());

    EngineSettings serial;
    serial.kind = EngineKind::KissSerial;
    serial.device = dir + u"/tnc0"_s;
    Program program(dir, {tcpEngine(EngineKind::Agwpe, options.agwPort, u"DW"_s),
                          tcpEngine(EngineKind::KissTcp, tcpPort, u"SIMTCP"_s), serial});
    EngineLinks &links = program.form->engineLinks();
    QCOMPARE(program.form->runEngines().at(2).displayName(), u"tnc0"_s);

    // Direwolf passes frames on once it has answered the port list.
    QTRY_VERIFY_WITH_TIMEOUT(!program.form->engineLink().radioPorts().isEmpty(), Patience);
    direwolf.feed(audioFirst);
    QTRY_COMPARE_WITH_TIMEOUT(program.loggedOf(direwolfFirst), direwolfFirst.size(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(program.loggedOf(tcpFirst), tcpFirst.size(), Patience);
    QVERIFY(program.loggedOf(pty) < pty.size()); // the serial TNC is still sending

    // The KISS TCP engine goes away: the others go on.
    tcpSim->stop();
    QTRY_COMPARE_WITH_TIMEOUT(links.status(1), EngineLink::Status::NotConnected, Patience);
    const qsizetype ptyBefore = program.loggedOf(pty);
    direwolf.feed(audioLater);
    QTRY_COMPARE_WITH_TIMEOUT(program.loggedOf(direwolfLater), direwolfLater.size(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(program.loggedOf(pty) >= ptyBefore + 3, Patience);
    QCOMPARE(links.status(1), EngineLink::Status::NotConnected);
    QCOMPARE(links.status(0), EngineLink::Status::Connected);
    QCOMPARE(links.status(2), EngineLink::Status::Connected);

    // It comes back on the same port and is reconnected on its own.
    tcpSim = std::make_unique<Simulator>(QStringList{u"--protocol"_s, u"kiss"_s, u"--port"_s,
                                                     QString::number(tcpPort), u"--rate"_s, u"0"_s, u"--no-loop"_s,
                                                     u"--file"_s, dir + u"/tcp2.pcap"_s});
    QVERIFY(!tcpSim->where().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(program.loggedOf(tcpSecond), tcpSecond.size(), Patience);
    QCOMPARE(links.status(1), EngineLink::Status::Connected);
    QTRY_COMPARE_WITH_TIMEOUT(program.loggedOf(pty), pty.size(), Patience);

    // Every frame once, nothing else.
    QList<QByteArray> expected;
    for (const QList<QByteArray> *lines : {&direwolfFirst, &direwolfLater, &tcpFirst, &tcpSecond, &pty}) {
        for (const QByteArray &line : *lines)
            expected << hexOf(line);
    }
    QList<QByteArray> logged = program.loggedHex();
    std::sort(expected.begin(), expected.end());
    std::sort(logged.begin(), logged.end());
    QCOMPARE(logged, expected);

    // The monitor names each frame's engine, with its port.
    const QString monitor = program.form->findChild<QPlainTextEdit *>(u"RichEdit1"_s)->toPlainText();
    for (const auto &[prefix, line] : {std::pair{u"DW 1: "_s, direwolfLater.last()},
                                       std::pair{u"SIMTCP 3: "_s, tcpSecond.last()},
                                       std::pair{u"tnc0 1: "_s, pty.last()}}) {
        const QString shown = prefix + QString::fromLatin1(line);
        QVERIFY2(monitor.contains(u'\n' + shown + u'\n'), qPrintable(shown));
    }
    QVERIFY(program.reporter.errors.isEmpty());

    const QStringList captures = program.form->capture().fileNames();
    const QString base = program.form->packetLog().fileName().chopped(4);
    QCOMPARE(captures, (QStringList{base + u".DW.pcap"_s, base + u".SIMTCP.pcap"_s, base + u".tnc0.pcap"_s}));
    program.form.reset(); // closes the captures
    QVERIFY(direwolf.stop());

    // tshark: each capture holds its engine's frames, on their port.
    const auto expectedFrames = [](const QList<QByteArray> &lines, int port) {
        QStringList frames;
        for (const QByteArray &line : lines) {
            const QString text = QString::fromLatin1(line);
            frames << u"%1|%2|%3"_s.arg(port).arg(text.section(u'>', 0, 0), text.section(u'>', 1).section(u',', 0, 0));
        }
        return frames;
    };
    QCOMPARE(test::tsharkFrames(captures[0]), expectedFrames(direwolfFirst + direwolfLater, 0));
    QCOMPARE(test::tsharkFrames(captures[1]), expectedFrames(tcpFirst + tcpSecond, SimPort));
    QCOMPARE(test::tsharkFrames(captures[2]), expectedFrames(pty, 0));
}

QTEST_MAIN(TestEnginesE2e)
#include "tst_engines_e2e.moc"
