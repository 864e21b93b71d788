// The per-run packet log: <UTC start>.log in the log folder (beside a
// portable executable, the XDG data folder of an installed copy), one
// record per packet, appended and handed to the operating system at once.
#pragma once

#include "clock.h"
#include "packet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TestPacketLog;

namespace korvale {

class PacketLog : public PacketSink
{
public:
    enum class OpenResult {
        Opened,          // records will be appended
        FolderFailed,    // the log folder is missing and could not be created: no log this run
        FileFailed,      // the folder exists but the file could not be opened: every write fails
    };

    explicit PacketLog(const Clock &clock);
    ~PacketLog() override;
    PacketLog(const PacketLog &) = delete;
    PacketLog &operator=(const PacketLog &) = delete;

    // Opens (creating the folder when missing) <logDir>/yyyy-mm-ddThh-mm-ssUTC.log,
    // named from one UTC reading. An existing file is appended to.
    OpenResult open(const QString &logDir);

    // Full path of this run's file; empty when the folder could not be made.
    const QString &fileName() const { return m_fileName; }
    bool hasLog() const { return m_state != OpenResult::FolderFailed; }

    // Writes the records of one read; a read in which a record could not be
    // written is reported once through the failure handler. Packets go on to
    // be counted and shown all the same.
    void take(std::span<const Packet> packets) override;
    void setWriteFailureHandler(std::function<void()> handler) { m_onWriteFailure = std::move(handler); }

    // The records of one read: each stamped with the reading the caller took
    // for its packet, so a packet's record and its monitor line agree. All
    // go to the end of the file with one write, so a burst costs one system
    // call instead of thousands.
    void addRecord(QByteArrayView payload, DateTime utc);
    // Writes the records added since the last call. They land whole and in
    // order; when the write fails part-way, the cut record is taken off the
    // file again and the result is false. True when the run has no log.
    bool WriteLogTo();

    // "yyyy-mm-ddThh:mm:ssUTC\r\n": the stamp line of a record.
    static QByteArray stampOf(DateTime utc, QChar timeSeparator);
    // Appends stamp, the payload's hex text and the line end: the one layout
    // of a record.
    static void FormatPacket(QByteArray &out, QByteArrayView stamp, QByteArrayView payload);

private:
    friend class ::TestPacketLog; // opens devices that fail on write

    OpenResult openFile(const QString &filePath);
    // Appends the stamp "yyyy-mm-ddThh:mm:ssUTC\r\n" of utc.
    static void appendStamp(QByteArray &record, DateTime utc, QChar timeSeparator);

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
    std::function<void()> m_onWriteFailure;
};

} // namespace korvale
