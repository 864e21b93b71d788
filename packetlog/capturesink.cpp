#include "capturesink.h"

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

QString engineCaptureName(const QString &logFileName, const QString &engineName)
{
    QString capture = capture::CaptureWriter::captureNameFor(logFileName);
    capture.chop(5); // ".pcap"
    return capture + u'.' + fileNamePartOf(engineName) + QStringLiteral(".pcap");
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
    m_logFileName = logFileName;
    m_engines = engineNames.size() < 2 ? QStringList{engineNames.value(0)} : engineNames;
    QStringList paths;
    if (engineNames.size() < 2) {
        paths << capture::CaptureWriter::captureNameFor(logFileName);
    } else {
        QSet<QString> taken;
        for (const QString &name : engineNames) {
            QString path = engineCaptureName(logFileName, name);
            for (int n = 2; taken.contains(path); ++n)
                path = engineCaptureName(logFileName, name + QStringLiteral("-%1").arg(n));
            taken.insert(path);
            paths << path;
        }
    }
    for (const QString &path : paths)
        m_writers.push_back(openWriter(path));
    m_records.resize(m_writers.size());
    return m_error.isEmpty();
}

// The first failure is the one told.
std::unique_ptr<capture::CaptureWriter> CaptureSink::openWriter(const QString &path)
{
    auto writer = std::make_unique<capture::CaptureWriter>();
    if (!writer->open(path) && m_error.isEmpty())
        m_error = writer->errorString();
    return writer;
}

bool CaptureSink::followEngines(const QStringList &engineNames)
{
    if (m_logFileName.isEmpty() || engineNames.isEmpty())
        return true;
    m_error.clear();
    const bool oneStaysOne = m_writers.size() == 1 && engineNames.size() == 1
            && m_writers.front()->fileName() == capture::CaptureWriter::captureNameFor(m_logFileName);
    std::vector<std::unique_ptr<capture::CaptureWriter>> writers(std::size_t(engineNames.size()));
    QSet<QString> taken;
    // The engines that stay keep theirs first, so that a new one can never
    // take a file that is in use.
    for (qsizetype i = 0; i < engineNames.size(); ++i) {
        for (std::size_t old = 0; old < m_writers.size(); ++old) {
            if (m_writers[old] && (oneStaysOne || m_engines[qsizetype(old)] == engineNames[i])) {
                taken.insert(m_writers[old]->fileName());
                writers[std::size_t(i)] = std::move(m_writers[old]);
                break;
            }
        }
    }
    for (qsizetype i = 0; i < engineNames.size(); ++i) {
        if (writers[std::size_t(i)])
            continue;
        QString path = engineCaptureName(m_logFileName, engineNames[i]);
        for (int n = 2; taken.contains(path); ++n)
            path = engineCaptureName(m_logFileName, engineNames[i] + QStringLiteral("-%1").arg(n));
        taken.insert(path);
        writers[std::size_t(i)] = openWriter(path);
    }
    for (const auto &gone : m_writers) {
        if (gone)
            gone->close();
    }
    m_writers = std::move(writers);
    m_engines = engineNames;
    m_records.resize(m_writers.size());
    return m_error.isEmpty();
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
