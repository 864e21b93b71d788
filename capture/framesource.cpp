#include "framesource.h"

#include "capturereader.h"
#include "errortext.h"
#include "logreader.h"
#include "systemfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace korvale::capture {

namespace {

constexpr qsizetype headSize = 64 * 1024;

quint32 first32(QByteArrayView head)
{
    quint32 value = 0;
    std::memcpy(&value, head.data(), sizeof value);
    return value;
}

quint32 swapped(quint32 v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The kind, or nothing yet when more bytes may follow (whole false) and
// those read do not tell it.
std::optional<InputKind> kindSoFar(QByteArrayView head, bool whole)
{
    if (head.size() >= 4) {
        const quint32 magic = first32(head);
        for (quint32 pcapMagic : {0xa1b2c3d4u, 0xa1b23c4du}) {
            if (magic == pcapMagic || magic == swapped(pcapMagic))
                return InputKind::Pcap;
        }
        // The section header block's type reads the same in both byte orders.
        if (magic == 0x0A0D0D0Au)
            return InputKind::PcapNg;
    } else if (!whole) {
        return std::nullopt;
    }
    // A log damaged at its start is still a log: any line that is a time
    // stamp tells it, once NULs (a file grown by a crash) or a byte order
    // mark (an editor's) are taken off its front.
    bool content = false;
    qsizetype start = head.startsWith(Utf8ByteOrderMark) ? Utf8ByteOrderMark.size() : 0;
    while (start < head.size()) {
        qsizetype end = head.indexOf('\n', start);
        if (end < 0) {
            if (!whole)
                break;
            end = head.size();
        }
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        // A line of nothing but NULs is no blank line (/dev/zero is no log).
        content = content || !line.isEmpty();
        while (!line.isEmpty() && line.front() == '\0')
            line = line.sliced(1);
        qint64 seconds = 0;
        if (LogReader::parseStamp(line, &seconds))
            return InputKind::KorvaleLog;
        start = end + 1;
    }
    if (!whole)
        return std::nullopt;
    // Nothing but line ends: a log without records.
    return content ? InputKind::Unknown : InputKind::KorvaleLog;
}

QString notRegular(const QString &name, unsigned mode)
{
    const QString what = S_ISFIFO(mode)    ? QStringLiteral("a named pipe")
                       : S_ISCHR(mode)     ? QStringLiteral("a device")
                       : isSocketMode(mode) ? QStringLiteral("a socket")
                                         : QStringLiteral("not a regular file");
    return QStringLiteral("%1: %2, not a file; only log and capture files are opened here").arg(name, what);
}

} // namespace

InputKind detectInputKind(QByteArrayView head)
{
    return *kindSoFar(head, true);
}

OpenedInput::~OpenedInput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenedInput::OpenedInput(OpenedInput &&other) noexcept
    : m_name(std::move(other.m_name))
    , m_kind(other.m_kind)
    , m_fd(std::exchange(other.m_fd, -1))
    , m_head(std::move(other.m_head))
{
}

OpenedInput &OpenedInput::operator=(OpenedInput &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_name = std::move(other.m_name);
        m_kind = other.m_kind;
        m_fd = std::exchange(other.m_fd, -1);
        m_head = std::move(other.m_head);
    }
    return *this;
}

std::optional<OpenedInput> openInput(const QString &path, OtherInputs others, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    OpenedInput input;
    if (path == QLatin1String("-")) {
        input.m_name = QStringLiteral("standard input");
        input.m_fd = duplicateStandardInput();
    } else {
        input.m_name = path;
        // Not waiting for a FIFO's writer when it is to be refused.
        const int nonBlocking = others == OtherInputs::Refuse ? OpenWithoutWaiting : 0;
        input.m_fd = openFileDescriptor(path, O_RDONLY | nonBlocking);
    }
    if (input.m_fd < 0)
        return fail(QStringLiteral("%1: %2").arg(input.m_name, systemErrorText(errno)));
    struct stat st {};
    if (::fstat(input.m_fd, &st) != 0)
        return fail(QStringLiteral("%1: %2").arg(input.m_name, systemErrorText(errno)));
    if (S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1: %2").arg(input.m_name, systemErrorText(EISDIR)));
    if (others == OtherInputs::Refuse) {
        if (!S_ISREG(st.st_mode))
            return fail(notRegular(input.m_name, st.st_mode));
        waitOnReads(input.m_fd);
    }

    // A pipe gives what its writer has written so far: read on until the
    // bytes tell the kind, the head is full or the input ends.
    std::optional<InputKind> kind;
    input.m_head.resize(headSize);
    qsizetype filled = 0;
    while (!(kind = kindSoFar(QByteArrayView(input.m_head).first(filled), false)) && filled < headSize) {
        const ssize_t n = ::read(input.m_fd, input.m_head.data() + filled, size_t(headSize - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(QStringLiteral("%1: %2").arg(input.m_name, systemErrorText(errno)));
        if (n == 0)
            break;
        filled += n;
    }
    input.m_head.truncate(filled);
    input.m_kind = kind ? *kind : *kindSoFar(input.m_head, true);
    return input;
}

InputKind detectFileKind(const QString &path, QString *error)
{
    const std::optional<OpenedInput> input = openInput(path, OtherInputs::Stream, error);
    return input ? input->kind() : InputKind::Unknown;
}

std::unique_ptr<FrameSource> openFrameSource(OpenedInput input, FrameSource::Report report, QString *error)
{
    QString why;
    switch (input.kind()) {
    case InputKind::KorvaleLog: {
        auto log = std::make_unique<LogReader>(std::move(report));
        const QString name = input.name();
        const QByteArray head = input.head();
        log->openStream(input.release(), name, head);
        return log;
    }
    case InputKind::Pcap:
    case InputKind::PcapNg: {
        auto capture = std::make_unique<CaptureReader>(std::move(report));
        // The stream goes on after the bytes already read, which the reader
        // takes first.
        FILE *stream = ::fdopen(input.descriptor(), "rb");
        if (!stream) {
            why = QStringLiteral("%1: %2").arg(input.name(), systemErrorText(errno));
            break;
        }
        input.release();
        if (capture->openStream(stream, input.name(), input.head()))
            return capture;
        why = capture->errorString();
        break;
    }
    case InputKind::Unknown:
        why = QStringLiteral("%1: neither a Korvale log nor a pcap or pcapng file").arg(input.name());
        break;
    }
    if (error)
        *error = why;
    return nullptr;
}

std::unique_ptr<FrameSource> openFrameSource(const QString &path, FrameSource::Report report, QString *error,
                                             OtherInputs others)
{
    std::optional<OpenedInput> input = openInput(path, others, error);
    if (!input)
        return nullptr;
    return openFrameSource(std::move(*input), std::move(report), error);
}

} // namespace korvale::capture
