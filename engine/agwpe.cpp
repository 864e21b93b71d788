#include "agwpe.h"

#include <algorithm>

namespace korvale::agwpe {

namespace {

void putCall(QByteArray &out, std::size_t offset, const QByteArray &call)
{
    const auto n = std::min(call.size(), qsizetype(CallSize));
    std::copy_n(call.constData(), n, out.data() + offset);
}

QByteArray takeCall(QByteArrayView bytes, std::size_t offset)
{
    const QByteArrayView field = bytes.sliced(qsizetype(offset), qsizetype(CallSize));
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.first(end)).toByteArray();
}

} // namespace

QByteArray encodeHeader(const Header &header)
{
    QByteArray out(HeaderSize, '\0');
    out[PortOffset] = char(header.port);
    out[DataKindOffset] = header.kind;
    out[PidOffset] = char(header.pid);
    putCall(out, CallFromOffset, header.callFrom);
    putCall(out, CallToOffset, header.callTo);
    setDataLength(out.data(), header.dataLength);
    return out;
}

std::optional<Header> decodeHeader(QByteArrayView bytes)
{
    if (bytes.size() < qsizetype(HeaderSize))
        return std::nullopt;
    Header header;
    header.port = quint8(bytes[PortOffset]);
    header.kind = bytes[DataKindOffset];
    header.pid = quint8(bytes[PidOffset]);
    header.callFrom = takeCall(bytes, CallFromOffset);
    header.callTo = takeCall(bytes, CallToOffset);
    header.dataLength = dataLength(bytes.data());
    return header;
}

QByteArray encodeFrame(Header header, QByteArrayView data)
{
    header.dataLength = quint32(data.size());
    QByteArray out = encodeHeader(header);
    out.append(data);
    return out;
}

QByteArray registrationFrame()
{
    return requestFrame('k');
}

QByteArray requestFrame(char kind)
{
    Header header;
    header.kind = kind;
    return encodeHeader(header);
}

namespace {

// Size of the frame that starts at data, or 0 while its header is incomplete.
qsizetype frameSize(const char *data, qsizetype available)
{
    if (available < qsizetype(HeaderSize))
        return 0;
    return qsizetype(HeaderSize) + qsizetype(dataLength(data));
}

} // namespace

FrameAssembler::Result FrameAssembler::feed(QByteArrayView bytes, const FrameHandler &onFrame)
{
    if (m_failed)
        return Result::Oversized;
    m_completed.resize(0); // keeps its capacity for the next split frame

    const char *data = bytes.data();
    qsizetype left = bytes.size();

    // First complete the frame left over from earlier reads, taking only as
    // many bytes as it needs.
    while (!m_pending.isEmpty() && left > 0) {
        const qsizetype want = m_pending.size() < qsizetype(HeaderSize)
                ? qsizetype(HeaderSize) - m_pending.size()
                : frameSize(m_pending.constData(), m_pending.size()) - m_pending.size();
        const qsizetype take = std::min(want, left);
        m_pending.append(data, take);
        data += take;
        left -= take;
        if (m_pending.size() < qsizetype(HeaderSize))
            return Result::Ok;
        if (m_pending.size() == qsizetype(HeaderSize)) {
            const quint32 length = dataLength(m_pending.constData());
            if (length > MaxDataLength) {
                m_failed = true;
                m_oversizedLength = length;
                m_pending.clear();
                return Result::Oversized;
            }
        }
        if (m_pending.size() == frameSize(m_pending.constData(), m_pending.size())) {
            m_pending.swap(m_completed);
            m_pending.resize(0);
            onFrame(QByteArrayView(m_completed));
        }
    }

    // Whole frames straight from the read, without copying.
    while (left >= qsizetype(HeaderSize)) {
        const quint32 length = dataLength(data);
        if (length > MaxDataLength) {
            m_failed = true;
            m_oversizedLength = length;
            return Result::Oversized;
        }
        const qsizetype size = qsizetype(HeaderSize) + qsizetype(length);
        if (size > left)
            break;
        onFrame(QByteArrayView(data, size));
        data += size;
        left -= size;
    }

    if (left > 0) {
        m_pending.reserve(left >= qsizetype(HeaderSize) ? frameSize(data, left) : qsizetype(HeaderSize));
        m_pending.append(data, left);
    }
    return Result::Ok;
}

void FrameAssembler::reset()
{
    m_pending = QByteArray();
    m_completed = QByteArray();
    m_failed = false;
    m_oversizedLength = 0;
}

} // namespace korvale::agwpe
