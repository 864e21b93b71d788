// Reading a Korvale log or a pcap/pcapng capture back as received packets,
// for showing a recorded session. The file is read in short steps on the
// event loop, so a file of millions of records neither freezes the window
// nor needs more memory than one batch of packets: what the receivers keep
// is up to them.
#pragma once

#include "packet.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace korvale {

namespace capture {
class FrameSource;
}

class FileLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype DefaultBatchSize = 5000;
    // Short enough that input and painting stay smooth with the receivers'
    // own work on top.
    static constexpr std::chrono::milliseconds DefaultStepTime{12};

    explicit FileLoader(QObject *parent = nullptr);
    // Ends a load without finished(). Not from a slot of this loader's
    // signals (deleteLater() is): the reader may still be on the stack.
    ~FileLoader() override;

    // Starts loading path, what its content is: a log, pcap or pcapng file.
    // A load still running is cancelled first (finished() with cancelled).
    // Returns false with *error naming the file when it cannot be opened, is
    // none of those or is not a regular file (a FIFO, a device: refused at
    // once rather than waited for); nothing is emitted then and a load already running
    // goes on. On success started() and a first progress() are emitted
    // before this returns, the packets follow from the event loop.
    bool open(const QString &path, QString *error);

    // Stops loading: finished() with cancelled set is emitted at once, or,
    // when called from a slot of this loader's signals, as soon as that
    // slot returns (after the packets already read, which are delivered).
    void cancel();

    bool isLoading() const { return m_source != nullptr && !m_cancelRequested; }
    // The file being loaded or loaded last.
    const QString &fileName() const { return m_fileName; }

    // Most packets per packetsLoaded(); each step also ends its batch.
    void setBatchSize(qsizetype size) { m_batchSize = std::max<qsizetype>(size, 1); }
    qsizetype batchSize() const { return m_batchSize; }
    // Reading time per turn of the event loop, the receivers' slots included.
    void setStepTime(std::chrono::milliseconds time) { m_stepTime = time; }
    std::chrono::milliseconds stepTime() const { return m_stepTime; }

signals:
    // fileName is the path as given to open().
    void started(const QString &fileName);
    // Packets in file order; the vector is reused after the slots return.
    void packetsLoaded(const std::vector<korvale::Packet> &batch);
    // Bytes of the file read so far and its size at opening.
    void progress(qint64 bytesRead, qint64 totalBytes);
    // One problem of the file, naming it and the line or byte offset; the
    // records around it are still loaded.
    void problem(const QString &message);
    // frames: packets delivered; problems: problem() messages emitted.
    void finished(qint64 frames, qint64 problems, bool cancelled);

private:
    void step();
    void deliverBatch();
    void finish(bool cancelled);
    void reportProblem(const QString &message);
    qint64 position() const;

    std::unique_ptr<capture::FrameSource> m_source;
    // A source replaced or closed by a slot while it was reading: freed once
    // its step has returned.
    std::unique_ptr<capture::FrameSource> m_retired;
    capture::FrameSource *m_stepping = nullptr; // the source the running step reads
    QTimer m_stepTimer;
    std::vector<Packet> m_batch;
    QString m_fileName;
    qint64 m_totalBytes = 0;
    qint64 m_frames = 0;
    qint64 m_problems = 0;
    quint64 m_opens = 0;
    quint64 m_generation = 0; // the open() of the current load, so a step notices it was replaced
    bool m_inStep = false;
    bool m_cancelRequested = false;
    qsizetype m_batchSize = DefaultBatchSize;
    std::chrono::milliseconds m_stepTime = DefaultStepTime;
};

} // namespace korvale
