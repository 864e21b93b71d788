// The live capture beside the log, a pcap file of link type 202: its header
// and each record (a KISS byte and the AX.25 frame) are laid out here, and
// this class decides where the bytes go, so that a write a full disk cut
// short can be taken back to the last whole record and a killed program
// leaves nothing but whole records behind the one being written.
#pragma once

#include "capturerecord.h"

#include <QByteArray>
#include <QString>

class QFile;
#include <functional>
#include <span>
#include <vector>

namespace korvale::capture {

class CaptureWriter
{
public:
    CaptureWriter();
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    // Opens path for appending, creating it with a file header when it is
    // missing or empty. An existing file must be a pcap file of link type
    // 202 in this machine's byte order with microsecond times; a record a
    // killed writer left torn at its end is taken off first. Returns false
    // with errorString() naming the file when it cannot be used; also when
    // a full disk kept the new file's header out, and then the writer stays
    // open (isOpen()) and writes the header with the next batch that fits.
    bool open(const QString &path);

    // Writes a new capture to an open descriptor, e.g. standard output or a
    // file the caller created; the descriptor is not closed here. name is
    // used in messages only.
    bool openDescriptor(int fd, const QString &name);

    // log/2024-01-30T18-05-09UTC.log -> log/2024-01-30T18-05-09UTC.pcap
    static QString captureNameFor(const QString &logFileName);

    void close();
    bool isOpen() const { return m_fd >= 0; }
    const QString &fileName() const { return m_fileName; }

    // Queues one record. A port of -1 (unknown) is written as port 0; KISS
    // has room for ports 0 to 15 only, higher ones keep their low four bits.
    // What a pcap record cannot hold is reported, naming the file and the
    // byte offset the record has (or would have) there: a time outside
    // 1970-01-01 to 2106-02-07 (unsigned 32-bit seconds), whose record is
    // not written, and a frame over 65,535 bytes, written cut with its
    // whole length in the record's header.
    void add(const CaptureRecord &record);

    using Report = std::function<void(const QString &message)>;
    void setReport(Report report) { m_report = std::move(report); }
    // Records reported by add() since open().
    qint64 problemCount() const { return m_problems; }

    // Hands the queued records to the system. Returns false when a write
    // failed: errorString() then names the file and the reason, the record
    // that was cut is taken off the file, and the records after it are
    // dropped. The next flush tries again, so writing resumes by itself.
    bool flush();

    // add() for each record, then flush(): one call per read.
    bool write(std::span<const CaptureRecord> batch);

    // Why the last open() or flush() failed.
    const QString &errorString() const { return m_error; }

    // Records queued since open() that never reached the file whole.
    qint64 lostRecords() const { return m_lost; }

private:
    // Writes to the file, as far as the batch has not failed.
    void take(const char *data, qint64 size);
    void start(int fd, bool ownsFd, bool appending);
    bool checkExisting(qint64 size, qint64 *wholeEnd);
    static qint64 endOfWholeRecords(QFile &file, qint64 size);
    bool writeHeader();
    bool fail(const QString &why);
    void cutTornRecord();
    void writePending();
    void problem(const QString &what);

    QString m_fileName;
    QString m_error;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_regularFile = false;

    // A new file's header, written before its first records.
    QByteArray m_header;
    bool m_headerPending = false;
    QByteArray m_pending; // the batch's records not yet handed to the system

    // The batch being written: where each of its records ends, counted from
    // the batch's first byte, and how many of its bytes reached the file.
    std::vector<qint64> m_recordEnds;
    qint64 m_batchSize = 0;
    qint64 m_batchWritten = 0;
    bool m_batchFailed = false;
    int m_batchErrno = 0;
    qint64 m_lost = 0;

    Report m_report;
    qint64 m_problems = 0;
    qint64 m_position = 0; // where the next record goes in the file
};

} // namespace korvale::capture
