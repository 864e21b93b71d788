#include "jsonwriter.h"

#include "aprs.h"
#include "aprsfields.h"
#include "ax25.h"
#include "hextext.h"
#include "outputfile.h"
#include "recordwriters.h"

namespace korvale::convert {

namespace {

using capture::CaptureRecord;

// Appends text that holds no control character and is valid UTF-8 (calls,
// names, the notation's escaped information) as a JSON string: only quotes
// and backslashes need escaping.
void appendQuoted(QByteArray &out, QByteArrayView text)
{
    out.append('"');
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out.append(text.sliced(start, i - start));
            out.append('\\');
            start = i;
        }
    }
    out.append(text.sliced(start));
    out.append('"');
}

void appendInteger(QByteArray &out, int value)
{
    char text[12];
    int n = 0;
    do {
        text[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0)
        out.append(text[--n]);
}

bool hasNr(ax25::FrameType type)
{
    using ax25::FrameType;
    return type == FrameType::I || type == FrameType::RR || type == FrameType::RNR || type == FrameType::REJ
        || type == FrameType::SREJ;
}

void appendCall(QByteArray &out, const ax25::DecodedAddress &address)
{
    // Calls show letters and digits, anything else as <0xNN>: nothing to escape.
    out.append('"');
    ax25::appendCallText(out, address);
    out.append('"');
}

void appendPath(QByteArray &out, const ax25::DecodedFrame &frame)
{
    const auto digipeaters = frame.digipeaters();
    qsizetype lastRepeated = -1;
    for (qsizetype i = 0; i < qsizetype(digipeaters.size()); ++i) {
        if (digipeaters[i].chBit)
            lastRepeated = i;
    }
    out.append('[');
    for (qsizetype i = 0; i < qsizetype(digipeaters.size()); ++i) {
        if (i > 0)
            out.append(',');
        out.append('"');
        ax25::appendCallText(out, digipeaters[i]);
        if (i == lastRepeated)
            out.append('*');
        out.append('"');
    }
    out.append(']');
}

void appendFlags(QByteArray &out, ax25::Flags flags)
{
    out.append('[');
    bool first = true;
    for (quint16 bit = 1; bit != 0 && bit <= quint16(ax25::AllFlags.toInt()); bit <<= 1) {
        const auto flag = ax25::Flag(bit);
        if (!flags.testFlag(flag))
            continue;
        if (!first)
            out.append(',');
        first = false;
        appendQuoted(out, QByteArrayView(ax25::flagName(flag).data(), ax25::flagName(flag).size()));
    }
    out.append(']');
}

class JsonWriter final : public RecordWriter
{
public:
    explicit JsonWriter(OutputFile &out)
        : m_out(out)
    {
    }
    void write(const CaptureRecord &record, bool subSecond) override
    {
        appendJsonRecord(m_out.buffer(), record, subSecond);
        m_out.written();
    }
    bool finish() override { return m_out.flush(); }
    QString errorString() const override { return m_out.errorString(); }

private:
    OutputFile &m_out;
};

} // namespace

void appendJsonRecord(QByteArray &out, const CaptureRecord &record, bool subSecond)
{
    const ax25::DecodedFrame frame = ax25::decode(record.frame);
    out.append("{\"time\":\"");
    appendUtcTime(out, record.utcMicroseconds, subSecond);
    out.append("\",\"port\":");
    if (record.port >= 0)
        appendInteger(out, record.port + 1);
    else
        out.append("null");
    if (frame.addressCount > 1) {
        out.append(",\"source\":");
        appendCall(out, frame.source());
    }
    if (frame.addressCount > 0) {
        out.append(",\"destination\":");
        appendCall(out, frame.destination());
    }
    out.append(",\"path\":");
    appendPath(out, frame);

    const bool control = frame.controlSize > 0;
    if (control) {
        out.append(",\"type\":\"");
        out.append(ax25::typeName(frame.type));
        out.append('"');
    }
    if (frame.addressCount > 1) {
        out.append(",\"cr\":\"");
        out.append(ax25::commandResponseName(frame.commandResponse));
        out.append('"');
    }
    if (frame.type == ax25::FrameType::I) {
        out.append(",\"ns\":");
        appendInteger(out, frame.ns);
    }
    if (hasNr(frame.type)) {
        out.append(",\"nr\":");
        appendInteger(out, frame.nr);
    }
    if (control && frame.type != ax25::FrameType::Unknown) {
        out.append(",\"pf\":");
        out.append(frame.pollFinal ? '1' : '0');
    }
    if (frame.pid) {
        static constexpr char digits[] = "0123456789abcdef";
        out.append(",\"pid\":\"0x");
        out.append(digits[*frame.pid >> 4]);
        out.append(digits[*frame.pid & 0x0F]);
        out.append('"');
    }

    // The notation escapes control bytes and bytes that are not UTF-8, so
    // the text only needs its quotes and backslashes escaped.
    thread_local QByteArray info;
    info.resize(0);
    ax25::appendEscapedInfo(info, frame.info);
    out.append(",\"info\":");
    appendQuoted(out, info);

    out.append(",\"flags\":");
    appendFlags(out, frame.flags);
    out.append(",\"hex\":\"");
    appendHexText(out, record.frame);
    out.append('"');

    const aprs::Packet packet = aprs::decode(frame);
    if (packet.type != aprs::Type::None) {
        out.append(",\"aprs\":");
        aprs::appendJson(out, packet);
    }
    out.append("}\n");
}

std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out)
{
    return std::make_unique<JsonWriter>(out);
}

} // namespace korvale::convert
