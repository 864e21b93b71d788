// The per-run packet log: log/<UTC start>.log beside the executable, one
// record per packet, appended and handed to the operating system at once.
#pragma once

#include "clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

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

    // The records of one read: each is stamped with its own UTC reading as
    // it is added, and all go to the end of the file with one write, so a
    // burst costs one system call instead of thousands. Records land whole
    // and in order; when the write fails part-way, the cut record is taken
    // off the file again and writePending() returns false.
    void addRecord(QByteArrayView hexText);
    // The same with a reading the caller took, so a packet's record and its
    // monitor line can share one.
    void addRecord(QByteArrayView hexText, DateTime utc);
    bool writePending();

private:
    friend class ::TestPacketLog; // opens devices that fail on write

    OpenResult openFile(const QString &filePath);
    // Appends the stamp "yyyy-mm-ddThh:mm:ssUTC\r\n" of utc.
    static void appendStamp(QByteArray &record, DateTime utc, QChar timeSeparator);
    // Appends stamp, hexText and the line end: the one layout of a record.
    static void appendRecord(QByteArray &out, QByteArrayView stamp, QByteArrayView hexText);

    const Clock &m_clock;
    OpenResult m_state = OpenResult::FolderFailed;
    QString m_fileName;
    std::unique_ptr<QFile> m_file;
    QByteArray m_pending;                // records not yet written; reused
    std::vector<qsizetype> m_recordEnds; // where each pending record ends
    // Formatting a stamp costs more than writing a record, and at full rate
    // thousands of records share one second: the stamp is kept per second.
    QByteArray m_stamp; // empty until a stamp has been built
    qint64 m_stampSecond = 0;
    QChar m_stampSeparator;
};

} // namespace korvale
