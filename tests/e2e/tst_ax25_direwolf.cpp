// Our decoder and notation against direwolf's own console: frames go in as
// 1200 baud audio made by gen_packets, direwolf decodes them, prints each as
// a monitor line and hands the raw frame to a plain AGWPE client of this
// test ('k'); the notation of every decoded frame must equal direwolf's line
// character for character. The same client asks for the engine's version
// ('R') and port list ('G') and reads the replies with our parsers.

#include "agwpereplies.h"
#include "ax25.h"
#include "direwolfsupport.h"
#include "e2esupport.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

using namespace korvale;
using namespace korvale::e2e;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype AgwHeaderSize = 36;
constexpr qsizetype AgwDataLengthOffset = 28;

QByteArray longInfo()
{
    QByteArray info("!3746.50N/12225.10W>Long information: ");
    for (int i = 0; info.size() < 300; ++i)
        info += "word" + QByteArray::number(i) + ' ';
    return info + "end";
}

// Monitor lines as gen_packets reads them ('*' marks a digipeater and all
// before it repeated; "<0xNN>" is a byte). direwolf prints them back in its
// own form, which is what our notation has to match.
QList<QByteArray> monitorLines()
{
    return {
        "N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello",
        "AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:CQ CQ de AB1CD, 73 & good night!",
        "K1ABC>ID,WIDE1,WIDE2:nothing repeated",
        "N0CALL>APRS,A1B2C3-1*,D4E5F6-2*,G7H8I9-3*,J1K2L3-4*,M5N6O7-5*,P8Q9R1-6*,S2T3U4-7*,V5W6X7-8*:eight, all used",
        "N0CALL-2>APRS,A1B2C3-1,D4E5F6-2,G7H8I9-3*,J1K2L3-4,M5N6O7-5,P8Q9R1-6,S2T3U4-7,V5W6X7-8:eight, three used",
        // SSIDs 0 to 15 over two frames.
        "S1-1>D-2,R-3,R-4*,R-5,R-6,R-7,R-8,R-9:ssid 1 to 9",
        "S-10>D-11,R-12,R-13,R-14*,R-15,R:ssid 10 to 15 and 0",
        "DL1NOP-6>APRS,WIDE1-1:CR<0x0d>LF<0x0a>TAB<0x09>ESC<0x1b>DEL<0x7f><0x01><0x1f> end",
        "DL1NOP-7>APRS:Gr\xc3\xbc\xc3\x9f" "e aus M\xc3\xbcnchen \xe2\x9c\x93 \xf0\x9f\x98\x80 \xc2\xb0" "C",
        "KD4PQR-2>APN391,WIDE2-1:FE FF <0xfe><0xff> not UTF-8",
        "W4TUV-8>APRS,WIDE1-1,WIDE2-1:" + longInfo(),
        "JA1QRS>APRS:",
        "W2MNO-5>APRS,WIDE1-1,WIDE2-1::N0CALL-7 :Are you on 146.52?{42",
        "KB1XYZ-9>S32U6T,WIDE1-1,WIDE2-2:`(_fn\"Oj/]\"4-}= <0xzz> <b> [x] (y)",
    };
}

// An AGWPE client that registers for raw frames and keeps every reply.
class AgwClient
{
public:
    struct Frame
    {
        char kind = 0;
        quint8 port = 0;
        QByteArray data;
    };

    bool connectTo(quint16 port)
    {
        QObject::connect(&m_socket, &QIODevice::readyRead, [this] { read(); });
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return m_socket.waitForConnected(WaitMs);
    }

    void send(char kind)
    {
        QByteArray header(AgwHeaderSize, '\0');
        header[4] = kind;
        m_socket.write(header);
    }

    QList<Frame> framesOf(char kind) const
    {
        QList<Frame> matching;
        for (const Frame &frame : m_frames) {
            if (frame.kind == kind)
                matching.append(frame);
        }
        return matching;
    }

private:
    void read()
    {
        m_pending += m_socket.readAll();
        while (m_pending.size() >= AgwHeaderSize) {
            const auto length = qFromLittleEndian<quint32>(m_pending.constData() + AgwDataLengthOffset);
            const qsizetype size = AgwHeaderSize + qsizetype(length);
            if (m_pending.size() < size)
                return;
            m_frames.append({m_pending.at(4), quint8(m_pending.at(0)), m_pending.sliced(AgwHeaderSize, length)});
            m_pending.remove(0, size);
        }
    }

    QTcpSocket m_socket;
    QByteArray m_pending;
    QList<Frame> m_frames;
};

} // namespace

class TestAx25Direwolf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notationEqualsDirewolfConsole();
    void parsesDirewolfReplies();

private:

    QTemporaryDir m_scratch;
    std::unique_ptr<Direwolf> m_direwolf;
    AgwClient m_client;
    QList<QByteArray> m_lines;
};

void TestAx25Direwolf::initTestCase()
{
    if (!direwolfInstalled())
        QSKIP("direwolf and gen_packets are not installed (tools/install-deps.sh --test installs them)");
    QVERIFY(m_scratch.isValid());

    m_lines = monitorLines();
    const QByteArray audio = audioFor(m_scratch.path(), m_lines);
    QVERIFY(!audio.isEmpty());

    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    m_direwolf = std::make_unique<Direwolf>(m_scratch.path(),
                                            Direwolf::Options{.agwPort = port, .reportAgwClients = false});
    QVERIFY2(m_direwolf->start(), m_direwolf->output().constData());

    QVERIFY(m_client.connectTo(port));
    m_client.send('k');
    m_client.send('R');
    m_client.send('G');
    // direwolf answers in order, so the replies mean 'k' is in effect.
    QTRY_VERIFY_WITH_TIMEOUT(!m_client.framesOf('G').isEmpty(), WaitMs);

    QElapsedTimer timer;
    timer.start();
    m_direwolf->feed(audio);
    QTRY_VERIFY_WITH_TIMEOUT(m_client.framesOf('K').size() >= m_lines.size(), WaitMs);
    // End of its audio: direwolf exits, and all it printed is here.
    QVERIFY(m_direwolf->stop());
    qInfo("%lld frames through direwolf in %lld ms", qint64(m_lines.size()), timer.elapsed());
}

// Where our notation departs from direwolf's on purpose: information that
// is not UTF-8 and that Latin-1 prints whole shows as Latin-1, where
// direwolf shows its bytes from 0x80 on as <0xNN>. Its line, so read.
static QByteArray asLatin1(const QByteArray &direwolfLine)
{
    static const QRegularExpression escape(QStringLiteral("<0x([0-9a-f]{2})>"));
    QString line = QString::fromUtf8(direwolfLine);
    QRegularExpressionMatch match;
    for (qsizetype at = 0; (match = escape.match(line, at)).hasMatch();) {
        const QChar c(match.captured(1).toUShort(nullptr, 16));
        line.replace(match.capturedStart(), match.capturedLength(), c);
        at = match.capturedStart() + 1;
    }
    return line.toUtf8();
}

void TestAx25Direwolf::notationEqualsDirewolfConsole()
{
    const QList<AgwClient::Frame> frames = m_client.framesOf('K');
    const QList<QByteArray> console = consoleFrameLines(m_direwolf->output());
    QVERIFY2(console.size() == frames.size(),
             qPrintable(QStringLiteral("%1 frame lines on the console, %2 raw frames:\n%3")
                            .arg(console.size())
                            .arg(frames.size())
                            .arg(QString::fromUtf8(m_direwolf->output()))));
    QCOMPARE(frames.size(), m_lines.size());

    for (qsizetype i = 0; i < frames.size(); ++i) {
        QCOMPARE(frames[i].port, 0);
        const ax25::DecodedFrame decoded = ax25::decode(QByteArrayView(frames[i].data).sliced(1));
        QByteArray notation;
        ax25::appendNotation(notation, decoded);
        const QByteArray expected = ax25::isLatin1Text(decoded.info) ? asLatin1(console[i]) : console[i];
        QVERIFY2(notation == expected,
                 qPrintable(QStringLiteral("frame %1 (%2):\n  ours     %3\n  direwolf %4")
                                .arg(i + 1)
                                .arg(QString::fromUtf8(m_lines[i]), QString::fromUtf8(notation),
                                     QString::fromUtf8(console[i]))));
        QCOMPARE(decoded.flags, ax25::Flags());
        QCOMPARE(ax25::encode(decoded), frames[i].data.sliced(1));
    }
}

void TestAx25Direwolf::parsesDirewolfReplies()
{
    const QList<AgwClient::Frame> versions = m_client.framesOf('R');
    QCOMPARE(versions.size(), 1);
    QString error;
    const auto version = agwpe::parseVersionReply(versions.first().data, &error);
    QVERIFY2(version, qPrintable(error));
    QCOMPARE(version->text(), QStringLiteral("2005.127"));

    const QList<AgwClient::Frame> portLists = m_client.framesOf('G');
    QCOMPARE(portLists.size(), 1);
    qInfo("port list reply: %s", portLists.first().data.toPercentEncoding(" ;").constData());
    const auto list = agwpe::parsePortListReply(portLists.first().data, &error);
    QVERIFY2(list, qPrintable(error));
    // One sound card channel configured: only port 0.
    QCOMPARE(list->announcedCount, 1);
    QCOMPARE(list->ports.size(), 1);
    QCOMPARE(list->ports.first().index, 0);
    QVERIFY2(list->ports.first().entry.startsWith(u"Port1 "), qPrintable(list->ports.first().entry));
}

QTEST_GUILESS_MAIN(TestAx25Direwolf)

#include "tst_ax25_direwolf.moc"
