// The station database as a taker of live packets: collects the changes of
// every station, object and item in memory and hands them to the database
// in one transaction every FlushInterval (or sooner when a batch grows to
// BatchLimit entries), and at close. The file is opened, checked and
// written on a thread of its own, so the window's thread only counts.
//
// A damaged file is renamed aside (<name>.corrupt-<UTC time>) and a new
// one started; a file that is locked by another program or cannot be used
// is reported once, and the run goes on without it.
#pragma once

#include "packet.h"
#include "stationindex.h"
#include "storedstation.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <vector>

namespace korvale {
class Clock;
}

namespace korvale::stations {

class StationDatabase;

class StationStore : public QObject, public PacketSink
{
    Q_OBJECT

public:
    static constexpr int DefaultDaysKept = 365;
    static constexpr std::chrono::milliseconds DefaultFlushInterval{2000};
    // Entries, not packets: a batch of this many stations writes in well
    // under a second and keeps the memory between writes small.
    static constexpr int DefaultBatchLimit = 5000;

    struct Options
    {
        QString path;                 // the database file
        int daysKept = DefaultDaysKept;
        std::chrono::milliseconds flushInterval = DefaultFlushInterval;
        int batchLimit = DefaultBatchLimit;
        // How long a lock held by another program is waited for, on the
        // writer's thread.
        std::chrono::milliseconds busyTimeout{2000};
    };

    // index: the run's station index, shared with the views; it must
    // outlive the store.
    StationStore(const Clock &clock, StationIndex &index, Options options, QObject *parent = nullptr);
    // A store with an index of its own.
    StationStore(const Clock &clock, Options options, QObject *parent = nullptr);
    // Writes what is left and waits for the writer.
    ~StationStore() override;

    const QString &path() const { return m_options.path; }
    int daysKept() const { return m_options.daysKept; }

    // Starts the writer, which opens the file (and prunes the old days).
    void open();
    // Counts the packets' stations, objects and items; written at the next flush.
    void take(std::span<const Packet> packets) override;
    // The run's engines by index, kept with each station ("VHF").
    void setEngineNames(const QStringList &names) { m_engineNames = names; }

    // Hands every change collected so far to the writer as one batch.
    void flush();
    // Flushes and waits until everything is written; the store takes no
    // more packets. For the end of the run.
    void close();
    // Asks the writer for every stored entry; loaded() follows, after the
    // batches flushed before this call and before those flushed after it.
    void requestAll();

    // False once the file could not be opened or written.
    bool inUse() const { return !m_failed; }
    // The report of the file's problem, empty while all is well.
    const QString &problemText() const { return m_problemText; }
    // Entries collected and not yet flushed.
    int pendingEntries() const { return int(m_pending.size()); }
    // Batches the writer has committed, one transaction each.
    qint64 commits() const { return m_commits; }
    // Waits until the writer has done all it was asked, then delivers what
    // it answered (problem(), loaded()). For tests and the end of the run.
    void waitForWriter();

signals:
    // A problem with the file, once each: the text names the file and the reason.
    void problem(const QString &text);
    // A batch as it goes to the writer: what the "all time" view adds.
    void flushed(const std::vector<korvale::stations::StoredStation> &batch);
    // The answer to requestAll(): every stored entry; empty without a database.
    void loaded(const std::vector<korvale::stations::StoredStation> &stations);

private:
    // A batch entry while it collects: the parts every packet sets are
    // kept raw and made text at the flush.
    struct Pending
    {
        StoredStation record;
        ax25::DecodedAddress via = ax25::BlankAddress;
        std::array<char, 2> symbol{};
        bool viaKnown = false;
        // The last comment or status as sent, made readable at the flush:
        // a station repeats its comment, and it was escaped at every packet.
        QByteArray comment;
        bool commentKnown = false;
        StationId id = 0;
    };

    StationStore(const Clock &clock, std::unique_ptr<StationIndex> ownIndex, StationIndex *index, Options options,
                 QObject *parent);
    Pending &entry(const StationKey &key);
    void count(Pending &pending, const Packet &packet, qint64 unixMsecs);
    void report(const QString &text);
    void post(std::function<void()> work);
    qint64 unixNow() const;
    // On the writer's thread.
    void openFile();
    void writeBatch(const std::vector<StoredStation> &batch, qint32 today);
    void fail(const QString &text);

    const Clock &m_clock;
    std::unique_ptr<StationIndex> m_ownIndex; // when no index was given
    StationIndex &m_index;
    Options m_options;
    QStringList m_engineNames;
    std::vector<Pending> m_pending;
    std::vector<int> m_pendingOf;           // by station id: its place in m_pending + 1, 0 for none
    QTimer m_flushTimer;
    QThread m_thread;
    std::unique_ptr<QObject> m_writer;      // lives on m_thread: the context of the posted work
    std::unique_ptr<StationDatabase> m_database; // made, used and destroyed on m_thread
    qint32 m_prunedDay = 0;                 // writer's thread
    std::atomic<qint64> m_commits = 0;
    std::atomic<bool> m_failed = false;
    QString m_problemText;
    bool m_closed = false;
};

} // namespace korvale::stations
