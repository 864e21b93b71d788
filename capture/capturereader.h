// pcap and pcapng files read through libpcap, a record at a time: link type
// 202 (a KISS byte, port in its upper four bits, then the AX.25 frame) or 3
// (the AX.25 frame alone, port unknown). Problems are reported with the
// file's name and the byte offset of the record.
#pragma once

#include "framesource.h"

#include <cstdio>

struct pcap;

namespace korvale::capture {

class CaptureReader final : public FrameSource
{
public:
    explicit CaptureReader(Report report);
    ~CaptureReader() override;

    // False with errorString() naming the file when it is no capture libpcap
    // reads or its link type is not one of AX.25's.
    bool open(const QString &path);
    // The same from a stream, which is closed with the reader (or at once
    // when opening fails). name is used in messages.
    bool openStream(FILE *stream, const QString &name);
    const QString &errorString() const { return m_error; }

    int linkType() const { return m_linkType; }

    bool next(CaptureRecord &record) override;
    bool hasSubSecondTimes() const override { return true; }
    qint64 position() const override;

private:
    bool start(pcap *handle, const char *errbuf);
    void reportAt(qint64 offset, const QString &what);

    QString m_name;
    QString m_error;
    pcap *m_pcap = nullptr;
    int m_linkType = 0;
    qint64 m_position = -1; // kept when the file is closed early
};

} // namespace korvale::capture
