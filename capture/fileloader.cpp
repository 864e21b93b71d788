#include "fileloader.h"

#include "framesource.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace korvale {

FileLoader::FileLoader(QObject *parent)
    : QObject(parent)
{
    // A zero timer runs a step once the window has handled what came in
    // meanwhile: input, painting, the engine's frames.
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &FileLoader::step);
}

FileLoader::~FileLoader() = default;

bool FileLoader::open(const QString &path, QString *error)
{
    // The reader's messages belong to this load only: one replaced while it
    // was reading may still report before it returns.
    const quint64 generation = ++m_opens;
    QString why;
    auto source = capture::openFrameSource(
        path,
        [this, generation](const QString &message) {
            if (generation == m_generation)
                reportProblem(message);
        },
        &why,
        // A FIFO or a device could hold the window until someone writes to
        // it: only files are opened here.
        capture::OtherInputs::Refuse);
    if (!source) {
        if (error)
            *error = why;
        return false;
    }
    // A long run of bad records is then read across steps too.
    source->setPauseOnProblem(true);
    // A slot of finished() may open yet another file: that one ends too.
    while (m_source)
        finish(true);

    m_generation = generation;
    m_source = std::move(source);
    m_fileName = path;
    m_totalBytes = QFileInfo(path).size();
    m_frames = 0;
    m_problems = 0;
    m_cancelRequested = false;
    m_batch.clear();
    m_batch.reserve(size_t(m_batchSize));
    emit started(path);
    emit progress(0, m_totalBytes);
    if (generation == m_generation && m_source)
        m_stepTimer.start();
    return true;
}

void FileLoader::cancel()
{
    if (!isLoading())
        return;
    // Inside a step the reader is still on the stack: the step ends itself.
    if (m_inStep)
        m_cancelRequested = true;
    else
        finish(true);
}

void FileLoader::step()
{
    if (!m_source || m_inStep)
        return;
    m_inStep = true;
    m_stepping = m_source.get();
    const quint64 generation = m_generation;
    QElapsedTimer clock;
    clock.start();

    bool atEnd = false;
    capture::CaptureRecord record;
    while (generation == m_generation && !m_cancelRequested) {
        const bool haveRecord = m_source->next(record);
        // A slot of problem() may have opened another file meanwhile.
        if (generation != m_generation)
            break;
        if (!haveRecord && !m_source->paused()) {
            atEnd = true;
            break;
        }
        if (haveRecord)
            m_batch.emplace_back(fromUnixMicroseconds(record.utcMicroseconds), record.port, record.frame.toByteArray());
        if (qsizetype(m_batch.size()) >= m_batchSize)
            deliverBatch();
        if (std::chrono::nanoseconds(clock.nsecsElapsed()) >= m_stepTime)
            break;
    }
    if (generation == m_generation && !atEnd && !m_cancelRequested) {
        deliverBatch();
        if (generation == m_generation && !m_cancelRequested)
            emit progress(position(), m_totalBytes);
    }

    m_inStep = false;
    m_stepping = nullptr;
    m_retired.reset();
    if (generation != m_generation || !m_source)
        return;
    if (atEnd || m_cancelRequested)
        finish(m_cancelRequested);
    else
        m_stepTimer.start();
}

void FileLoader::deliverBatch()
{
    if (m_batch.empty())
        return;
    m_frames += qint64(m_batch.size());
    // Taken out first: a slot that opens another file ends this load, which
    // must not hand the same packets out again.
    std::vector<Packet> batch;
    batch.swap(m_batch);
    emit packetsLoaded(batch);
    batch.clear();
    if (m_batch.empty())
        m_batch.swap(batch); // keeps its room for the next batch
}

void FileLoader::finish(bool cancelled)
{
    m_stepTimer.stop();
    const qint64 bytes = position();
    std::unique_ptr<capture::FrameSource> source = std::move(m_source);
    if (source.get() == m_stepping)
        m_retired = std::move(source);
    source.reset();
    m_cancelRequested = false;

    // Counted before the slots run: one of them may start the next load.
    const qint64 frames = m_frames + qint64(m_batch.size());
    const qint64 problems = m_problems;
    const qint64 total = m_totalBytes;
    deliverBatch();
    emit progress(bytes, total);
    emit finished(frames, problems, cancelled);
}

void FileLoader::reportProblem(const QString &message)
{
    ++m_problems;
    emit problem(message);
}

qint64 FileLoader::position() const
{
    const qint64 at = m_source ? m_source->position() : -1;
    return std::max<qint64>(at, 0);
}

} // namespace korvale
