#include "e2esupport.h"

#include "ax25.h"
#include "platformsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimeZone>
#include <QtEndian>

namespace korvale::e2e {

namespace {

constexpr qsizetype AgwHeaderSize = 36;
constexpr qsizetype AgwDataLengthOffset = 28;

// Below the range Linux hands out for outgoing connections, and below the
// 49152 direwolf accepts.
constexpr quint16 LowestPort = 20000;
constexpr quint16 HighestPort = 32000;

} // namespace

ParsedLog parseLog(const QByteArray &text)
{
    static const QRegularExpression record(
        QStringLiteral("(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})UTC\\r\\n((?:[0-9A-F]{2})*)\\r\\n"));
    ParsedLog parsed;
    const QString latin = QString::fromLatin1(text);
    qsizetype offset = 0;
    while (offset < latin.size()) {
        const QRegularExpressionMatch match =
            record.match(latin, offset, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            parsed.error = QStringLiteral("no well-formed record at byte %1 (record %2): \"%3\"")
                               .arg(offset)
                               .arg(parsed.records.size() + 1)
                               .arg(latin.mid(offset, 60).toHtmlEscaped());
            return parsed;
        }
        QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!time.isValid()) {
            parsed.error = QStringLiteral("record %1 has the impossible time %2")
                               .arg(parsed.records.size() + 1)
                               .arg(match.captured(1));
            return parsed;
        }
        time.setTimeZone(QTimeZone::utc());
        parsed.records.append({time, match.captured(2).toLatin1()});
        offset = match.capturedEnd();
    }
    return parsed;
}

QByteArray expectedHex(const QByteArray &monitorLine)
{
    return ax25::encodeMonitorLine(monitorLine).toHex().toUpper();
}

quint16 freeTcpPort()
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(LowestPort, HighestPort));
        QTcpServer probe;
        // Any address: direwolf listens on all of them.
        if (probe.listen(QHostAddress::AnyIPv4, port))
            return port;
    }
    return 0;
}

ProcessOutput::ProcessOutput(QProcess &process)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process, &QProcess::readyReadStandardOutput, this,
            [this, &process] { m_text += process.readAllStandardOutput(); });
}

qsizetype ProcessOutput::count(const QByteArray &needle) const
{
    return m_text.count(needle);
}

KorvaleProcess::KorvaleProcess(quint16 enginePort, std::chrono::milliseconds connectInterval)
    : m_dir(std::make_unique<QTemporaryDir>())
    , m_connectInterval(connectInterval)
    , m_output(std::make_unique<ProcessOutput>(m_process))
{
    if (!m_dir->isValid()) {
        m_setupError = QStringLiteral("no scratch folder: ") + m_dir->errorString();
        return;
    }
    m_folder = m_dir->path();
    // korvale, or korvale.exe on Windows.
    const QString program = m_folder + u'/' + QFileInfo(QStringLiteral(KORVALE_PROGRAM)).fileName();
    if (!QFile::copy(QStringLiteral(KORVALE_PROGRAM), program)) {
        m_setupError = QStringLiteral("cannot copy %1 to %2").arg(QStringLiteral(KORVALE_PROGRAM), program);
        return;
    }
    QFile settings(m_folder + QStringLiteral("/settings.ini"));
    if (!settings.open(QIODevice::WriteOnly)) {
        m_setupError = QStringLiteral("cannot write ") + settings.fileName();
        return;
    }
    settings.write(QStringLiteral("[MODEM1]\r\nModem1Host=127.0.0.1\r\nModem1Port=%1\r\n")
                       .arg(enginePort)
                       .toLatin1());
}

KorvaleProcess::~KorvaleProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool KorvaleProcess::start()
{
    if (!m_setupError.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Without the variable, the program runs exactly as an operator starts it.
    environment.remove(QStringLiteral("KORVALE_CONNECT_INTERVAL_MS"));
    if (m_connectInterval != ProgramConnectInterval)
        environment.insert(QStringLiteral("KORVALE_CONNECT_INTERVAL_MS"), QString::number(m_connectInterval.count()));
#ifdef Q_OS_WIN
    // The copy finds Qt's DLLs and plugins beside the program it was made of.
    const QString built = QDir::toNativeSeparators(QFileInfo(QStringLiteral(KORVALE_PROGRAM)).absolutePath());
    environment.insert(QStringLiteral("PATH"), built + u';' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), built);
#endif
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_folder);
    m_process.start(m_folder + u'/' + QFileInfo(QStringLiteral(KORVALE_PROGRAM)).fileName(), {});
    return m_process.waitForStarted(WaitMs);
}

QStringList KorvaleProcess::logFiles() const
{
    return QDir(m_folder + QStringLiteral("/log")).entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Name);
}

ParsedLog KorvaleProcess::log() const
{
    // No log, or more than one, is a fault of the run, never an empty log.
    const QStringList files = logFiles();
    if (files.size() != 1) {
        ParsedLog none;
        none.error = QStringLiteral("expected one log file in %1/log, found %2: %3")
                         .arg(m_folder)
                         .arg(files.size())
                         .arg(files.join(QStringLiteral(", ")));
        return none;
    }
    QFile file(m_folder + QStringLiteral("/log/") + files.first());
    if (!file.open(QIODevice::ReadOnly)) {
        ParsedLog unreadable;
        unreadable.error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return unreadable;
    }
    return parseLog(file.readAll());
}

QByteArray KorvaleProcess::settingsText() const
{
    QFile file(m_folder + QStringLiteral("/settings.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool KorvaleProcess::terminate()
{
    // No one at the window: SIGTERM, on Windows the session's end.
    return test::terminateAndWait(m_process, WaitMs);
}

bool RawFrameClient::connectAndRegister(quint16 port)
{
    connect(&m_socket, &QIODevice::readyRead, this, &RawFrameClient::read, Qt::UniqueConnection);
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!m_socket.waitForConnected(WaitMs))
        return false;
    QByteArray registration(AgwHeaderSize, '\0');
    registration[4] = 'k';
    m_socket.write(registration);
    return m_socket.waitForBytesWritten(WaitMs);
}

void RawFrameClient::disconnectFromEngine()
{
    m_socket.abort();
    m_pending.clear();
}

void RawFrameClient::read()
{
    m_pending += m_socket.readAll();
    while (m_pending.size() >= AgwHeaderSize) {
        const auto length = qFromLittleEndian<quint32>(m_pending.constData() + AgwDataLengthOffset);
        const qsizetype size = AgwHeaderSize + qsizetype(length);
        if (m_pending.size() < size)
            return;
        m_frames.append({m_pending.first(AgwHeaderSize), m_pending.sliced(AgwHeaderSize, length)});
        m_pending.remove(0, size);
    }
}

QList<QByteArray> RawFrameClient::payloadHex() const
{
    QList<QByteArray> hex;
    for (const Frame &frame : m_frames)
        hex.append(frame.data.mid(1).toHex().toUpper());
    return hex;
}

} // namespace korvale::e2e
