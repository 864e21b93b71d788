#include "direwolfsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

namespace korvale::e2e {

namespace {

const QByteArray RegisteredLine = "<<< Activate reception of Frames in raw format from AGWPE client application";
const QByteArray ForwardedLine = ">>> Monitored Information in Raw Format to AGWPE client application";

QString executable(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

bool direwolfInstalled()
{
    return !executable("direwolf").isEmpty() && !executable("gen_packets").isEmpty();
}

QByteArray wavSamples(const QByteArray &wav)
{
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const auto size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        if (id == "fmt ") {
            if (offset + 8 + 16 > wav.size())
                return {};
            const auto channels = qFromLittleEndian<quint16>(wav.constData() + offset + 10);
            const auto rate = qFromLittleEndian<quint32>(wav.constData() + offset + 12);
            const auto bits = qFromLittleEndian<quint16>(wav.constData() + offset + 22);
            if (channels != 1 || rate != SampleRate || bits != BytesPerSample * 8)
                return {};
        } else if (id == "data") {
            return wav.mid(offset + 8, size);
        }
        offset += 8 + qsizetype(size) + (size & 1);
    }
    return {};
}

QByteArray silence(std::chrono::milliseconds length)
{
    return QByteArray(qsizetype(SampleRate * BytesPerSample * length.count() / 1000), '\0');
}

QByteArray audioFor(const QString &folder, const QList<QByteArray> &lines)
{
    using namespace std::chrono_literals;
    QByteArray audio = silence(200ms);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString stem = folder + QStringLiteral("/frame-%1").arg(i);
        QFile text(stem + QStringLiteral(".txt"));
        if (!text.open(QIODevice::WriteOnly) || text.write(lines[i]) != lines[i].size())
            return {};
        text.close();
        QProcess generator;
        generator.setProcessChannelMode(QProcess::MergedChannels);
        generator.start(executable("gen_packets"), {QStringLiteral("-r"), QString::number(SampleRate),
                                                    QStringLiteral("-o"), stem + QStringLiteral(".wav"),
                                                    text.fileName()});
        if (!generator.waitForFinished(WaitMs) || generator.exitCode() != 0) {
            qWarning("gen_packets failed on %s: %s", lines[i].constData(), generator.readAll().constData());
            return {};
        }
        QFile wav(stem + QStringLiteral(".wav"));
        if (!wav.open(QIODevice::ReadOnly))
            return {};
        const QByteArray samples = wavSamples(wav.readAll());
        if (samples.isEmpty())
            return {};
        audio += samples + silence(300ms);
    }
    // Trailing quiet, so the last frame is through the decoder while the
    // pipe stays open.
    return audio + silence(500ms);
}

QList<QByteArray> consoleFrameLines(const QByteArray &output)
{
    static const QRegularExpression escapes(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
    static const QRegularExpression frameLine(QStringLiteral("^\\[\\d+(?:\\.\\d+)?[^\\]]*\\] (.+)$"));
    QList<QByteArray> lines;
    for (QByteArray line : output.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // UTF-8 survives the detour through QString unchanged; direwolf only
        // passes invalid UTF-8 through raw.
        QString text = QString::fromUtf8(line);
        text.remove(escapes);
        const QRegularExpressionMatch match = frameLine.match(text);
        if (match.hasMatch())
            lines.append(match.captured(1).toUtf8());
    }
    return lines;
}

Direwolf::Direwolf(const QString &folder, const Options &options)
    : m_output(m_process)
    , m_options(options)
{
    QFile config(folder + QStringLiteral("/direwolf.conf"));
    if (config.open(QIODevice::WriteOnly)) {
        config.write(QStringLiteral("ADEVICE stdin null\n"
                                    "ARATE %1\n"
                                    "CHANNEL 0\n"
                                    "MODEM 1200\n"
                                    "MYCALL N0CALL\n"
                                    "AGWPORT %2\n"
                                    "KISSPORT %3\n")
                         .arg(SampleRate)
                         .arg(options.agwPort)
                         .arg(options.kissPort)
                         .toLatin1());
    }
    m_configPath = config.fileName();
}

Direwolf::~Direwolf()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool Direwolf::start()
{
    // -t 0: no colours; -q hd: no audio levels, no APRS details.
    QStringList arguments{QStringLiteral("-c"), m_configPath, QStringLiteral("-t"), QStringLiteral("0"),
                          QStringLiteral("-q"), QStringLiteral("hd")};
    if (m_options.reportAgwClients)
        arguments << QStringLiteral("-d") << QStringLiteral("a");
    if (m_options.kissPty)
        arguments << QStringLiteral("-p");
    arguments << QStringLiteral("-");
    m_process.start(executable("direwolf"), arguments);
    if (!m_process.waitForStarted(WaitMs))
        return false;

    QList<QByteArray> ready;
    if (m_options.agwPort != 0)
        ready << QStringLiteral("Ready to accept AGW client application 0 on port %1").arg(m_options.agwPort).toLatin1();
    if (m_options.kissPort != 0)
        ready << QStringLiteral("Ready to accept KISS TCP client application 0 on port %1")
                         .arg(m_options.kissPort)
                         .toLatin1();
    const auto isReady = [&] {
        for (const QByteArray &line : ready) {
            if (!m_output.text().contains(line))
                return false;
        }
        return !m_options.kissPty || !ptyPath().isEmpty();
    };
    QElapsedTimer timer;
    timer.start();
    while (!isReady() && m_process.state() == QProcess::Running && timer.elapsed() < WaitMs)
        QTest::qWait(50);
    return isReady();
}

bool Direwolf::stop()
{
    m_process.closeWriteChannel();
    return m_process.waitForFinished(WaitMs);
}

qsizetype Direwolf::registrations() const
{
    return m_output.count(RegisteredLine);
}

qsizetype Direwolf::forwardedFrames() const
{
    return m_output.count(ForwardedLine);
}

QString Direwolf::version() const
{
    static const QRegularExpression pattern(QStringLiteral("Dire Wolf version (\\S+)"));
    return pattern.match(QString::fromLatin1(m_output.text())).captured(1);
}

QString Direwolf::ptyPath() const
{
    // "Virtual KISS TNC is available on /dev/pts/N"
    static const QRegularExpression pattern(QStringLiteral("Virtual KISS TNC is available on (\\S+)"));
    return pattern.match(QString::fromLatin1(m_output.text())).captured(1);
}

} // namespace korvale::e2e
