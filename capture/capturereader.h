// pcap and pcapng files read here, in large blocks with no system call per
// record: link type 202 (a KISS byte, port in its upper four bits, then the
// AX.25 frame) or 3 (the AX.25 frame alone, port unknown). A pcapng file is
// read whole as tshark reads it: every AX.25 interface of every section,
// whatever the other interfaces' link types and each section's byte order.
// Problems are reported with the file's name and the byte offset of the
// record or block.
#pragma once

#include "framesource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

#include <cstdio>

namespace korvale::capture {

class CaptureReader final : public FrameSource
{
public:
    explicit CaptureReader(Report report);
    ~CaptureReader() override;

    // False with errorString() naming the file when it is neither a pcap nor
    // a pcapng file, or holds no AX.25 link type (a pcap file's, or one of
    // the interfaces described before the first packet of a pcapng file).
    bool open(const QString &path);
    // The same from a stream, which is closed with the reader (or at once
    // when opening fails). name is used in messages. head: bytes already
    // taken from the stream (e.g. to tell its kind), read before the rest.
    bool openStream(FILE *stream, const QString &name, QByteArrayView head = {});
    const QString &errorString() const { return m_error; }

    // The pcap file's link type, or that of the first AX.25 interface of a
    // pcapng file.
    int linkType() const { return m_linkType; }

    bool next(CaptureRecord &record) override;
    bool hasSubSecondTimes() const override { return true; }
    qint64 position() const override { return m_offset + m_begin; }

    // Largest record read: libpcap's and Wireshark's limit. A longer length
    // is taken for damage.
    static constexpr quint32 MaxRecordSize = 262144;
    // Largest pcapng block read, for the same reason.
    static constexpr quint32 MaxBlockSize = 16 * 1024 * 1024;

private:
    struct Interface
    {
        int linkType = 0;         // -1 when its description is damaged
        quint32 snapLength = 0;
        // Ticks to microseconds: times multiply, then divide by divisor (0:
        // every time is below a microsecond) or shift right by shift.
        quint64 multiply = 1;
        quint64 divisor = 1;
        int shift = 0;
        qint64 offsetSeconds = 0; // if_tsoffset
        bool reported = false;    // its link type was reported as not AX.25
    };

    // What one step of next() came to.
    enum class Step { Record, Skipped, End };

    bool start();
    bool startPcap();
    bool startPcapNg();
    bool fail(const QString &why);
    void reportAt(qint64 offset, const QString &what);
    // Ends the reading at a damaged record or block: the rest is not read.
    bool damaged(qint64 offset, const QString &what);
    void finish();

    // Makes count bytes from m_begin available; fewer at the end.
    qsizetype fill(qsizetype count);
    const uchar *at() const { return reinterpret_cast<const uchar *>(m_buffer.constData()) + m_begin; }
    quint16 u16(const uchar *p) const;
    quint32 u32(const uchar *p) const;
    quint64 u64(const uchar *p) const;

    Step nextPcap(CaptureRecord &record);
    Step nextPcapNg(CaptureRecord &record);
    // Makes the pcapng block at m_begin whole in the buffer and returns its
    // length: 0 at the end, -1 with *problem set when it is damaged.
    qint64 pcapNgBlock(QString *problem);
    // Starts a section; false with *problem set when it cannot be read.
    bool sectionHeader(const uchar *block, quint32 length, QString *problem);
    void interfaceDescription(const uchar *block, quint32 length, qint64 offset);
    Step packet(quint32 index, quint64 ticks, bool hasTime, const uchar *data, quint32 captured, quint32 original,
                qint64 offset, CaptureRecord &record);
    // The record of a packet of that link type: a KISS data frame or a
    // bare AX.25 frame.
    Step deliver(int linkType, qint64 micros, const uchar *data, quint32 captured, quint32 original, qint64 offset,
                 CaptureRecord &record);
    // False when the time does not fit in microseconds since 1970.
    bool toMicroseconds(const Interface &iface, quint64 ticks, qint64 *micros) const;

    QString m_name;
    QString m_error;
    FILE *m_stream = nullptr;
    bool m_atEnd = false;    // the stream is read to its end
    bool m_finished = false; // no more records: the end, or damage
    QString m_readError;     // why the stream failed, when it did
    bool m_filledLast = false; // the last read filled all the room it had

    // Bytes read from the stream and not yet used: m_buffer[m_begin, m_end)
    // is the input from m_offset + m_begin on.
    QByteArray m_buffer;
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    qint64 m_offset = 0;

    bool m_pcapNg = false;
    bool m_bigEndian = false;
    bool m_nanoseconds = false;
    int m_linkType = 0;
    int m_section = 0;
    std::vector<Interface> m_interfaces;
    bool m_untimedReported = false;
};

} // namespace korvale::capture
