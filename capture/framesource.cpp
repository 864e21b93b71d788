#include "framesource.h"

#include "capturereader.h"
#include "logreader.h"

#include <QFile>

#include <cstring>

namespace korvale::capture {

namespace {

constexpr qint64 headSize = 64 * 1024;

quint32 first32(QByteArrayView head)
{
    quint32 value = 0;
    std::memcpy(&value, head.data(), sizeof value);
    return value;
}

quint32 swapped(quint32 v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

} // namespace

InputKind detectInputKind(QByteArrayView head)
{
    if (head.size() >= 4) {
        const quint32 magic = first32(head);
        for (quint32 pcapMagic : {0xa1b2c3d4u, 0xa1b23c4du}) {
            if (magic == pcapMagic || magic == swapped(pcapMagic))
                return InputKind::Pcap;
        }
        // The section header block's type reads the same in both byte orders.
        if (magic == 0x0A0D0D0Au)
            return InputKind::PcapNg;
    }
    qsizetype start = 0;
    while (start < head.size()) {
        qsizetype end = head.indexOf('\n', start);
        const bool whole = end >= 0;
        if (!whole)
            end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty()) {
            qint64 seconds = 0;
            return LogReader::parseStamp(line, &seconds) ? InputKind::KorvaleLog : InputKind::Unknown;
        }
        start = end + 1;
    }
    // Nothing but line ends: a log without records.
    return InputKind::KorvaleLog;
}

InputKind detectFileKind(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return InputKind::Unknown;
    }
    const QByteArray head = file.read(headSize);
    return detectInputKind(head);
}

std::unique_ptr<FrameSource> openFrameSource(const QString &path, FrameSource::Report report, QString *error)
{
    QString why;
    switch (detectFileKind(path, &why)) {
    case InputKind::KorvaleLog: {
        auto log = std::make_unique<LogReader>(std::move(report));
        if (log->open(path))
            return log;
        why = log->errorString();
        break;
    }
    case InputKind::Pcap:
    case InputKind::PcapNg: {
        auto capture = std::make_unique<CaptureReader>(std::move(report));
        if (capture->open(path))
            return capture;
        why = capture->errorString();
        break;
    }
    case InputKind::Unknown:
        if (why.isEmpty())
            why = QStringLiteral("%1: neither a Korvale log nor a pcap or pcapng file").arg(path);
        break;
    }
    if (error)
        *error = why;
    return nullptr;
}

} // namespace korvale::capture
