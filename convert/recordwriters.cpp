#include "recordwriters.h"

#include "calendar.h"

#include "ax25.h"
#include "capturewriter.h"
#include "csv.h"
#include "hextext.h"
#include "jsonwriter.h"
#include "fieldtext.h"
#include "outputfile.h"

#include <cstring>

namespace korvale::convert {

namespace {

using capture::CaptureRecord;
using capture::MicrosecondsPerSecond;

// One batch of the capture writer: its bookkeeping stays small and the
// file still gets large writes.
constexpr int pcapBatch = 4096;

void putDigits(char *p, qint64 value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
}

class BufferedWriter : public RecordWriter
{
public:
    explicit BufferedWriter(OutputFile &out)
        : m_out(out)
    {
    }
    bool finish() override { return m_out.flush(); }
    QString errorString() const override { return m_out.errorString(); }
    bool writeFailed() const override { return !m_out.ok(); }

protected:
    OutputFile &m_out;
};

class TextWriter final : public BufferedWriter
{
public:
    using BufferedWriter::BufferedWriter;
    void write(const CaptureRecord &record, bool subSecond) override
    {
        appendTextLine(m_out.buffer(), record, subSecond);
        m_out.written();
    }
};

class CsvWriter final : public BufferedWriter
{
public:
    CsvWriter(OutputFile &out, bool engineColumn)
        : BufferedWriter(out)
        , m_engineColumn(engineColumn)
    {
        appendCsvHeader(m_out.buffer(), m_engineColumn);
    }
    void write(const CaptureRecord &record, bool subSecond) override
    {
        appendCsvRow(m_out.buffer(), record, subSecond, m_engineColumn);
        m_out.written();
    }

private:
    const bool m_engineColumn;
};

class PcapWriter final : public RecordWriter
{
public:
    bool start(OutputFile &out, const std::function<void(const QString &)> &report)
    {
        m_writer.setReport(report);
        return m_writer.openDescriptor(out.descriptor(), out.name());
    }
    void write(const CaptureRecord &record, bool) override
    {
        m_writer.add(record);
        if (++m_queued == pcapBatch)
            flush();
    }
    // Records pcap cannot hold whole were reported one by one; they also
    // make the conversion fail, as bad input does.
    bool finish() override
    {
        flush();
        if (m_ok && m_writer.problemCount() > 0) {
            m_error = QStringLiteral("%1: %2 records could not be written whole (times outside 1970 to 2106, or "
                                     "frames over 65,535 bytes)")
                          .arg(m_writer.fileName(), QString::number(m_writer.problemCount()));
            return false;
        }
        return m_ok;
    }
    QString errorString() const override { return m_error.isEmpty() ? m_writer.errorString() : m_error; }
    bool writeFailed() const override { return !m_ok; }

private:
    void flush()
    {
        // The first failure is the one reported; later batches still try.
        m_ok = m_writer.flush() && m_ok;
        m_queued = 0;
    }

    capture::CaptureWriter m_writer;
    int m_queued = 0;
    bool m_ok = true;
    QString m_error;
};

} // namespace

std::optional<Format> formatFromName(QStringView name)
{
    if (name == u"text")
        return Format::Text;
    if (name == u"pcap")
        return Format::Pcap;
    if (name == u"csv")
        return Format::Csv;
    if (name == u"json")
        return Format::Json;
    return std::nullopt;
}

std::unique_ptr<RecordWriter> makeWriter(Format format, OutputFile &out, QString *error,
                                         const std::function<void(const QString &)> &report, bool engineColumn)
{
    switch (format) {
    case Format::Text:
        return std::make_unique<TextWriter>(out);
    case Format::Csv:
        return std::make_unique<CsvWriter>(out, engineColumn);
    case Format::Json:
        return makeJsonWriter(out);
    case Format::Pcap: {
        auto writer = std::make_unique<PcapWriter>();
        if (writer->start(out, report))
            return writer;
        if (error)
            *error = writer->errorString();
        return nullptr;
    }
    }
    return nullptr;
}

void appendUtcTime(QByteArray &out, qint64 utcMicroseconds, bool subSecond)
{
    qint64 seconds = utcMicroseconds / MicrosecondsPerSecond;
    qint64 micros = utcMicroseconds % MicrosecondsPerSecond;
    if (micros < 0) {
        micros += MicrosecondsPerSecond;
        --seconds;
    }
    qint64 days = seconds / 86400;
    qint64 inDay = seconds % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    const calendar::Date date = calendar::civilFromDays(days);
    // A year outside 0..9999, which only a damaged or made-up capture asks
    // for, is written in full with its sign (ISO 8601's expanded form)
    // rather than cut to four digits.
    const bool expanded = date.year < 0 || date.year > 9999;
    if (expanded) {
        out.append(date.year < 0 ? '-' : '+');
        const qint64 year = date.year < 0 ? -qint64(date.year) : date.year;
        if (year < 1000)
            out.append(QByteArray::number(year).rightJustified(4, '0'));
        else
            out.append(QByteArray::number(year));
    }
    char text[28] = "0000-00-00T00:00:00.000000Z";
    putDigits(text, expanded ? 0 : date.year, 4);
    putDigits(text + 5, date.month, 2);
    putDigits(text + 8, date.day, 2);
    putDigits(text + 11, inDay / 3600, 2);
    putDigits(text + 14, inDay / 60 % 60, 2);
    putDigits(text + 17, inDay % 60, 2);
    const int from = expanded ? 4 : 0; // the year is out already
    if (subSecond && micros != 0) {
        putDigits(text + 20, micros, 6);
        out.append(text + from, 27 - from);
    } else {
        text[19] = 'Z';
        out.append(text + from, 20 - from);
    }
}

void appendTextLine(QByteArray &out, const CaptureRecord &record, bool subSecond)
{
    appendUtcTime(out, record.utcMicroseconds, subSecond);
    out.append(' ');
    if (!record.engine.isEmpty())
        out.append(record.engine).append(':');
    if (record.port >= 0)
        appendNumber(out, record.port + 1);
    else
        out.append('-');
    out.append(' ');
    ax25::appendNotation(out, ax25::decode(record.frame));
    out.append('\n');
}

void appendCsvHeader(QByteArray &out, bool engineColumn)
{
    out.append("time_utc,port,source,destination,path,type,cr,ns,nr,pf,pid,length,info,flags,hex");
    out.append(engineColumn ? ",engine\r\n" : "\r\n");
}

void appendCsvRow(QByteArray &out, const CaptureRecord &record, bool subSecond, bool engineColumn)
{
    const ax25::DecodedFrame frame = ax25::decode(record.frame);
    appendUtcTime(out, record.utcMicroseconds, subSecond);
    out.append(',');
    if (record.port >= 0)
        appendNumber(out, record.port + 1);
    out.append(',');
    if (frame.addressCount > 1)
        ax25::appendCallText(out, frame.source());
    out.append(',');
    if (frame.addressCount > 0)
        ax25::appendCallText(out, frame.destination());
    out.append(',');

    // Cells that may hold a comma, a quote or text from the air are built
    // apart and written by appendCsvCell(), which quotes them and makes a
    // formula harmless. Calls need neither: every character of a call other
    // than a letter or digit shows as <0xNN>. The hex column is the frame
    // exact.
    QByteArray cell;
    const auto digipeaters = frame.digipeaters();
    const qsizetype lastRepeated = frame.lastRepeated();
    for (qsizetype i = 0; i < qsizetype(digipeaters.size()); ++i) {
        if (i > 0)
            cell.append(',');
        ax25::appendCallText(cell, digipeaters[i]);
        if (i == lastRepeated)
            cell.append('*');
    }
    appendCsvCell(out, cell);
    out.append(',');

    const bool control = frame.controlSize > 0;
    if (control)
        out.append(ax25::typeName(frame.type));
    out.append(',');
    if (frame.addressCount > 1)
        out.append(ax25::commandResponseName(frame.commandResponse));
    out.append(',');
    if (frame.type == ax25::FrameType::I)
        appendNumber(out, frame.ns);
    out.append(',');
    if (carriesNr(frame.type))
        appendNumber(out, frame.nr);
    out.append(',');
    if (control && frame.type != ax25::FrameType::Unknown)
        out.append(frame.pollFinal ? '1' : '0');
    out.append(',');
    if (frame.pid) {
        static constexpr char digits[] = "0123456789abcdef";
        out.append("0x");
        out.append(digits[*frame.pid >> 4]);
        out.append(digits[*frame.pid & 0x0F]);
    }
    out.append(',');
    appendNumber(out, int(record.frame.size()));
    out.append(',');
    cell.resize(0);
    ax25::appendEscapedInfo(cell, frame.info);
    appendCsvCell(out, cell);
    out.append(',');
    cell.resize(0);
    ax25::appendFlagNames(cell, frame.flags);
    appendCsvCell(out, cell);
    out.append(',');
    appendHexText(out, record.frame);
    if (engineColumn) {
        out.append(',');
        appendCsvCell(out, record.engine);
    }
    out.append("\r\n");
}

} // namespace korvale::convert
