#include "packetlog.h"

#include "bytegrow.h"
#include "hextext.h"
#include "systemfile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace korvale {

namespace {

constexpr qsizetype typicalRecordSize = 1024;

qsizetype recordSize(QByteArrayView stamp, QByteArrayView payload)
{
    return stamp.size() + 2 * payload.size() + 2;
}

// Writes the record at dst, which has room for recordSize(); returns the end.
// Copied by hand: QByteArray::append checks for aliasing on every call,
// which costs more than the copy for records this small.
char *writeRecord(char *dst, QByteArrayView stamp, QByteArrayView payload)
{
    dst = std::copy_n(stamp.data(), stamp.size(), dst);
    dst = writeHexText(dst, payload);
    dst[0] = '\r';
    dst[1] = '\n';
    return dst + 2;
}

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

PacketLog::OpenResult PacketLog::open(const QString &logDir)
{
    QString folder = logDir;
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);

    // Only the last level is made: a missing parent means the program was
    // put somewhere odd, and then there is simply no log.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder)) {
        m_file.reset();
        m_fileName.clear();
        m_state = OpenResult::FolderFailed;
        return m_state;
    }

    m_folder = folder;
    const DateTime utc = m_clock.utcNow();
    if (m_rotation == Rotation::Daily) {
        m_day = dayOf(utc);
        return openFile(dailyFileName(folder, utc));
    }
    // Hyphens in the time: a colon is not allowed in file names everywhere.
    const QString name = formatDateTime(u"yyyy-mm-dd", utc) + QLatin1Char('T')
        + formatDateTime(u"hh-mm-ss", utc) + QLatin1String("UTC.log");
    return openFile(folder + QLatin1Char('/') + name);
}

PacketLog::OpenResult PacketLog::reopen()
{
    if (m_state == OpenResult::FolderFailed)
        return m_state;
    // What was added and not yet written goes to the reopened file.
    QByteArray pending = std::move(m_pending);
    std::vector<qsizetype> ends = std::move(m_recordEnds);
    const QByteArray stamp = m_stamp;
    openFile(m_fileName);
    if (m_state == OpenResult::Opened) {
        m_pending = std::move(pending);
        m_recordEnds = std::move(ends);
        m_stamp = stamp;
    }
    return m_state;
}

QString PacketLog::dailyFileName(const QString &folder, DateTime utc)
{
    const DateTime midnight{dayOf(utc) * DateTime::msecsPerDay};
    return folder + QLatin1Char('/') + formatDateTime(u"yyyy-mm-dd", midnight) + QLatin1String("T00-00-00UTC.log");
}

qint64 PacketLog::dayOf(DateTime utc)
{
    // Floor division: a reading before the epoch still belongs to its own day.
    const qint64 ms = utc.msecs;
    return (ms >= 0 ? ms : ms - (DateTime::msecsPerDay - 1)) / DateTime::msecsPerDay;
}

void PacketLog::followDay(DateTime utc)
{
    const qint64 day = dayOf(utc);
    if (day == m_day) {
        // A day's file that could not be made (a full disk at midnight) is
        // tried again: the day goes on and so should its log.
        if (m_state == OpenResult::FileFailed && m_recordEnds.empty())
            openFile(m_fileName);
        return;
    }
    // The records of the day before are written to its file first.
    if (!WriteLogTo())
        m_pendingFailure = true;
    m_day = day;
    openFile(dailyFileName(m_folder, utc));
    if (m_onSwitch)
        m_onSwitch(m_fileName);
}

PacketLog::OpenResult PacketLog::openFile(const QString &filePath)
{
    m_fileName = filePath;
    m_stamp.clear();
    m_pending.clear();
    m_recordEnds.clear();
    m_file = std::make_unique<QFile>(filePath);
    // Every write lands at the end the file has at that moment: another
    // instance logging to the same name interleaves whole records instead of
    // overwriting, whatever the file's size. Unbuffered hands each record to
    // the system as it is written.
    if (!openForAppending(*m_file)) {
        m_state = OpenResult::FileFailed;
        return m_state;
    }
    m_pending.reserve(typicalRecordSize);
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

void PacketLog::FormatPacket(QByteArray &out, QByteArrayView stamp, QByteArrayView payload)
{
    writeRecord(growBy(out, recordSize(stamp, payload)), stamp, payload);
}

QByteArray PacketLog::stampOf(DateTime utc, QChar timeSeparator)
{
    QByteArray stamp;
    appendStamp(stamp, utc, timeSeparator);
    return stamp;
}

void PacketLog::take(std::span<const Packet> packets)
{
    const bool daily = m_rotation == Rotation::Daily && m_state != OpenResult::FolderFailed;
    for (const Packet &packet : packets) {
        if (daily)
            followDay(packet.utc);
        addRecord(packet.payload(), packet.utc);
    }
    const bool written = WriteLogTo() && !std::exchange(m_pendingFailure, false);
    // One report per read: a failing disk must not flood the operator.
    if (!written && m_onWriteFailure && (m_failureReports == FailureReports::EachRead || !m_failing))
        m_onWriteFailure();
    if (!packets.empty() && m_state != OpenResult::FolderFailed)
        m_failing = !written;
}

void PacketLog::addRecord(QByteArrayView payload, DateTime utc)
{
    if (m_state == OpenResult::FolderFailed)
        return;
    if (m_state == OpenResult::FileFailed) {
        m_recordEnds.push_back(0); // a record that cannot be written
        return;
    }

    const QChar separator = m_clock.timeSeparator();
    const qint64 second = wholeSecond(utc);
    if (m_stamp.isEmpty() || second != m_stampSecond || separator != m_stampSeparator) {
        m_stamp.resize(0);
        appendStamp(m_stamp, utc, separator);
        m_stampSecond = second;
        m_stampSeparator = separator;
    }
    writeRecord(growBy(m_pending, recordSize(m_stamp, payload)), m_stamp, payload);
    m_recordEnds.push_back(m_pending.size());
}

bool PacketLog::WriteLogTo()
{
    if (m_recordEnds.empty())
        return true;
    if (m_state == OpenResult::FileFailed) {
        m_recordEnds.clear();
        return false;
    }

    // One write for all of them: O_APPEND puts it at the current end, so
    // another appender never splits a record.
    const qint64 written = m_file->write(m_pending.constData(), m_pending.size());
    bool ok = written == m_pending.size();
    if (!ok && written > 0) {
        // A full disk took part of the batch: whole records stay, the one
        // that was cut is taken off so the file holds no broken record.
        const auto whole = std::upper_bound(m_recordEnds.begin(), m_recordEnds.end(), written);
        const qsizetype kept = whole == m_recordEnds.begin() ? 0 : *std::prev(whole);
        const qint64 cut = written - kept;
        if (cut > 0)
            truncateAppended(*m_file, m_file->size() - cut);
    }
    m_pending.resize(0); // keeps its room for the next read
    m_recordEnds.clear();
    return ok;
}

} // namespace korvale
