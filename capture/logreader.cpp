#include "logreader.h"

#include "calendar.h"
#include "errortext.h"
#include "systemfile.h"
#include "utf8.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvale::capture {

namespace {

constexpr std::array<qint8, 256> hexValues = [] {
    std::array<qint8, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i)
        values['0' + i] = qint8(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = qint8(10 + i);
        values['a' + i] = qint8(10 + i);
    }
    return values;
}();

#ifdef __SSE2__
// Sixteen hex digits of either case to eight bytes, or false when any of
// them is not a digit. It keeps the converter near wc -l's pace, a peer's
// (bench/run.sh convert): 1,200,000 records (181 MB) go to pcap in 0.08 s
// with it, 0.11 s a digit at a time, beside wc -l's 0.02 to 0.03 s.
bool decodeHex16(const unsigned char *in, unsigned char *out)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    const __m128i values = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                        _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each 16-bit lane holds a pair: first digit in its low byte.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4);
    const __m128i low = _mm_srli_epi16(values, 8);
    const __m128i bytes = _mm_packus_epi16(_mm_or_si128(high, low), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
    return true;
}
#endif

bool twoDigits(const char *p, int *value)
{
    const unsigned a = unsigned(p[0] - '0');
    const unsigned b = unsigned(p[1] - '0');
    if (a > 9 || b > 9)
        return false;
    *value = int(a * 10 + b);
    return true;
}

QString shown(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("byte 0x%1").arg(u, 2, 16, QLatin1Char('0'));
}

} // namespace

LogReader::LogReader(Report report, qsizetype readSize)
    : FrameSource(std::move(report))
    , m_readSize(size_t(std::max<qsizetype>(readSize, 1)))
{
}

LogReader::~LogReader()
{
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

bool LogReader::open(const QString &path)
{
    const int fd = openFileDescriptor(path, O_RDONLY);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(path, systemErrorText(errno));
        return false;
    }
    openDescriptor(fd, path);
    m_ownsFd = true;
    return true;
}

void LogReader::openDescriptor(int fd, const QString &name)
{
    m_fd = fd;
    m_name = name;
    // Grows only when a line longer than a read needs it.
    m_buffer.resize(m_readSize + 4096);
}

void LogReader::openStream(int fd, const QString &name, QByteArrayView alreadyRead)
{
    openDescriptor(fd, name);
    m_ownsFd = true;
    if (m_buffer.size() < size_t(alreadyRead.size()) + m_readSize)
        m_buffer.resize(size_t(alreadyRead.size()) + m_readSize);
    std::memcpy(m_buffer.data(), alreadyRead.data(), size_t(alreadyRead.size()));
    m_end = size_t(alreadyRead.size());
    m_readTotal = alreadyRead.size();
}

void LogReader::reportAt(qint64 line, const QString &what)
{
    report(QStringLiteral("%1:%2: %3").arg(m_name, QString::number(line), what));
}

// Moves the unread tail to the front and reads more behind it.
bool LogReader::fill()
{
    if (m_atEnd)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_scanned -= m_begin;
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_buffer.size() - m_end < m_readSize) {
        // What is left unread is at most a line, so this is the largest it gets.
        const size_t most = m_readSize + size_t(MaxLineLength) + 1;
        m_buffer.resize(std::min(most, std::max(m_end + m_readSize, 2 * m_buffer.size())));
    }
    const size_t room = std::min(m_readSize, m_buffer.size() - m_end);
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, room);
        if (n > 0) {
            m_end += size_t(n);
            m_readTotal += n;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            report(QStringLiteral("%1: %2").arg(m_name, systemErrorText(errno)));
        m_atEnd = true;
        return false;
    }
}

LogReader::LineStatus LogReader::nextLine(QByteArrayView *line)
{
    for (;;) {
        const char *base = m_buffer.data();
        if (m_skipping) {
            const qsizetype end = QByteArrayView(base + m_begin, qsizetype(m_end - m_begin)).indexOf('\n');
            if (end >= 0) {
                m_begin = m_scanned = m_begin + size_t(end) + 1;
                m_skipping = false;
                continue;
            }
            // Nothing of the line is kept.
            m_begin = m_scanned = m_end;
        } else {
            const qsizetype nl = QByteArrayView(base + m_scanned, qsizetype(m_end - m_scanned)).indexOf('\n');
            if (nl >= 0) {
                const size_t at = m_scanned + size_t(nl);
                size_t stop = at;
                if (stop > m_begin && base[stop - 1] == '\r')
                    --stop;
                *line = QByteArrayView(base + m_begin, qsizetype(stop - m_begin));
                m_begin = m_scanned = at + 1;
                ++m_line;
                return LineStatus::Line;
            }
            m_scanned = m_end;
            if (m_end - m_begin > size_t(MaxLineLength)) {
                // The rest is passed over by the next calls, a read at a time.
                ++m_line;
                m_skipping = true;
                m_begin = m_scanned = m_end;
                return LineStatus::TooLong;
            }
        }
        // One read per call when pausing: a call then takes as long as a
        // read, whatever the input holds.
        if (m_fillsThisCall > 0 && pausesOnProblem())
            return LineStatus::Pause;
        ++m_fillsThisCall;
        if (!fill()) {
            if (m_begin == m_end)
                return LineStatus::End;
            // The last line, without a line end.
            size_t stop = m_end;
            if (m_buffer[stop - 1] == '\r')
                --stop;
            *line = QByteArrayView(m_buffer.data() + m_begin, qsizetype(stop - m_begin));
            m_begin = m_scanned = m_end;
            ++m_line;
            return LineStatus::Line;
        }
    }
}

bool LogReader::parseStamp(QByteArrayView line, qint64 *secondsSinceEpoch)
{
    // yyyy-mm-ddThh S nn S ss UTC, S one UTF-8 character of 1 to 4 bytes.
    const qsizetype sepLength = (line.size() - 20) / 2;
    if (sepLength < 1 || sepLength > 4 || line.size() != 20 + 2 * sepLength)
        return false;
    const char *p = line.data();
    int year100 = 0, year1 = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!twoDigits(p, &year100) || !twoDigits(p + 2, &year1) || p[4] != '-' || !twoDigits(p + 5, &month)
        || p[7] != '-' || !twoDigits(p + 8, &day) || p[10] != 'T' || !twoDigits(p + 11, &hour))
        return false;
    const char *sep = p + 13;
    const char *minutes = sep + sepLength;
    const char *sep2 = minutes + 2;
    const char *seconds = sep2 + sepLength;
    if (utf8::sequenceLength(reinterpret_cast<const quint8 *>(sep), sepLength) != sepLength
        || (sep[0] >= '0' && sep[0] <= '9') || std::memcmp(sep, sep2, size_t(sepLength)) != 0)
        return false;
    if (!twoDigits(minutes, &minute) || !twoDigits(seconds, &second) || std::memcmp(seconds + 2, "UTC", 3) != 0)
        return false;
    const int year = year100 * 100 + year1;
    if (month < 1 || month > 12 || day < 1 || day > calendar::daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return false;
    *secondsSinceEpoch = calendar::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

bool LogReader::stampOf(QByteArrayView line, qint64 *seconds)
{
    if (line.size() == m_lastStamp.size() && !m_lastStamp.isEmpty()
        && std::memcmp(line.data(), m_lastStamp.constData(), size_t(line.size())) == 0) {
        *seconds = m_lastSeconds;
        return true;
    }
    if (!parseStamp(line, seconds))
        return false;
    m_lastStamp = line.toByteArray();
    m_lastSeconds = *seconds;
    return true;
}

// A time stamp at the end of a line with other bytes before it: a record
// torn by a crash and the next one written after it, or NUL bytes left by
// a file system after a crash.
// Returns the bytes before the stamp, 0 when there is none.
qsizetype LogReader::stampAtEnd(QByteArrayView line, qint64 *seconds)
{
    for (qsizetype sepLength = 1; sepLength <= 4; ++sepLength) {
        const qsizetype length = 20 + 2 * sepLength;
        if (line.size() > length && parseStamp(line.last(length), seconds))
            return line.size() - length;
    }
    return 0;
}

void LogReader::takeStamp(qint64 seconds)
{
    m_haveStamp = true;
    m_skipData = false;
    m_stampLine = m_line;
    m_seconds = seconds;
}

bool LogReader::decodeHex(QByteArrayView line)
{
    if (line.size() % 2 != 0) {
        reportAt(m_line, QStringLiteral("odd number of hex digits (%1); the record of line %2 is skipped")
                             .arg(line.size())
                             .arg(m_stampLine));
        return false;
    }
    m_frame.resize(line.size() / 2);
    const auto *in = reinterpret_cast<const unsigned char *>(line.data());
    auto *out = reinterpret_cast<unsigned char *>(m_frame.data());
    const qsizetype n = m_frame.size();
    int bad = 0; // negative once any character is not a digit
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8) {
        if (!decodeHex16(in + 2 * i, out + i)) {
            bad = -1;
            break;
        }
    }
#endif
    for (; i < n && bad >= 0; ++i) {
        const int high = hexValues[in[2 * i]];
        const int low = hexValues[in[2 * i + 1]];
        bad |= high | low;
        out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (bad >= 0)
        return true;
    qsizetype column = 0;
    while (hexValues[in[column]] >= 0)
        ++column;
    reportAt(m_line, QStringLiteral("%1 at column %2 is not a hex digit; the record of line %3 is skipped")
                         .arg(shown(line[column]), QString::number(column + 1), QString::number(m_stampLine)));
    return false;
}

bool LogReader::next(CaptureRecord &record)
{
    clearPause();
    if (m_fd < 0)
        return false;
    m_fillsThisCall = 0;
    int passed = 0;
    for (;;) {
        if (pauseNow())
            return false;
        // Blank lines cost no read of their own: counted instead.
        if (++passed > MaxLinesPerCall && pauseForTime())
            return false;
        QByteArrayView line;
        const LineStatus status = nextLine(&line);
        if (status == LineStatus::Pause) {
            pauseForTime();
            return false;
        }
        if (status == LineStatus::End) {
            if (m_haveStamp)
                reportAt(m_stampLine, QStringLiteral("time stamp without a data line at the end of the file"));
            m_haveStamp = false;
            return false;
        }
        if (status == LineStatus::TooLong) {
            reportAt(m_line, m_haveStamp ? QStringLiteral("line longer than %1 bytes; the record of line %2 is skipped")
                                               .arg(MaxLineLength)
                                               .arg(m_stampLine)
                                         : QStringLiteral("line longer than %1 bytes; skipped").arg(MaxLineLength));
            m_haveStamp = m_skipData = false;
            continue;
        }
        // An editor's mark of UTF-8 text holds nothing.
        if (m_line == 1 && line.startsWith(Utf8ByteOrderMark))
            line = line.sliced(Utf8ByteOrderMark.size());

        qint64 seconds = 0;
        if (!m_haveStamp) {
            if (stampOf(line, &seconds)) {
                takeStamp(seconds);
            } else if (const qsizetype before = line.isEmpty() ? 0 : stampAtEnd(line, &seconds)) {
                reportAt(m_line, QStringLiteral("%1 bytes before the time stamp, the first %2; they are skipped")
                                     .arg(before)
                                     .arg(shown(line[0])));
                takeStamp(seconds);
            } else if (m_skipData) {
                m_skipData = false;
            } else if (!line.isEmpty()) {
                reportAt(m_line, QStringLiteral("not a time stamp such as 2024-01-30T18:05:09UTC; its record is skipped"));
                m_skipData = true;
            }
            continue;
        }
        if (line.size() >= 22 && line.size() <= 28 && stampOf(line, &seconds)) {
            reportAt(m_stampLine, QStringLiteral("time stamp without a data line"));
            takeStamp(seconds);
            continue;
        }
        m_haveStamp = false;
        if (!decodeHex(line)) {
            // The torn record (reported) may run into the next one's stamp.
            if (stampAtEnd(line, &seconds) > 0)
                takeStamp(seconds);
            continue;
        }
        record.utcMicroseconds = m_seconds * MicrosecondsPerSecond;
        record.port = -1;
        record.frame = QByteArrayView(m_frame);
        return true;
    }
}

} // namespace korvale::capture
