#include "kiss.h"

#include <array>
#include <cstring>

namespace korvale::kiss {

namespace {

// The reflected form of 0x8005, one table entry per byte value.
constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        quint16 crc = quint16(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> CrcTable = makeCrcTable();

const char *findByte(const char *from, const char *to, char byte)
{
    return static_cast<const char *>(std::memchr(from, byte, std::size_t(to - from)));
}

void appendEscaped(QByteArray &out, QByteArrayView bytes)
{
    for (char c : bytes) {
        if (c == Fend)
            out.append(Fesc).append(Tfend);
        else if (c == Fesc)
            out.append(Fesc).append(Tfesc);
        else
            out.append(c);
    }
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

quint16 smackCrc(QByteArrayView bytes, quint16 crc)
{
    for (char c : bytes)
        crc = quint16((crc >> 8) ^ CrcTable[(crc ^ quint8(c)) & 0xFF]);
    return crc;
}

QByteArray encodeFrame(int port, QByteArrayView data, bool smack, int kind)
{
    const quint8 command = smack ? quint8(SmackBit | ((port & 0x07) << 4) | (kind & 0x0F))
                                 : quint8(((port & 0x0F) << 4) | (kind & 0x0F));
    QByteArray content;
    content.reserve(data.size() + 3);
    content.append(char(command)).append(data);
    if (smack) {
        const quint16 crc = smackCrc(content);
        content.append(char(crc & 0xFF)).append(char(crc >> 8));
    }
    QByteArray out;
    out.reserve(2 * content.size() + 2);
    out.append(Fend);
    appendEscaped(out, content);
    out.append(Fend);
    return out;
}

std::optional<QByteArray> decodeInitText(QStringView text, QString *error)
{
    const auto fail = [error](qsizetype index, const QString &what) -> std::optional<QByteArray> {
        if (error)
            *error = QStringLiteral("%1 at column %2 of the init text").arg(what, QString::number(index + 1));
        return std::nullopt;
    };
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            if (c.unicode() > 0xFF)
                return fail(i, QStringLiteral("Character outside Latin-1"));
            out.append(char(c.unicode()));
            continue;
        }
        if (i + 1 >= text.size())
            return fail(i, QStringLiteral("Backslash without an escape"));
        const QChar e = text[++i];
        if (e == u'r')
            out.append('\r');
        else if (e == u'n')
            out.append('\n');
        else if (e == u't')
            out.append('\t');
        else if (e == u'\\')
            out.append('\\');
        else if (e == u'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.append(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            return fail(i - 1, QStringLiteral("Unknown escape \\%1").arg(e));
        }
    }
    return out;
}

// The command byte, the SMACK CRC checked and removed, then onFrame. A
// frame cut short by a fault keeps its last bytes: they are no CRC.
void Deframer::finish(QByteArrayView content, Flags flags, const FrameHandler &onFrame)
{
    if (content.isEmpty() && !flags)
        return; // FEND FEND: nothing between them
    Frame frame;
    frame.flags = flags;
    if (!content.isEmpty()) {
        frame.command = quint8(content[0]);
        frame.data = content.sliced(1);
    }
    const bool smackBit = (frame.command & SmackBit) != 0 && frame.command != ReturnCommand;
    if (smackBit && !flags) {
        const bool crcChecks = frame.data.size() >= SmackCrcSize && smackCrc(content) == 0;
        // A plain KISS frame of ports 8 to 15 passes a CRC check by chance
        // once in 65536 frames; a SMACK TNC's every frame does.
        m_smack = m_smack || crcChecks;
        if (m_smack) {
            if (!crcChecks)
                frame.flags |= Flag::BadCrc;
            if (frame.data.size() >= SmackCrcSize)
                frame.data.chop(SmackCrcSize);
        }
    }
    frame.smack = smackBit && m_smack;
    onFrame(frame);
}

// Appends the unescaped bytes of [from, to) to out, the frame starting at
// out's frameStart, until a bad escape or MaxFrameSize. escape carries a
// FESC at the end of one piece over to the next.
Deframer::Step Deframer::unescape(const char *from, const char *to, QByteArray &out, qsizetype frameStart,
                                  bool &escape)
{
    const qsizetype room = MaxFrameSize - (out.size() - frameStart);
    const qsizetype before = out.size();
    // Never more than room + 1 bytes out: one past the limit tells an
    // over-long frame from one exactly at it.
    out.resize(before + std::min<qsizetype>(to - from, room + 1));
    char *write = out.data() + before;
    char *const writeEnd = out.data() + out.size();
    Step step = Step::Ok;
    for (; from < to; ++from) {
        char c = *from;
        if (escape) {
            escape = false;
            if (c == Tfend)
                c = Fend;
            else if (c == Tfesc)
                c = Fesc;
            else {
                step = Step::BadEscape;
                break;
            }
        } else if (c == Fesc) {
            escape = true;
            continue;
        }
        if (write == writeEnd) {
            step = Step::Oversized;
            break;
        }
        *write++ = c;
    }
    if (step == Step::Ok && write - (out.data() + frameStart) > MaxFrameSize)
        step = Step::Oversized;
    out.resize(std::min<qsizetype>(write - out.constData(), frameStart + MaxFrameSize));
    return step;
}

void Deframer::feed(QByteArrayView bytes, const FrameHandler &onFrame)
{
    m_completed.resize(0); // capacities are kept for the next frames
    m_arena.resize(0);
    if (m_skipping && !m_partial.isEmpty())
        m_partial.resize(0); // a flagged frame's bytes, viewed until now

    const char *from = bytes.data();
    const char *const end = from + bytes.size();
    if (from == end)
        return;
    if (m_beforeFirstFend) {
        const char *fend = findByte(from, end, Fend);
        m_dropped += quint64((fend ? fend : end) - from);
        if (!fend)
            return;
        m_beforeFirstFend = false;
        from = fend + 1;
    }
    if (m_skipping || m_escape || !m_partial.isEmpty())
        from = continueFrame(from, end, onFrame);

    while (from < end) {
        const char *fend = findByte(from, end, Fend);
        if (!fend) {
            startFrame(from, end, onFrame);
            return;
        }
        takeSegment(from, fend, end, onFrame);
        from = fend + 1;
    }
}

// The rest of the frame begun in an earlier read, or the bytes skipped
// after a fault, up to and including the next FEND. Returns where the next
// frame starts.
const char *Deframer::continueFrame(const char *from, const char *end, const FrameHandler &onFrame)
{
    const char *fend = findByte(from, end, Fend);
    const char *to = fend ? fend : end;
    const char *next = fend ? fend + 1 : end;
    if (m_skipping) {
        m_skipping = !fend;
        return next;
    }
    const Step step = unescape(from, to, m_partial, 0, m_escape);
    if (step == Step::Ok && !fend)
        return end;

    Flags flags;
    if (step == Step::Oversized)
        flags = Flag::Oversized;
    else if (step == Step::BadEscape || m_escape) // a FESC right before the FEND
        flags = Flag::BadEscape;
    m_escape = false;
    m_partial.swap(m_completed);
    m_partial.resize(0);
    // A fault before the FEND: resynchronise there, or after the next read.
    m_skipping = flags && !fend;
    finish(QByteArrayView(m_completed), flags, onFrame);
    return next;
}

// A frame wholly in this read, from after one FEND to before the next.
void Deframer::takeSegment(const char *from, const char *to, const char *readEnd, const FrameHandler &onFrame)
{
    const qsizetype size = to - from;
    if (size == 0)
        return;
    if (size <= MaxFrameSize && !findByte(from, to, Fesc)) {
        finish(QByteArrayView(from, size), {}, onFrame); // the common case: a view into the read
        return;
    }
    if (m_arena.isEmpty()) {
        // Enough for every frame left in the read, so that the views handed
        // out earlier stay where they are.
        m_arena.reserve(readEnd - from);
    }
    const qsizetype start = m_arena.size();
    bool escape = false;
    Step step = unescape(from, to, m_arena, start, escape);
    if (step == Step::Ok && escape)
        step = Step::BadEscape; // FESC FEND
    const Flags flags = step == Step::Oversized ? Flags(Flag::Oversized)
            : step == Step::BadEscape          ? Flags(Flag::BadEscape)
                                               : Flags();
    // The FEND at to is where a faulty frame resynchronises.
    finish(QByteArrayView(m_arena.constData() + start, m_arena.size() - start), flags, onFrame);
}

// The start of a frame that this read does not finish.
void Deframer::startFrame(const char *from, const char *end, const FrameHandler &onFrame)
{
    if (m_partial.capacity() < MaxFrameSize)
        m_partial.reserve(MaxFrameSize + 1);
    const Step step = unescape(from, end, m_partial, 0, m_escape);
    if (step == Step::Ok)
        return;
    // Nothing writes to m_partial again before the next feed(): the view
    // stays valid, and the skip to the next FEND begins.
    m_escape = false;
    m_skipping = true;
    finish(QByteArrayView(m_partial), step == Step::Oversized ? Flags(Flag::Oversized) : Flags(Flag::BadEscape),
           onFrame);
}

void Deframer::reset()
{
    m_partial = QByteArray();
    m_completed = QByteArray();
    m_arena = QByteArray();
    m_escape = false;
    m_skipping = false;
    m_beforeFirstFend = true;
    m_smack = false;
}

} // namespace korvale::kiss
