#include "capturewriter.h"

#include "bytegrow.h"
#include "capturereader.h"
#include "errortext.h"
#include "systemfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace korvale::capture {

namespace {

constexpr qint64 fileHeaderSize = 24;
constexpr qint64 recordHeaderSize = 16;
constexpr quint32 microsecondMagic = 0xa1b2c3d4;
// One read's records fit many times over; larger batches (a conversion)
// reach the file in pieces of this size.
constexpr qsizetype pendingLimit = 1 << 20;

bool writeAll(int fd, const char *data, qint64 size, qint64 *written)
{
    *written = 0;
    while (*written < size) {
        const ssize_t n = ::write(fd, data + *written, size_t(size - *written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        *written += n;
    }
    return true;
}

} // namespace

CaptureWriter::CaptureWriter() = default;

CaptureWriter::~CaptureWriter()
{
    close();
}

bool CaptureWriter::open(const QString &path)
{
    close();
    m_fileName = path;
    m_problems = 0;
    // O_APPEND: every write lands at the end the file has at that moment.
    const int fd = openFileDescriptor(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return fail(QStringLiteral("Could not open the capture file %1: %2").arg(path, systemErrorText(errno)));

    struct stat st {};
    ::fstat(fd, &st);
    qint64 wholeEnd = 0;
    if (st.st_size > 0 && !checkExisting(st.st_size, &wholeEnd)) {
        ::close(fd);
        return false;
    }
    if (wholeEnd < st.st_size && ::ftruncate(fd, wholeEnd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(QStringLiteral("Could not take the torn last record off the capture file %1: %2")
                        .arg(path, systemErrorText(error)));
    }
    start(fd, true, wholeEnd > 0);
    m_position = std::max(wholeEnd, fileHeaderSize);
    return m_error.isEmpty();
}

bool CaptureWriter::openDescriptor(int fd, const QString &name)
{
    close();
    m_fileName = name;
    m_position = fileHeaderSize;
    m_problems = 0;
    start(fd, false, false);
    return m_error.isEmpty();
}

// The existing file must be of the kind we append, and the end of its last
// whole record is where appending starts.
bool CaptureWriter::checkExisting(qint64 size, qint64 *wholeEnd)
{
    QFile file(m_fileName);
    char head[fileHeaderSize] = {};
    const qint64 got = file.open(QIODevice::ReadOnly) ? file.read(head, fileHeaderSize) : -1;
    quint32 magic = 0;
    std::memcpy(&magic, head, sizeof magic);
    if (got >= 0 && got < fileHeaderSize) {
        // A header torn by a killed writer: ours when what is there is the
        // start of our magic number, and then it is written anew.
        if (std::memcmp(head, &microsecondMagic, size_t(std::min<qint64>(got, 4))) == 0) {
            *wholeEnd = 0;
            return true;
        }
    }
    if (got < fileHeaderSize || magic != microsecondMagic)
        return fail(QStringLiteral("The capture file %1 exists and is not a pcap file with microsecond "
                                   "times in this machine's byte order; not appended to")
                        .arg(m_fileName));

    quint16 version[2] = {};
    std::memcpy(version, head + 4, sizeof version);
    if (version[0] != 2)
        return fail(QStringLiteral("The capture file %1 exists and cannot be read: unsupported pcap savefile "
                                   "version %2.%3; not appended to")
                        .arg(m_fileName)
                        .arg(version[0])
                        .arg(version[1]));
    quint32 linkField = 0;
    std::memcpy(&linkField, head + 20, sizeof linkField);
    // The upper bits tell whether frames carry an FCS.
    const int linkType = int(linkField & 0x03FFFFFF);
    if (linkType != LinkTypeAx25Kiss) {
        return fail(QStringLiteral("The capture file %1 holds link type %2, not %3 (AX.25 KISS); not appended to")
                        .arg(m_fileName, QString::number(linkType), QString::number(LinkTypeAx25Kiss)));
    }
    *wholeEnd = endOfWholeRecords(file, size);
    return true;
}

// Walks the records by their headers, as a reader does: a record cut short,
// or with a length no reader takes, ends the file's whole part.
qint64 CaptureWriter::endOfWholeRecords(QFile &file, qint64 size)
{
    qint64 end = fileHeaderSize;
    quint32 header[4] = {};
    static_assert(sizeof header == recordHeaderSize);
    while (end + recordHeaderSize <= size) {
        if (!file.seek(end) || file.read(reinterpret_cast<char *>(header), recordHeaderSize) != recordHeaderSize)
            break;
        const quint32 captured = header[2];
        if (captured > CaptureReader::MaxRecordSize || end + recordHeaderSize + captured > size)
            break;
        end += recordHeaderSize + captured;
    }
    return end;
}

// A new file gets its header here, the one libpcap writes: our magic number
// and version 2.4 in this machine's byte order, no time zone or accuracy,
// the snapshot length and the link type.
void CaptureWriter::start(int fd, bool ownsFd, bool appending)
{
    m_fd = fd;
    m_ownsFd = ownsFd;
    struct stat st {};
    m_regularFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);

    struct FileHeader
    {
        quint32 magic = microsecondMagic;
        quint16 versionMajor = 2;
        quint16 versionMinor = 4;
        qint32 timeZone = 0;
        quint32 accuracy = 0;
        quint32 snapshotLength = SnapshotLength;
        quint32 linkType = LinkTypeAx25Kiss;
    } const header;
    static_assert(sizeof header == fileHeaderSize);
    m_header = QByteArray(reinterpret_cast<const char *>(&header), fileHeaderSize);
    m_error.clear();
    m_headerPending = !appending;
    if (m_headerPending)
        writeHeader(); // on failure it stays open: the header goes out with the next batch
}

bool CaptureWriter::writeHeader()
{
    qint64 written = 0;
    if (writeAll(m_fd, m_header.constData(), m_header.size(), &written)) {
        m_headerPending = false;
        return true;
    }
    const int error = errno;
    if (written > 0 && m_regularFile) {
        struct stat st {};
        if (::fstat(m_fd, &st) == 0)
            (void)::ftruncate(m_fd, st.st_size - written);
    }
    return fail(QStringLiteral("Could not write to the capture file %1: %2").arg(m_fileName, systemErrorText(error)));
}

void CaptureWriter::close()
{
    if (m_fd >= 0 && !m_headerPending)
        writePending();
    m_pending.resize(0);
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_ownsFd = false;
    m_headerPending = false;
    m_recordEnds.clear();
    m_batchSize = m_batchWritten = 0;
    m_batchFailed = false;
}

bool CaptureWriter::fail(const QString &why)
{
    m_error = why;
    return false;
}

void CaptureWriter::take(const char *data, qint64 size)
{
    if (m_batchFailed)
        return; // after a gap, nothing more of this batch may land
    qint64 written = 0;
    if (!writeAll(m_fd, data, size, &written)) {
        m_batchFailed = true;
        m_batchErrno = errno;
    }
    m_batchWritten += written;
}

void CaptureWriter::add(const CaptureRecord &record)
{
    if (m_fd < 0)
        return;
    const int port = record.port < 0 ? 0 : record.port & 0x0F;
    const qint64 us = record.utcMicroseconds;
    qint64 seconds = us / MicrosecondsPerSecond;
    qint64 micros = us % MicrosecondsPerSecond;
    if (micros < 0) {
        micros += MicrosecondsPerSecond;
        --seconds;
    }
    constexpr qint64 maxFrameSize = SnapshotLength - 1;
    if (seconds < 0 || seconds > qint64(std::numeric_limits<quint32>::max())) {
        problem(QStringLiteral("a time %1 seconds from 1970-01-01T00:00:00Z lies outside what a pcap record "
                               "holds (1970-01-01 to 2106-02-07); not written")
                    .arg(seconds));
        return;
    }
    const qint64 frameSize = std::min<qint64>(record.frame.size(), maxFrameSize);
    if (frameSize < record.frame.size()) {
        problem(QStringLiteral("a frame of %1 bytes is longer than the %2 a record holds; written cut, with its "
                               "whole length in the record's header")
                    .arg(record.frame.size())
                    .arg(maxFrameSize));
    }
    // The record as the format lays it out: its header in this machine's byte
    // order (the file's magic says which), the KISS byte, the frame.
    const quint32 header[4] = {quint32(seconds), quint32(micros), quint32(frameSize + 1),
                               quint32(record.frame.size() + 1)};
    static_assert(sizeof header == recordHeaderSize);
    char *to = growBy(m_pending, recordHeaderSize + 1 + frameSize); // keeps its room between batches
    std::memcpy(to, header, recordHeaderSize);
    to[recordHeaderSize] = char(port << 4);
    if (frameSize > 0)
        std::memcpy(to + recordHeaderSize + 1, record.frame.data(), size_t(frameSize));
    m_batchSize += recordHeaderSize + frameSize + 1;
    m_position += recordHeaderSize + frameSize + 1;
    m_recordEnds.push_back(m_batchSize);
    // A long batch goes out as it grows, so memory stays flat whatever its
    // size; not before the file has its header.
    if (m_pending.size() >= pendingLimit && !m_headerPending)
        writePending();
}

void CaptureWriter::problem(const QString &what)
{
    ++m_problems;
    if (m_report)
        m_report(QStringLiteral("%1: byte %2: %3").arg(m_fileName, QString::number(m_position), what));
}

void CaptureWriter::writePending()
{
    if (!m_pending.isEmpty())
        take(m_pending.constData(), m_pending.size());
    m_pending.resize(0);
}

bool CaptureWriter::flush()
{
    if (m_fd < 0)
        return false;
    if (m_headerPending && !writeHeader()) {
        // No header, no records: the batch is dropped whole.
        m_position -= m_batchSize;
        m_pending.resize(0);
        m_lost += qint64(m_recordEnds.size());
        m_recordEnds.clear();
        m_batchSize = m_batchWritten = 0;
        m_batchFailed = false;
        return false;
    }
    writePending();
    const bool ok = !m_batchFailed;
    if (!ok) {
        cutTornRecord();
        m_error = QStringLiteral("Could not write to the capture file %1: %2")
                      .arg(m_fileName, systemErrorText(m_batchErrno));
    }
    m_recordEnds.clear();
    m_batchSize = m_batchWritten = 0;
    m_batchFailed = false;
    return ok;
}

// A write cut short leaves the batch's whole records and part of the next:
// that part is taken off again, so the file ends on a whole record.
void CaptureWriter::cutTornRecord()
{
    const auto whole = std::upper_bound(m_recordEnds.begin(), m_recordEnds.end(), m_batchWritten);
    const qint64 kept = whole == m_recordEnds.begin() ? 0 : *std::prev(whole);
    m_lost += qint64(m_recordEnds.end() - whole);
    m_position -= m_batchSize - kept;
    const qint64 cut = m_batchWritten - kept;
    if (cut <= 0 || !m_regularFile)
        return;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0)
        (void)::ftruncate(m_fd, st.st_size - cut);
}

QString CaptureWriter::captureNameFor(const QString &logFileName)
{
    QString name = logFileName;
    if (name.endsWith(QLatin1String(".log")))
        name.chop(4);
    return name + QLatin1String(".pcap");
}

bool CaptureWriter::write(std::span<const CaptureRecord> batch)
{
    for (const CaptureRecord &record : batch)
        add(record);
    return flush();
}

} // namespace korvale::capture
