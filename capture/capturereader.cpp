#include "capturereader.h"

#include "errortext.h"
#include "systemfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace korvale::capture {

namespace {

// One read from the stream: 300,000 records of a converted capture take
// about a hundred reads instead of one system call (or more) each.
constexpr qsizetype BlockSize = 256 * 1024;

constexpr qsizetype PcapFileHeaderSize = 24;
constexpr qsizetype PcapRecordHeaderSize = 16;
constexpr quint32 PcapMicroseconds = 0xa1b2c3d4;
constexpr quint32 PcapNanoseconds = 0xa1b23c4d;

// pcapng blocks: type, total length, body, total length again.
constexpr quint32 SectionHeaderBlock = 0x0A0D0D0A; // the same in both byte orders
constexpr quint32 ByteOrderMagic = 0x1A2B3C4D;
constexpr quint32 InterfaceDescriptionBlock = 1;
constexpr quint32 ObsoletePacketBlock = 2;
constexpr quint32 SimplePacketBlock = 3;
constexpr quint32 EnhancedPacketBlock = 6;
constexpr qsizetype BlockFrameSize = 12;   // type, length, trailing length
constexpr quint32 SectionHeaderSize = 28;  // with its byte-order magic, version and section length
constexpr quint16 OptionEnd = 0;
constexpr quint16 OptionTimeResolution = 9; // if_tsresol
constexpr quint16 OptionTimeOffset = 14;    // if_tsoffset

quint32 littleEndian32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

bool isAx25(int linkType)
{
    return linkType == LinkTypeAx25Kiss || linkType == LinkTypeAx25;
}

QString notAx25(const QString &name, int linkType)
{
    // One arg() with every value: a "%1" in the file's name stays its own.
    return QStringLiteral("%1: link type %2 is not AX.25 (%3 with a KISS byte, or %4); nothing read")
        .arg(name, QString::number(linkType), QString::number(LinkTypeAx25Kiss), QString::number(LinkTypeAx25));
}

// floor(x * m / 2^shift), exact for any shift: the product takes up to 96
// bits, kept in two 64-bit halves, so that 32-bit targets (no __int128) get
// the same times as 64-bit ones.
quint64 multiplyShifted(quint64 x, quint32 m, int shift)
{
    const quint64 low = (x & 0xFFFFFFFFu) * m;
    const quint64 middle = (x >> 32) * m + (low >> 32);
    const quint64 productLow = (middle << 32) | (low & 0xFFFFFFFFu);
    const quint64 productHigh = middle >> 32;
    if (shift == 0)
        return productLow; // the caller's product fits 64 bits then
    if (shift >= 128)
        return 0;
    if (shift >= 64)
        return productHigh >> (shift - 64);
    return (productLow >> shift) | (productHigh << (64 - shift));
}

quint64 powerOfTen(int exponent)
{
    quint64 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

} // namespace

CaptureReader::CaptureReader(Report report)
    : FrameSource(std::move(report))
{
}

CaptureReader::~CaptureReader()
{
    if (m_stream)
        std::fclose(m_stream);
}

bool CaptureReader::open(const QString &path)
{
    m_name = path;
    FILE *stream = openFileForReading(path);
    if (!stream)
        return fail(QStringLiteral("%1: %2").arg(path, systemErrorText(errno)));
    return openStream(stream, path);
}

bool CaptureReader::openStream(FILE *stream, const QString &name, QByteArrayView head)
{
    m_name = name;
    m_stream = stream;
    m_buffer = head.toByteArray();
    m_begin = 0;
    m_end = m_buffer.size();
    if (start())
        return true;
    std::fclose(m_stream);
    m_stream = nullptr;
    m_finished = true;
    return false;
}

bool CaptureReader::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool CaptureReader::start()
{
    if (fill(4) < 4)
        return fail(QStringLiteral("%1: truncated dump file; tried to read 4 file header bytes, only got %2")
                        .arg(m_name, QString::number(m_end - m_begin)));
    const quint32 magic = littleEndian32(at());
    if (magic == SectionHeaderBlock)
        return startPcapNg();
    for (const quint32 known : {PcapMicroseconds, PcapNanoseconds}) {
        if (magic == known || magic == qbswap(known)) {
            m_bigEndian = magic != known;
            m_nanoseconds = known == PcapNanoseconds;
            return startPcap();
        }
    }
    return fail(QStringLiteral("%1: unknown file format").arg(m_name));
}

bool CaptureReader::startPcap()
{
    const qsizetype got = fill(PcapFileHeaderSize);
    if (got < PcapFileHeaderSize)
        return fail(QStringLiteral("%1: truncated dump file; tried to read %2 file header bytes, only got %3")
                        .arg(m_name, QString::number(PcapFileHeaderSize), QString::number(got)));
    const uchar *header = at();
    const quint16 major = u16(header + 4);
    if (major != 2)
        return fail(QStringLiteral("%1: unsupported pcap savefile version %2.%3")
                        .arg(m_name, QString::number(major), QString::number(u16(header + 6))));
    // The upper bits say whether frames carry an FCS; ours never do.
    m_linkType = int(u32(header + 20) & 0xFFFF);
    if (!isAx25(m_linkType))
        return fail(notAx25(m_name, m_linkType));
    m_begin += PcapFileHeaderSize;
    return true;
}

// Reads the first section's header and the blocks before its first packet:
// a file is refused, as libpcap refuses it, when none of the interfaces
// described there is AX.25. Later interfaces and sections are read as they
// come.
bool CaptureReader::startPcapNg()
{
    m_pcapNg = true;
    QString problem;
    const qint64 length = pcapNgBlock(&problem);
    if (length <= 0)
        return fail(QStringLiteral("%1: byte 0: %2").arg(m_name, problem.isEmpty() ? QStringLiteral("empty file") : problem));
    if (!sectionHeader(at(), quint32(length), &problem))
        return fail(QStringLiteral("%1: byte 0: %2").arg(m_name, problem));
    m_begin += length;
    for (;;) {
        const qint64 offset = position();
        const qint64 size = pcapNgBlock(&problem);
        if (size <= 0)
            break; // the end, or damage that next() reports
        const quint32 type = u32(at());
        if (type == SectionHeaderBlock || type == EnhancedPacketBlock || type == SimplePacketBlock
            || type == ObsoletePacketBlock)
            break;
        if (type == InterfaceDescriptionBlock)
            interfaceDescription(at(), quint32(size), offset);
        m_begin += size;
    }
    const auto ax25 = std::find_if(m_interfaces.begin(), m_interfaces.end(),
                                   [](const Interface &i) { return isAx25(i.linkType); });
    if (ax25 != m_interfaces.end()) {
        m_linkType = ax25->linkType;
        return true;
    }
    if (m_interfaces.empty())
        return true; // a capture of nothing, or interfaces described later
    return fail(notAx25(m_name, m_interfaces.front().linkType));
}

quint16 CaptureReader::u16(const uchar *p) const
{
    return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 CaptureReader::u32(const uchar *p) const
{
    return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
}

quint64 CaptureReader::u64(const uchar *p) const
{
    return m_bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
}

qsizetype CaptureReader::fill(qsizetype count)
{
    if (m_end - m_begin >= count || !m_stream || m_atEnd)
        return std::min(count, m_end - m_begin);
    // What is left moves to the front, then the stream fills the rest of a
    // block (or of the one record that is larger).
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
        m_offset += m_begin;
        m_end -= m_begin;
        m_begin = 0;
    }
    while (m_end < count && !m_atEnd) {
        // Grown as bytes come, from a page up to a block or the record that
        // is larger, while the stream fills what it is given: a damaged
        // length or a small file costs no memory it does not fill.
        const qsizetype target = std::max(count, BlockSize);
        if (m_end == m_buffer.size() || (m_filledLast && m_buffer.size() < target))
            m_buffer.resize(std::min(target, std::max<qsizetype>(4096, 2 * m_buffer.size())));
        const size_t want = size_t(m_buffer.size() - m_end);
        const size_t got = std::fread(m_buffer.data() + m_end, 1, want, m_stream);
        m_filledLast = got == want;
        m_end += qsizetype(got);
        if (got == 0) {
            if (std::ferror(m_stream))
                m_readError = systemErrorText(errno);
            m_atEnd = true;
        }
    }
    return std::min(count, m_end);
}

void CaptureReader::reportAt(qint64 offset, const QString &what)
{
    report(QStringLiteral("%1: byte %2: %3").arg(m_name, QString::number(offset), what));
}

bool CaptureReader::damaged(qint64 offset, const QString &what)
{
    reportAt(offset, m_readError.isEmpty()
                         ? QStringLiteral("%1; the rest of the file is not read").arg(what)
                         : QStringLiteral("error reading dump file: %1; the rest of the file is not read")
                               .arg(m_readError));
    finish();
    return false;
}

void CaptureReader::finish()
{
    m_finished = true;
    // The position stays where the reading stopped; the memory goes.
    m_offset += m_end;
    m_begin = m_end = 0;
    m_buffer = QByteArray();
}

bool CaptureReader::next(CaptureRecord &record)
{
    clearPause();
    if (m_finished)
        return false;
    for (;;) {
        if (pauseNow())
            return false;
        const Step step = m_pcapNg ? nextPcapNg(record) : nextPcap(record);
        if (step == Step::Record)
            return true;
        if (step == Step::End)
            return false;
    }
}

CaptureReader::Step CaptureReader::nextPcap(CaptureRecord &record)
{
    const qint64 offset = position();
    const qsizetype got = fill(PcapRecordHeaderSize);
    if (got == 0) {
        if (!m_readError.isEmpty())
            damaged(offset, {});
        else
            finish();
        return Step::End;
    }
    if (got < PcapRecordHeaderSize) {
        damaged(offset, QStringLiteral("truncated dump file; tried to read %1 header bytes, only got %2")
                            .arg(PcapRecordHeaderSize)
                            .arg(got));
        return Step::End;
    }
    const uchar *header = at();
    const quint32 seconds = u32(header);
    const quint32 fraction = u32(header + 4);
    const quint32 captured = u32(header + 8);
    const quint32 original = u32(header + 12);
    if (captured > MaxRecordSize) {
        damaged(offset, QStringLiteral("invalid packet capture length %1, bigger than maximum of %2")
                            .arg(captured)
                            .arg(MaxRecordSize));
        return Step::End;
    }
    const qsizetype size = PcapRecordHeaderSize + qsizetype(captured);
    const qsizetype whole = fill(size);
    if (whole < size) {
        damaged(offset, QStringLiteral("truncated dump file; tried to read %1 captured bytes, only got %2")
                            .arg(captured)
                            .arg(whole - PcapRecordHeaderSize));
        return Step::End;
    }
    const uchar *data = at() + PcapRecordHeaderSize;
    m_begin += size;
    const quint32 perSecond = m_nanoseconds ? 1'000'000'000 : 1'000'000;
    if (fraction >= perSecond)
        reportAt(offset, QStringLiteral("fraction of a second %1 is not below %2; read as it is")
                             .arg(fraction)
                             .arg(perSecond));
    // Seconds are unsigned, as Wireshark reads them: 1970 to 2106.
    const qint64 micros = qint64(seconds) * MicrosecondsPerSecond + (m_nanoseconds ? fraction / 1000 : fraction);
    return deliver(m_linkType, micros, data, captured, original, offset, record);
}

CaptureReader::Step CaptureReader::deliver(int linkType, qint64 micros, const uchar *data, quint32 captured,
                                           quint32 original, qint64 offset, CaptureRecord &record)
{
    if (captured < original) {
        reportAt(offset, QStringLiteral("record of %1 bytes holds only its first %2 (snapshot length); "
                                        "read as it is")
                             .arg(original)
                             .arg(captured));
    }
    qsizetype size = qsizetype(captured);
    int port = -1;
    if (linkType == LinkTypeAx25Kiss) {
        if (size == 0) {
            reportAt(offset, QStringLiteral("empty record without a KISS byte; skipped"));
            return Step::Skipped;
        }
        const int command = data[0] & 0x0F;
        port = data[0] >> 4;
        if (command != 0) {
            reportAt(offset, QStringLiteral("KISS command %1 for port %2 is not a data frame; skipped")
                                 .arg(command)
                                 .arg(port + 1));
            return Step::Skipped;
        }
        ++data;
        --size;
    }
    record.utcMicroseconds = micros;
    record.port = port;
    record.frame = QByteArrayView(reinterpret_cast<const char *>(data), size);
    return Step::Record;
}

qint64 CaptureReader::pcapNgBlock(QString *problem)
{
    const qsizetype got = fill(BlockFrameSize);
    if (got == 0)
        return 0;
    if (got < BlockFrameSize) {
        *problem = QStringLiteral("truncated pcapng dump file; tried to read %1 bytes, only got %2")
                       .arg(BlockFrameSize)
                       .arg(got);
        return -1;
    }
    const uchar *block = at();
    // A section header says its own byte order; every other block is in
    // its section's.
    bool bigEndian = m_bigEndian;
    if (littleEndian32(block) == SectionHeaderBlock) {
        const quint32 magic = littleEndian32(block + 8);
        if (magic != ByteOrderMagic && magic != qbswap(ByteOrderMagic)) {
            *problem = QStringLiteral("section header block with an unknown byte-order magic 0x%1")
                           .arg(magic, 8, 16, QLatin1Char('0'));
            return -1;
        }
        bigEndian = magic != ByteOrderMagic;
    }
    const quint32 length = bigEndian ? qFromBigEndian<quint32>(block + 4) : qFromLittleEndian<quint32>(block + 4);
    if (length < BlockFrameSize || length % 4 != 0 || length > MaxBlockSize) {
        *problem = QStringLiteral("block in pcapng dump file has a length of %1, which is not a multiple of 4 "
                                  "from %2 to %3")
                       .arg(length)
                       .arg(BlockFrameSize)
                       .arg(MaxBlockSize);
        return -1;
    }
    const qsizetype whole = fill(length);
    if (whole < qsizetype(length)) {
        *problem = QStringLiteral("truncated pcapng dump file; tried to read %1 bytes, only got %2")
                       .arg(length)
                       .arg(whole);
        return -1;
    }
    block = at();
    const quint32 trailer = bigEndian ? qFromBigEndian<quint32>(block + length - 4)
                                      : qFromLittleEndian<quint32>(block + length - 4);
    if (trailer != length) {
        *problem = QStringLiteral("block of %1 bytes ends with the length %2").arg(length).arg(trailer);
        return -1;
    }
    return length;
}

bool CaptureReader::sectionHeader(const uchar *block, quint32 length, QString *problem)
{
    if (length < SectionHeaderSize) {
        *problem = QStringLiteral("section header block of %1 bytes, fewer than %2").arg(length).arg(SectionHeaderSize);
        return false;
    }
    m_bigEndian = littleEndian32(block + 8) != ByteOrderMagic;
    const quint16 major = u16(block + 12);
    if (major != 1) {
        *problem = QStringLiteral("unsupported pcapng savefile version %1.%2").arg(major).arg(u16(block + 14));
        return false;
    }
    // Interfaces are numbered anew in each section.
    m_interfaces.clear();
    ++m_section;
    m_untimedReported = false;
    return true;
}

void CaptureReader::interfaceDescription(const uchar *block, quint32 length, qint64 offset)
{
    Interface iface;
    if (length < 20) {
        reportAt(offset, QStringLiteral("interface description block of %1 bytes, fewer than 20; its interface "
                                        "is taken as not AX.25")
                             .arg(length));
        iface.linkType = -1;
        iface.reported = true;
        m_interfaces.push_back(iface);
        return;
    }
    iface.linkType = u16(block + 8);
    iface.snapLength = u32(block + 12);
    iface.multiply = 1; // microseconds unless the options say otherwise
    const uchar *option = block + 16;
    const uchar *end = block + length - 4;
    while (end - option >= 4) {
        const quint16 code = u16(option);
        const quint16 size = u16(option + 2);
        if (code == OptionEnd || end - option - 4 < size)
            break;
        const uchar *value = option + 4;
        if (code == OptionTimeResolution && size >= 1) {
            const int exponent = value[0] & 0x7F;
            iface.multiply = 1;
            iface.divisor = 1;
            iface.shift = 0;
            if (value[0] & 0x80) {
                // 2^-exponent seconds
                iface.multiply = MicrosecondsPerSecond;
                iface.shift = exponent;
            } else if (exponent <= 6) {
                iface.multiply = powerOfTen(6 - exponent);
            } else if (exponent - 6 <= 19) {
                iface.divisor = powerOfTen(exponent - 6);
            } else {
                iface.divisor = 0; // ticks far below a microsecond: every time is 0
            }
        } else if (code == OptionTimeOffset && size >= 8) {
            iface.offsetSeconds = qint64(u64(value));
        }
        option = value + ((size + 3) & ~3);
    }
    m_interfaces.push_back(iface);
}

bool CaptureReader::toMicroseconds(const Interface &iface, quint64 ticks, qint64 *micros) const
{
    // The time as whole seconds and the microseconds past them, each of
    // which fits 64 bits, whatever the resolution.
    quint64 seconds = 0;
    quint64 fraction = 0;
    if (iface.shift > 0) {
        // 2^-shift seconds a tick (multiply is a million)
        seconds = iface.shift >= 64 ? 0 : ticks >> iface.shift;
        const quint64 rest = iface.shift >= 64 ? ticks : ticks & ((quint64(1) << iface.shift) - 1);
        fraction = multiplyShifted(rest, quint32(MicrosecondsPerSecond), iface.shift);
    } else if (iface.divisor != 1) {
        // ticks finer than a microsecond
        const quint64 whole = iface.divisor == 0 ? 0 : ticks / iface.divisor;
        seconds = whole / MicrosecondsPerSecond;
        fraction = whole % MicrosecondsPerSecond;
    } else {
        // ticks of 10^-n seconds, n from 0 to 6
        const quint64 perSecond = quint64(MicrosecondsPerSecond) / iface.multiply;
        seconds = ticks / perSecond;
        fraction = ticks % perSecond * iface.multiply;
    }
    qint64 whole = 0;
    if (seconds <= quint64(std::numeric_limits<qint64>::max())) {
        if (__builtin_add_overflow(qint64(seconds), iface.offsetSeconds, &whole))
            return false;
    } else {
        // Beyond 2^63 seconds only a negative offset brings the time back.
        if (iface.offsetSeconds >= 0)
            return false;
        const quint64 back = quint64(-(iface.offsetSeconds + 1)) + 1;
        if (seconds - back > quint64(std::numeric_limits<qint64>::max()))
            return false;
        whole = qint64(seconds - back);
    }
    qint64 total = 0;
    // A negative time with a fraction: counted from the next second down, so
    // no step passes the bound the result lies within.
    if (whole < 0 && fraction > 0) {
        if (__builtin_mul_overflow(whole + 1, MicrosecondsPerSecond, &total)
            || __builtin_sub_overflow(total, qint64(MicrosecondsPerSecond - qint64(fraction)), &total))
            return false;
    } else if (__builtin_mul_overflow(whole, MicrosecondsPerSecond, &total)
               || __builtin_add_overflow(total, qint64(fraction), &total)) {
        return false;
    }
    *micros = total;
    return true;
}

CaptureReader::Step CaptureReader::nextPcapNg(CaptureRecord &record)
{
    const qint64 offset = position();
    QString problem;
    const qint64 length = pcapNgBlock(&problem);
    if (length == 0 && m_readError.isEmpty()) {
        finish();
        return Step::End;
    }
    if (length <= 0) {
        damaged(offset, problem);
        return Step::End;
    }
    const uchar *block = at();
    m_begin += length; // the block stays in the buffer until the next fill()
    const quint32 type = u32(block);
    const auto skip = [&](const QString &why) {
        reportAt(offset, why);
        return Step::Skipped;
    };
    switch (type) {
    case SectionHeaderBlock:
        if (!sectionHeader(block, quint32(length), &problem)) {
            damaged(offset, problem);
            return Step::End;
        }
        return Step::Skipped;
    case InterfaceDescriptionBlock:
        interfaceDescription(block, quint32(length), offset);
        return Step::Skipped;
    case EnhancedPacketBlock:
    case ObsoletePacketBlock: {
        constexpr quint32 headerSize = 28;
        if (length < headerSize + 4)
            return skip(QStringLiteral("packet block of %1 bytes, fewer than %2; skipped").arg(length).arg(headerSize + 4));
        const quint32 index = type == EnhancedPacketBlock ? u32(block + 8) : u16(block + 8);
        const quint64 ticks = quint64(u32(block + 12)) << 32 | u32(block + 16);
        const quint32 captured = u32(block + 20);
        const quint32 original = u32(block + 24);
        if (captured > quint32(length) - headerSize - 4)
            return skip(QStringLiteral("captured length %1 does not fit in its block of %2 bytes; skipped")
                            .arg(captured)
                            .arg(length));
        return packet(index, ticks, true, block + headerSize, captured, original, offset, record);
    }
    case SimplePacketBlock: {
        constexpr quint32 headerSize = 12;
        if (length < headerSize + 4)
            return skip(QStringLiteral("simple packet block of %1 bytes, fewer than %2; skipped").arg(length).arg(headerSize + 4));
        const quint32 original = u32(block + 8);
        quint32 captured = std::min(original, quint32(length) - headerSize - 4);
        if (!m_interfaces.empty() && m_interfaces.front().snapLength > 0)
            captured = std::min(captured, m_interfaces.front().snapLength);
        return packet(0, 0, false, block + headerSize, captured, original, offset, record);
    }
    default:
        return Step::Skipped; // name resolution, statistics, ...: nothing of ours
    }
}

CaptureReader::Step CaptureReader::packet(quint32 index, quint64 ticks, bool hasTime, const uchar *data,
                                          quint32 captured, quint32 original, qint64 offset, CaptureRecord &record)
{
    if (index >= m_interfaces.size()) {
        reportAt(offset, QStringLiteral("packet of interface %1, which section %2 does not describe; skipped")
                             .arg(index)
                             .arg(m_section));
        return Step::Skipped;
    }
    Interface &iface = m_interfaces[index];
    if (!isAx25(iface.linkType)) {
        // Once per interface: a merged file may hold a great many.
        if (!iface.reported) {
            reportAt(offset, QStringLiteral("interface %1 of section %2 has link type %3, not AX.25; its packets "
                                            "are skipped")
                                 .arg(index)
                                 .arg(m_section)
                                 .arg(iface.linkType));
            iface.reported = true;
        }
        return Step::Skipped;
    }
    qint64 micros = 0;
    if (!hasTime) {
        if (!m_untimedReported) {
            reportAt(offset, QStringLiteral("simple packet blocks carry no time; read with the time "
                                            "1970-01-01T00:00:00Z"));
            m_untimedReported = true;
        }
    } else if (!toMicroseconds(iface, ticks, &micros)) {
        reportAt(offset, QStringLiteral("time stamp 0x%1 is out of range at the interface's resolution; skipped")
                             .arg(ticks, 16, 16, QLatin1Char('0')));
        return Step::Skipped;
    }
    return deliver(iface.linkType, micros, data, captured, original, offset, record);
}

} // namespace korvale::capture
