#include "jsonwriter.h"

#include "aprs.h"
#include "aprsfields.h"
#include "aprsnumber.h"
#include "ax25.h"
#include "hextext.h"
#include "fieldtext.h"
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
    appendByte(out, '"');
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\') {
            aprs::appendBytes(out, text.data() + start, i - start);
            appendByte(out, '\\');
            start = i;
        }
    }
    aprs::appendBytes(out, text.data() + start, text.size() - start);
    appendByte(out, '"');
}

// The information as the notation writes it, quoted. The notation escapes
// control bytes and bytes that are not UTF-8, so only quotes and
// backslashes are left; most packets have none, and their text is written
// in place rather than built aside and copied.
void appendInfo(QByteArray &out, QByteArrayView info, QByteArray &scratch)
{
    appendByte(out, '"');
    const qsizetype start = out.size();
    ax25::appendEscapedInfo(out, info);
    const QByteArrayView written(out.constData() + start, out.size() - start);
    if (written.indexOf('"') < 0 && written.indexOf('\\') < 0) {
        appendByte(out, '"');
        return;
    }
    scratch.resize(0);
    scratch.append(written);
    out.resize(start - 1);
    appendQuoted(out, scratch);
}

// After its opening quote. Calls show letters and digits, anything else
// as <0xNN>: nothing to escape.
void appendCall(QByteArray &out, const ax25::DecodedAddress &address)
{
    ax25::appendCallText(out, address);
    appendByte(out, '"');
}

// After the opening bracket.
void appendPath(QByteArray &out, const ax25::DecodedFrame &frame)
{
    const auto digipeaters = frame.digipeaters();
    const qsizetype lastRepeated = frame.lastRepeated();
    for (qsizetype i = 0; i < qsizetype(digipeaters.size()); ++i) {
        if (i > 0)
            aprs::appendLiteral(out, ",\"");
        else
            appendByte(out, '"');
        ax25::appendCallText(out, digipeaters[i]);
        if (i == lastRepeated)
            appendByte(out, '*');
        appendByte(out, '"');
    }
    appendByte(out, ']');
}

// After the opening bracket.
void appendFlags(QByteArray &out, ax25::Flags flags)
{
    bool first = true;
    for (quint16 bit = 1; bit != 0 && bit <= quint16(ax25::AllFlags.toInt()); bit <<= 1) {
        const auto flag = ax25::Flag(bit);
        if (!flags.testFlag(flag))
            continue;
        if (!first)
            appendByte(out, ',');
        first = false;
        appendQuoted(out, QByteArrayView(ax25::flagName(flag).data(), ax25::flagName(flag).size()));
    }
    appendByte(out, ']');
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
        m_records.append(m_out.buffer(), record, subSecond);
        m_out.written();
    }
    bool finish() override { return m_out.flush(); }
    QString errorString() const override { return m_out.errorString(); }
    bool writeFailed() const override { return !m_out.ok(); }

private:
    OutputFile &m_out;
    JsonRecords m_records;
};

} // namespace

void JsonRecords::appendTime(QByteArray &out, qint64 utcMicroseconds, bool subSecond)
{
    if (utcMicroseconds != m_lastMicroseconds || subSecond != m_lastSubSecond || m_lastTime.isEmpty()) {
        m_lastTime.resize(0);
        appendUtcTime(m_lastTime, utcMicroseconds, subSecond);
        m_lastMicroseconds = utcMicroseconds;
        m_lastSubSecond = subSecond;
    }
    aprs::appendBytes(out, m_lastTime.constData(), m_lastTime.size());
}

void appendJsonRecord(QByteArray &out, const CaptureRecord &record, bool subSecond)
{
    JsonRecords().append(out, record, subSecond);
}

void JsonRecords::append(QByteArray &out, const CaptureRecord &record, bool subSecond)
{
    const ax25::DecodedFrame frame = ax25::decode(record.frame);
    aprs::appendLiteral(out, "{\"time\":\"");
    appendTime(out, record.utcMicroseconds, subSecond);
    aprs::appendLiteral(out, "\",\"port\":");
    if (record.port >= 0)
        appendNumber(out, record.port + 1);
    else
        aprs::appendLiteral(out, "null");
    if (!record.engine.isEmpty()) {
        aprs::appendLiteral(out, ",\"engine\":");
        appendQuoted(out, record.engine);
    }
    if (frame.addressCount > 1) {
        aprs::appendLiteral(out, ",\"source\":\"");
        appendCall(out, frame.source());
    }
    if (frame.addressCount > 0) {
        aprs::appendLiteral(out, ",\"destination\":\"");
        appendCall(out, frame.destination());
    }
    aprs::appendLiteral(out, ",\"path\":[");
    appendPath(out, frame);

    const bool control = frame.controlSize > 0;
    if (control) {
        aprs::appendLiteral(out, ",\"type\":\"");
        const QLatin1StringView type = ax25::typeName(frame.type);
        aprs::appendBytes(out, type.data(), type.size());
        appendByte(out, '"');
    }
    if (frame.addressCount > 1) {
        aprs::appendLiteral(out, ",\"cr\":\"");
        const QLatin1StringView cr = ax25::commandResponseName(frame.commandResponse);
        aprs::appendBytes(out, cr.data(), cr.size());
        appendByte(out, '"');
    }
    if (frame.type == ax25::FrameType::I) {
        aprs::appendLiteral(out, ",\"ns\":");
        appendNumber(out, frame.ns);
    }
    if (carriesNr(frame.type)) {
        aprs::appendLiteral(out, ",\"nr\":");
        appendNumber(out, frame.nr);
    }
    if (control && frame.type != ax25::FrameType::Unknown) {
        aprs::appendLiteral(out, ",\"pf\":");
        appendByte(out, frame.pollFinal ? '1' : '0');
    }
    if (frame.pid) {
        static constexpr char digits[] = "0123456789abcdef";
        aprs::appendLiteral(out, ",\"pid\":\"0x");
        appendByte(out, digits[*frame.pid >> 4]);
        appendByte(out, digits[*frame.pid & 0x0F]);
        appendByte(out, '"');
    }

    aprs::appendLiteral(out, ",\"info\":");
    appendInfo(out, frame.info, m_info);
    // Said, so that a script can tell "21°C" sent as Latin-1 from the same
    // text sent as UTF-8; hex has the bytes.
    if (ax25::isLatin1Text(frame.info))
        aprs::appendLiteral(out, ",\"charset\":\"latin1\"");

    aprs::appendLiteral(out, ",\"flags\":[");
    appendFlags(out, frame.flags);
    aprs::appendLiteral(out, ",\"hex\":\"");
    appendHexText(out, record.frame);
    appendByte(out, '"');

    const aprs::Packet packet = aprs::decode(frame);
    if (packet.type != aprs::Type::None) {
        aprs::appendLiteral(out, ",\"aprs\":");
        aprs::appendJson(out, packet);
    }
    aprs::appendLiteral(out, "}\n");
}

std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out)
{
    return std::make_unique<JsonWriter>(out);
}

} // namespace korvale::convert
