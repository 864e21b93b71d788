// The per-run packet log: log/<UTC start>.log beside the executable, one
// record per packet, appended and handed to the operating system at once.
#pragma once

#include "clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <memory>

class TestPacketLog;

namespace korvale {

class PacketLog
{
public:
    enum class OpenResult {
        Opened,          // records will be appended
        FolderFailed,    // the log folder is missing and could not be created: no log this run
        FileFailed,      // the folder exists but the file could not be opened: every write fails
    };

    explicit PacketLog(const Clock &clock);
    ~PacketLog();
    PacketLog(const PacketLog &) = delete;
    PacketLog &operator=(const PacketLog &) = delete;

    // Opens (creating when missing) <baseDir>/log/yyyy-mm-ddThh-mm-ssUTC.log,
    // named from one UTC reading. An existing file is appended to.
    OpenResult open(const QString &baseDir);

    // Full path of this run's file; empty when the folder could not be made.
    const QString &fileName() const { return m_fileName; }
    bool hasLog() const { return m_state != OpenResult::FolderFailed; }

    // Builds "yyyy-mm-ddThh:mm:ssUTC\r\n<hex>\r\n" from one reading.
    static QByteArray FormatPacket(QByteArrayView hexText, DateTime utc, QChar timeSeparator);

    // Appends one record, stamped with one UTC reading, with a single write
    // at the current end of the file. Returns false when the write failed
    // (the caller reports it); true when written or when the run has no log,
    // which costs nothing, not even a clock reading.
    bool WriteLogTo(QByteArrayView hexText);

private:
    friend class ::TestPacketLog; // opens devices that fail on write

    OpenResult openFile(const QString &filePath);
    // Appends the stamp "yyyy-mm-ddThh:mm:ssUTC\r\n" of utc.
    static void appendStamp(QByteArray &record, DateTime utc, QChar timeSeparator);

    const Clock &m_clock;
    OpenResult m_state = OpenResult::FolderFailed;
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
    QByteArray m_record; // reused so a record costs no allocation
    // m_record starts with the stamp of this second, so records within one
    // second only append their payload.
    qint64 m_prefixSecond = 0;
    QChar m_prefixSeparator;
    qsizetype m_prefixSize = 0; // 0 until a stamp has been built
};

} // namespace korvale
