#include "packetlog.h"

#include <QDir>
#include <QFileInfo>

namespace korvale {

namespace {

constexpr qsizetype typicalRecordSize = 1024;

qint64 wholeSecond(DateTime reading)
{
    // Floor division: a reading before the epoch still maps to its own second.
    const qint64 ms = reading.msecs;
    return (ms >= 0 ? ms : ms - 999) / 1000;
}

} // namespace

PacketLog::PacketLog(const Clock &clock)
    : m_clock(clock)
{
}

PacketLog::~PacketLog() = default;

PacketLog::OpenResult PacketLog::open(const QString &baseDir)
{
    QString folder = baseDir;
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    folder += QLatin1String("/log");

    // Only the last level is made: a missing base folder means the program
    // was installed somewhere odd, and then there is simply no log.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        m_file.reset();
        m_fileName.clear();
        m_state = OpenResult::FolderFailed;
        return m_state;
    }

    // Hyphens in the time: a colon is not allowed in file names everywhere.
    const DateTime utc = m_clock.utcNow();
    const QString name = formatDateTime(u"yyyy-mm-dd", utc) + QLatin1Char('T')
        + formatDateTime(u"hh-mm-ss", utc) + QLatin1String("UTC.log");
    return openFile(folder + QLatin1Char('/') + name);
}

PacketLog::OpenResult PacketLog::openFile(const QString &filePath)
{
    m_fileName = filePath;
    m_prefixSize = 0;
    m_file = std::make_unique<QFile>(filePath);
    // Append opens with O_APPEND, so every write lands at the end the file has
    // at that moment: another instance logging to the same name interleaves
    // whole records instead of overwriting, whatever the file's size.
    // Unbuffered hands each record to the system as it is written.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_state = OpenResult::FileFailed;
        return m_state;
    }
    m_record.reserve(typicalRecordSize);
    m_state = OpenResult::Opened;
    return m_state;
}

void PacketLog::appendStamp(QByteArray &record, DateTime utc, QChar timeSeparator)
{
    // The separator may be any character; the log is 8-bit text in UTF-8.
    record += formatDateTime(u"yyyy-mm-dd", utc).toUtf8();
    record += 'T';
    record += formatDateTime(u"hh:mm:ss", utc, timeSeparator).toUtf8();
    record += "UTC\r\n";
}

QByteArray PacketLog::FormatPacket(QByteArrayView hexText, DateTime utc, QChar timeSeparator)
{
    QByteArray record;
    record.reserve(32 + hexText.size());
    appendStamp(record, utc, timeSeparator);
    record.append(hexText);
    record += "\r\n";
    return record;
}

bool PacketLog::WriteLogTo(QByteArrayView hexText)
{
    switch (m_state) {
    case OpenResult::FolderFailed:
        return true;
    case OpenResult::FileFailed:
        return false;
    case OpenResult::Opened:
        break;
    }

    const DateTime utc = m_clock.utcNow();
    const QChar separator = m_clock.timeSeparator();
    const qint64 second = wholeSecond(utc);
    // Formatting the stamp costs more than writing the record, and at full
    // rate thousands of records share one second: keep the stamp in the
    // buffer and only replace what follows it.
    if (m_prefixSize == 0 || second != m_prefixSecond || separator != m_prefixSeparator) {
        m_record.resize(0);
        appendStamp(m_record, utc, separator);
        m_prefixSize = m_record.size();
        m_prefixSecond = second;
        m_prefixSeparator = separator;
    } else {
        m_record.resize(m_prefixSize);
    }
    m_record.append(hexText);
    m_record += "\r\n";

    // One write for the whole record, so concurrent appenders never split it.
    return m_file->write(m_record.constData(), m_record.size()) == m_record.size();
}

} // namespace korvale
