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

CaptureSink::CaptureSink() = default;

CaptureSink::~CaptureSink() = default;

bool CaptureSink::open(const QString &logFileName, const QStringList &engineNames)
{
    close();
    m_error.clear();
    m_logFileName = logFileName;
    m_engines = engineNames.size() < 2 ? QStringList{engineNames.value(0)} : engineNames;
    m_paths.clear();
    if (engineNames.size() < 2) {
        m_paths << capture::CaptureWriter::captureNameFor(logFileName);
    } else {
        QSet<QString> taken;
        for (const QString &name : engineNames) {
            QString path = engineCaptureName(logFileName, name);
            for (int copy = 2; taken.contains(path); ++copy)
                path = engineCaptureName(logFileName, name, copy);
            taken.insert(path);
            m_paths << path;
        }
    }
    m_writers.resize(std::size_t(m_paths.size()));
    m_records.resize(m_writers.size());
    m_open = true;
    return true;
}

bool CaptureSink::followEngines(const QStringList &engineNames)
{
    if (!m_open || engineNames.isEmpty())
        return true;
    m_error.clear();
    const bool oneStaysOne = m_paths.size() == 1 && engineNames.size() == 1
            && m_paths.front() == capture::CaptureWriter::captureNameFor(m_logFileName);
    const auto count = std::size_t(engineNames.size());
    QStringList paths(engineNames.size());
    std::vector<std::unique_ptr<capture::CaptureWriter>> writers(count);
    std::vector<bool> kept(m_writers.size(), false);
    QSet<QString> taken;
    // The engines that stay keep theirs first, so that a new one can never
    // take a file that is in use.
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t old = 0; old < m_writers.size(); ++old) {
            if (!kept[old] && (oneStaysOne || m_engines[qsizetype(old)] == engineNames[qsizetype(i)])) {
                kept[old] = true;
                taken.insert(m_paths[qsizetype(old)]);
                paths[qsizetype(i)] = m_paths[qsizetype(old)];
                writers[i] = std::move(m_writers[old]);
                break;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!paths[qsizetype(i)].isEmpty())
            continue;
        const QString &name = engineNames[qsizetype(i)];
        QString path = engineCaptureName(m_logFileName, name);
        for (int n = 2; taken.contains(path); ++n)
            path = engineCaptureName(m_logFileName, name + QStringLiteral("-%1").arg(n));
        taken.insert(path);
        paths[qsizetype(i)] = path;
    }
    for (std::size_t old = 0; old < m_writers.size(); ++old) {
        if (!kept[old] && m_writers[old])
            m_writers[old]->close();
    }
    m_writers = std::move(writers);
    m_paths = paths;
    m_engines = engineNames;
    m_records.resize(m_writers.size());
    return true;
}

void CaptureSink::close()
{
    for (const auto &writer : m_writers) {
        if (writer)
            writer->close();
    }
    m_writers.clear();
    m_open = false;
}

// The capture's writer, opened now when this is its first batch; nullptr
// when it could not be (reported the once).
capture::CaptureWriter *CaptureSink::writerFor(std::size_t index)
{
    std::unique_ptr<capture::CaptureWriter> &writer = m_writers[index];
    if (!writer) {
        writer = std::make_unique<capture::CaptureWriter>();
        // A full disk keeps the header out, but the writer stays open and
        // writes it with a later batch that fits.
        if (!writer->open(m_paths[qsizetype(index)])) {
            m_error = writer->errorString();
            if (m_onWriteFailure)
                m_onWriteFailure(m_error);
        }
    }
    return writer->isOpen() ? writer.get() : nullptr;
}

void CaptureSink::take(std::span<const Packet> packets)
{
    if (!m_enabled || !m_open)
        return;
    const std::size_t count = m_writers.size();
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
    bool written = true;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (m_records[i].empty())
            continue;
        any = true;
        capture::CaptureWriter *writer = writerFor(i);
        if (writer && !writer->write(m_records[i])) {
            written = false;
            if (m_onWriteFailure && !(m_reportOnce && m_failing))
                m_onWriteFailure(writer->errorString());
        }
    }
    if (any)
        m_failing = !written;
}

} // namespace korvale
