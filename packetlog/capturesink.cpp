#include "capturesink.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace korvale {

QString fileNamePartOf(const QString &engineName)
{
    QString part;
    part.reserve(engineName.size());
    for (const QChar c : engineName) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                       || c == u'-' || c == u'_' || c == u'.';
        part += kept ? c : u'_';
    }
    // No "..", and no leading dot that would hide the file.
    static const QRegularExpression dots(QStringLiteral("\\.{2,}"));
    part.replace(dots, QStringLiteral("_"));
    if (part.startsWith(u'.'))
        part[0] = u'_';
    return part.isEmpty() ? QStringLiteral("engine") : part;
}

QString engineCaptureName(const QString &logFileName, const QString &engineName, int copy)
{
    QString capture = capture::CaptureWriter::captureNameFor(logFileName);
    capture.chop(5); // ".pcap"
    const QString suffix = copy > 1 ? QStringLiteral("-%1").arg(copy) : QString();
    const qsizetype fixed = QFileInfo(capture).fileName().toUtf8().size() + 1 + suffix.size() + 5;
    // The part is ASCII: its characters are its bytes.
    QString part = fileNamePartOf(engineName);
    if (part.size() > MaxFileNameBytes - fixed) {
        part.truncate(std::max<qsizetype>(MaxFileNameBytes - fixed, 1));
        while (part.size() > 1 && part.endsWith(u'.'))
            part.chop(1);
    }
    return capture + u'.' + part + suffix + QStringLiteral(".pcap");
}

CaptureSink::CaptureSink()
{
    m_writers.push_back(std::make_unique<capture::CaptureWriter>());
}

CaptureSink::~CaptureSink() = default;

bool CaptureSink::open(const QString &logFileName, const QStringList &engineNames)
{
    close();
    m_writers.clear();
    m_error.clear();
    QStringList paths;
    if (engineNames.size() < 2) {
        paths << capture::CaptureWriter::captureNameFor(logFileName);
    } else {
        QSet<QString> taken;
        for (const QString &name : engineNames) {
            QString path = engineCaptureName(logFileName, name);
            for (int copy = 2; taken.contains(path); ++copy)
                path = engineCaptureName(logFileName, name, copy);
            taken.insert(path);
            paths << path;
        }
    }
    bool all = true;
    for (const QString &path : paths) {
        auto writer = std::make_unique<capture::CaptureWriter>();
        if (!writer->open(path) && all) {
            all = false;
            m_error = writer->errorString();
        }
        m_writers.push_back(std::move(writer));
    }
    m_records.resize(m_writers.size());
    return all;
}

void CaptureSink::close()
{
    for (const auto &writer : m_writers)
        writer->close();
}

bool CaptureSink::isOpen() const
{
    return std::any_of(m_writers.begin(), m_writers.end(), [](const auto &writer) { return writer->isOpen(); });
}

QStringList CaptureSink::fileNames() const
{
    QStringList names;
    for (const auto &writer : m_writers)
        names << writer->fileName();
    return names;
}

void CaptureSink::take(std::span<const Packet> packets)
{
    if (!m_enabled || !isOpen())
        return;
    const std::size_t count = m_writers.size();
    m_records.resize(count);
    for (auto &records : m_records)
        records.clear();
    for (const Packet &packet : packets) {
        // The engine's own frames are not AX.25: the log keeps them.
        if (!packet.isRadioFrame())
            continue;
        // A packet of an engine beyond the captures (none live) goes with
        // the first rather than nowhere.
        const std::size_t at = count > 1 && packet.engine >= 0 && std::size_t(packet.engine) < count
                ? std::size_t(packet.engine)
                : 0;
        m_records[at].push_back({toUnixMicroseconds(packet.utc), packet.port, packet.payload()});
    }
    for (std::size_t i = 0; i < count; ++i) {
        capture::CaptureWriter &writer = *m_writers[i];
        if (m_records[i].empty() || !writer.isOpen())
            continue;
        if (!writer.write(m_records[i]) && m_onWriteFailure)
            m_onWriteFailure(writer.errorString());
    }
}

} // namespace korvale
