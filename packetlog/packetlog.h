// The per-run packet log: <UTC start>.log in the log folder (beside a
// portable executable, the XDG data folder of an installed copy), one
// record per packet, appended and handed to the operating system at once.
// A run of months keeps one log per UTC day instead (Rotation::Daily).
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

    enum class Rotation {
        PerRun, // one file, named after the run's first second
        Daily,  // one file per UTC day, named after the day's first second
    };
    // How failed writes reach the failure handler.
    enum class FailureReports {
        EachRead, // every read that lost a record
        Once,     // the first read that lost one, and again only after a read was written whole
    };

    explicit PacketLog(const Clock &clock);
    ~PacketLog() override;
    PacketLog(const PacketLog &) = delete;
    PacketLog &operator=(const PacketLog &) = delete;

    // Before open(). Daily: each record goes to the file of its own UTC
    // day (its packet's reading), 2027-01-04T00-00-00UTC.log; the file
    // changes with the first record of another day, so a record is never
    // split, repeated or lost at midnight, and a clock set back writes to
    // the earlier day's file again. A day's file that cannot be opened is
    // tried again with each read.
    void setRotation(Rotation rotation) { m_rotation = rotation; }
    Rotation rotation() const { return m_rotation; }
    void setFailureReports(FailureReports reports) { m_failureReports = reports; }

    // Opens (creating the folder when missing) <logDir>/yyyy-mm-ddThh-mm-ssUTC.log,
    // named from one UTC reading (daily: the reading's day at 00-00-00).
    // An existing file is appended to.
    OpenResult open(const QString &logDir);
    // Opens the current file again by its name, as after it was moved away
    // or its disk was remounted; records still to be written go to it.
    OpenResult reopen();
    // Told the new file's full path each time the daily log moved to
    // another day's file (before that day's first record is written).
    void setFileSwitchHandler(std::function<void(const QString &)> handler) { m_onSwitch = std::move(handler); }

    // <folder>/2027-01-04T00-00-00UTC.log for the UTC day of utc.
    static QString dailyFileName(const QString &folder, DateTime utc);
    // The UTC day of a reading, counted in whole days.
    static qint64 dayOf(DateTime utc);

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
    // Daily: makes the file of utc's day the one written to.
    void followDay(DateTime utc);
    // Appends the stamp "yyyy-mm-ddThh:mm:ssUTC\r\n" of utc.
    static void appendStamp(QByteArray &record, DateTime utc, QChar timeSeparator);

    const Clock &m_clock;
    Rotation m_rotation = Rotation::PerRun;
    FailureReports m_failureReports = FailureReports::EachRead;
    bool m_failing = false; // the last read lost records (FailureReports::Once)
    bool m_pendingFailure = false; // a day's last records were lost at the switch
    OpenResult m_state = OpenResult::FolderFailed;
    QString m_folder;
    QString m_fileName;
    qint64 m_day = 0; // daily: the UTC day of m_fileName
    std::unique_ptr<QFile> m_file;
    QByteArray m_pending;                // records not yet written; reused
    std::vector<qsizetype> m_recordEnds; // where each pending record ends
    // Formatting a stamp costs more than writing a record, and at full rate
    // thousands of records share one second: the stamp is kept per second.
    QByteArray m_stamp; // empty until a stamp has been built
    qint64 m_stampSecond = 0;
    QChar m_stampSeparator;
    std::function<void()> m_onWriteFailure;
    std::function<void(const QString &)> m_onSwitch;
};

} // namespace korvale
