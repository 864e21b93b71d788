// Helpers for tests that run the real korvale executable against a real or
// simulated engine: a korvale of its own in a scratch folder, the strict
// reading of its packet log, an independent AGWPE client and the output of
// child processes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <chrono>
#include <memory>

namespace korvale::e2e {

// Generous: the machine may be busy building, and korvale only tries to
// connect every five seconds.
inline constexpr int WaitMs = 30000;

// How often korvale tries to reach its engine: its own five seconds, or the
// shorter wait that tests starting it many times ask for through
// KORVALE_CONNECT_INTERVAL_MS.
inline constexpr std::chrono::milliseconds ProgramConnectInterval{5000};
inline constexpr std::chrono::milliseconds QuickConnectInterval{250};

// One record of a packet log: its time stamp (UTC) and its hex text.
struct LogRecord
{
    QDateTime time;
    QByteArray hex;
};

struct ParsedLog
{
    QList<LogRecord> records;
    QString error; // empty when the whole text is well-formed records

    bool ok() const { return error.isEmpty(); }
};

// Reads a log text that must consist of complete records and nothing else:
// "yyyy-mm-ddThh:mm:ssUTC\r\n" then upper-case hex digits in pairs, "\r\n".
ParsedLog parseLog(const QByteArray &text);

// The hex text korvale should log for a monitor line: the AX.25 frame our
// encoder makes from it. Empty when the line does not parse.
QByteArray expectedHex(const QByteArray &monitorLine);

// A TCP port below 49152 nobody listens on at the moment: direwolf takes
// only those for its AGW port.
quint16 freeTcpPort();

// Collects everything a child process prints (both channels merged) so that
// tests can wait for a line and count occurrences.
class ProcessOutput : public QObject
{
public:
    explicit ProcessOutput(QProcess &process);

    const QByteArray &text() const { return m_text; }
    qsizetype count(const QByteArray &needle) const;

private:
    QByteArray m_text;
};

// The korvale executable copied into a scratch folder of its own, since it
// keeps settings.ini and log/ beside itself; a symbolic link would not do,
// as the folder is taken from the link's target.
class KorvaleProcess
{
public:
    explicit KorvaleProcess(quint16 enginePort, std::chrono::milliseconds connectInterval = ProgramConnectInterval);
    ~KorvaleProcess();

    // Empty when the folder is ready, otherwise what went wrong.
    const QString &setupError() const { return m_setupError; }
    const QString &folder() const { return m_folder; }

    bool start();
    QProcess &process() { return m_process; }
    const ProcessOutput &output() const { return *m_output; }

    // Files in log/; korvale writes exactly one per run.
    QStringList logFiles() const;
    // The records of the one log file; an error when there is none, when
    // there are several, or when it cannot be read.
    ParsedLog log() const;
    // 0 while the log is missing or not well-formed.
    qsizetype recordCount() const { return log().records.size(); }

    QByteArray settingsText() const;

    // Sends SIGTERM (on Windows the session's end) and waits for the end;
    // false on a timeout.
    bool terminate();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    QString m_setupError;
    std::chrono::milliseconds m_connectInterval = ProgramConnectInterval;
    QProcess m_process;
    std::unique_ptr<ProcessOutput> m_output;
};

// A plain AGWPE client next to korvale: registers for raw frames with 'k'
// and keeps every frame the engine sends, to compare with korvale's log.
class RawFrameClient : public QObject
{
public:
    struct Frame
    {
        QByteArray header;
        QByteArray data;
    };

    bool connectAndRegister(quint16 port);
    const QList<Frame> &frames() const { return m_frames; }
    // Hex of each frame's data after its first (port) byte, as korvale logs it.
    QList<QByteArray> payloadHex() const;
    void clear() { m_frames.clear(); }
    void disconnectFromEngine();

private:
    void read();

    QTcpSocket m_socket;
    QByteArray m_pending;
    QList<Frame> m_frames;
};

} // namespace korvale::e2e
