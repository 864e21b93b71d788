#include "capturereader.h"

#include <QFile>

#include <pcap/pcap.h>

namespace korvale::capture {

CaptureReader::CaptureReader(Report report)
    : FrameSource(std::move(report))
{
}

CaptureReader::~CaptureReader()
{
    if (m_pcap)
        pcap_close(m_pcap);
}

bool CaptureReader::open(const QString &path)
{
    m_name = path;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t *handle = pcap_open_offline_with_tstamp_precision(QFile::encodeName(path).constData(),
                                                             PCAP_TSTAMP_PRECISION_MICRO, errbuf);
    return start(handle, errbuf);
}

bool CaptureReader::openStream(FILE *stream, const QString &name)
{
    m_name = name;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t *handle = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_MICRO, errbuf);
    if (!handle)
        fclose(stream);
    return start(handle, errbuf);
}

bool CaptureReader::start(pcap *handle, const char *errbuf)
{
    if (!handle) {
        m_error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(errbuf));
        return false;
    }
    m_linkType = pcap_datalink(handle);
    if (m_linkType != LinkTypeAx25Kiss && m_linkType != LinkTypeAx25) {
        pcap_close(handle);
        m_error = QStringLiteral("%1: link type %2 is not AX.25 (%3 with a KISS byte, or %4); nothing read")
                      .arg(m_name)
                      .arg(m_linkType)
                      .arg(LinkTypeAx25Kiss)
                      .arg(LinkTypeAx25);
        return false;
    }
    m_pcap = handle;
    return true;
}

qint64 CaptureReader::position() const
{
    return m_pcap ? qint64(ftell(pcap_file(m_pcap))) : m_position;
}

void CaptureReader::reportAt(qint64 offset, const QString &what)
{
    report(QStringLiteral("%1: byte %2: %3").arg(m_name).arg(offset).arg(what));
}

bool CaptureReader::next(CaptureRecord &record)
{
    clearPause();
    if (!m_pcap)
        return false;
    for (;;) {
        if (pauseNow())
            return false;
        const qint64 offset = ftell(pcap_file(m_pcap));
        pcap_pkthdr *header = nullptr;
        const u_char *data = nullptr;
        const int result = pcap_next_ex(m_pcap, &header, &data);
        if (result == PCAP_ERROR_BREAK)
            return false; // the end
        if (result != 1) {
            // libpcap cannot go past a damaged record: the rest is lost.
            reportAt(offset, QStringLiteral("%1; the rest of the file is not read")
                                 .arg(QString::fromLocal8Bit(pcap_geterr(m_pcap))));
            m_position = position();
            pcap_close(m_pcap);
            m_pcap = nullptr;
            return false;
        }
        if (header->caplen < header->len) {
            reportAt(offset, QStringLiteral("record of %1 bytes holds only its first %2 (snapshot length); "
                                            "read as it is")
                                 .arg(header->len)
                                 .arg(header->caplen));
        }
        qsizetype size = qsizetype(header->caplen);
        int port = -1;
        if (m_linkType == LinkTypeAx25Kiss) {
            if (size == 0) {
                reportAt(offset, QStringLiteral("empty record without a KISS byte; skipped"));
                continue;
            }
            const int command = data[0] & 0x0F;
            port = data[0] >> 4;
            if (command != 0) {
                reportAt(offset, QStringLiteral("KISS command %1 for port %2 is not a data frame; skipped")
                                     .arg(command)
                                     .arg(port + 1));
                continue;
            }
            ++data;
            --size;
        }
        record.utcMicroseconds = qint64(header->ts.tv_sec) * MicrosecondsPerSecond + header->ts.tv_usec;
        record.port = port;
        record.frame = QByteArrayView(reinterpret_cast<const char *>(data), size);
        return true;
    }
}

} // namespace korvale::capture
