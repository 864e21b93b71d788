#include "capturewriter.h"

#include "bytegrow.h"
#include "errortext.h"

#include <QFile>

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
    if (!start(fd, true, wholeEnd > 0))
        return false;
    m_position = std::max(wholeEnd, fileHeaderSize);
    return true;
}

bool CaptureWriter::openDescriptor(int fd, const QString &name)
{
    close();
    m_fileName = name;
    m_position = fileHeaderSize;
    m_problems = 0;
    return start(fd, false, false);
}

// Reads the existing file through libpcap: its kind must match what we
// append, and the end of its last whole record is where appending starts.
bool CaptureWriter::checkExisting(qint64 size, qint64 *wholeEnd)
{
    QFile file(m_fileName);
    char head[fileHeaderSize] = {};
    const qint64 got = file.open(QIODevice::ReadOnly) ? file.read(head, fileHeaderSize) : -1;
    file.close();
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

    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t *reader = pcap_open_offline(QFile::encodeName(m_fileName).constData(), errbuf);
    if (!reader)
        return fail(QStringLiteral("The capture file %1 exists and cannot be read: %2; not appended to")
                        .arg(m_fileName, QString::fromLocal8Bit(errbuf)));
    const int linkType = pcap_datalink(reader);
    if (linkType != LinkTypeAx25Kiss) {
        pcap_close(reader);
        return fail(QStringLiteral("The capture file %1 holds link type %2, not %3 (AX.25 KISS); not appended to")
                        .arg(m_fileName, QString::number(linkType), QString::number(LinkTypeAx25Kiss)));
    }
    FILE *in = pcap_file(reader);
    *wholeEnd = fileHeaderSize;
    pcap_pkthdr *header = nullptr;
    const u_char *data = nullptr;
    while (pcap_next_ex(reader, &header, &data) == 1)
        *wholeEnd = ftell(in);
    pcap_close(reader);
    *wholeEnd = std::min(*wholeEnd, size);
    return true;
}

bool CaptureWriter::start(int fd, bool ownsFd, bool appending)
{
    m_fd = fd;
    m_ownsFd = ownsFd;
    struct stat st {};
    m_regularFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);

    static const cookie_io_functions_t functions{nullptr, &CaptureWriter::cookieWrite, nullptr, nullptr};
    m_stream = fopencookie(this, "w", functions);
    if (!m_stream) {
        const int error = errno;
        close();
        return fail(QStringLiteral("Could not open the capture file %1: %2").arg(m_fileName, systemErrorText(error)));
    }

    m_dead = pcap_open_dead(LinkTypeAx25Kiss, SnapshotLength);
    m_takingHeader = true;
    m_header.clear();
    m_dumper = m_dead ? pcap_dump_fopen(m_dead, m_stream) : nullptr;
    if (m_dumper)
        pcap_dump_flush(m_dumper);
    m_takingHeader = false;
    if (!m_dumper) {
        const QString why = m_dead ? QString::fromLocal8Bit(pcap_geterr(m_dead)) : QStringLiteral("out of memory");
        close();
        return fail(QStringLiteral("Could not start the capture file %1: %2").arg(m_fileName, why));
    }
    m_headerPending = !appending;
    if (m_headerPending && !writeHeader())
        return false; // stays open: the header goes out with the next batch
    m_error.clear();
    return true;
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
    if (m_dumper && !m_headerPending)
        writePending();
    m_pending.resize(0);
    if (m_dumper) {
        pcap_dump_flush(m_dumper);
        pcap_dump_close(m_dumper); // closes m_stream
    } else if (m_stream) {
        fclose(m_stream);
    }
    m_dumper = nullptr;
    m_stream = nullptr;
    if (m_dead)
        pcap_close(m_dead);
    m_dead = nullptr;
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_ownsFd = false;
    m_recordEnds.clear();
    m_batchSize = m_batchWritten = 0;
    m_batchFailed = false;
}

bool CaptureWriter::fail(const QString &why)
{
    m_error = why;
    return false;
}

ssize_t CaptureWriter::cookieWrite(void *cookie, const char *data, size_t size)
{
    return static_cast<CaptureWriter *>(cookie)->take(data, size);
}

// Always reports every byte taken: stdio then keeps no failed data of its
// own, and the batch's accounting decides what stays on the file.
ssize_t CaptureWriter::take(const char *data, size_t size)
{
    if (m_takingHeader) {
        m_header.append(data, qsizetype(size));
        return ssize_t(size);
    }
    if (m_batchFailed)
        return ssize_t(size); // after a gap, nothing more of this batch may land
    qint64 written = 0;
    if (!writeAll(m_fd, data, qint64(size), &written)) {
        m_batchFailed = true;
        m_batchErrno = errno;
    }
    m_batchWritten += written;
    return ssize_t(size);
}

void CaptureWriter::add(const CaptureRecord &record)
{
    if (!m_dumper)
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
    // order (the file's magic says which), the KISS byte, the frame. libpcap
    // writes the file header; the records are laid out here, straight into
    // the batch, rather than through pcap_dump()'s two stdio calls each.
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
        take(m_pending.constData(), size_t(m_pending.size()));
    m_pending.resize(0);
}

bool CaptureWriter::flush()
{
    if (!m_dumper)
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
