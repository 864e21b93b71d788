// The station database as a taker of live packets: collects the changes of
// every station, object and item in memory and hands them to the database
// in one transaction every FlushInterval (or sooner when a batch grows to
// BatchLimit entries), and at close. The file is opened, checked and
// written on a thread of its own, so the window's thread only counts.
//
// A damaged file is renamed aside (<name>.corrupt-<UTC time>) and a new
// one started, and so is a file that was deleted or moved away while in
// use. A file that another program holds locked is waited for: what is
// heard meanwhile stays in memory, merged, and is written once the file is
// free, the lock reported once. A file that cannot be used otherwise (a
// folder, no room, read-only, a later layout) is reported once, and the
// run goes on without it.
#pragma once

#include "packet.h"
#include "stationdatabase.h"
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


// A page of the station database, as the "all time" list reads it.
struct StoredPage
{
    std::vector<StoredStation> stations; // the most recently heard first
    qint64 first = 0;                    // the place of the first among all, from 0
    qint64 total = 0;                    // entries the file holds
    // False when the file could not be read (locked): the page then holds
    // only this run's entries that wait for it.
    bool complete = true;
};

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
        // writer's thread, before the batch is put back: long enough that a
        // backup of a few seconds passes unnoticed.
        std::chrono::milliseconds busyTimeout{10'000};
        // How soon a batch that found the file locked is tried again.
        std::chrono::milliseconds retryInterval{2000};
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
    // Asks the writer for at most count stored entries from the first'th,
    // the most recently heard first; pageLoaded() follows, with the batches
    // flushed before this call and without those flushed after it.
    void requestPage(qint64 first, qint64 count);

    // False once the file could not be opened or written and the run goes
    // on without it; a locked file is still in use.
    bool inUse() const { return !m_failed; }
    // The report of the file's problem, empty while all is well (also once
    // a locked file is free again).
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
    // problemText() changed without a new problem: the file is free again.
    void problemTextChanged();
    // A batch as it goes to the writer: what the "all time" view adds.
    void flushed(const std::vector<korvale::stations::StoredStation> &batch);
    // The answer to requestPage(); an empty page without a database. The
    // receiver may take the stations out of it.
    void pageLoaded(const std::shared_ptr<korvale::stations::StoredPage> &page);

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
    void showProblem(const QString &text);
    void post(std::function<void()> work);
    qint64 unixNow() const;
    // On the writer's thread.
    StationDatabase::Status openFile();
    void keep(const std::vector<StoredStation> &batch);
    void writeWaiting();
    void settle(const StationDatabase::Status &status);
    void retryLater();
    void readPage(StoredPage &page, qint64 count);
    void fail(const QString &text);
    void tell(const QString &text, bool report);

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
    // On the writer's thread: the batches the file has not taken yet (it
    // was locked), merged by kind and name, so a long lock costs memory by
    // the stations heard, not by the packets.
    std::vector<StoredStation> m_unwritten;
    QHash<QString, qsizetype> m_unwrittenIndex;
    qint32 m_today = 0;                     // writer's thread, as of the last batch
    qint32 m_prunedDay = 0;                 // writer's thread
    bool m_retrying = false;                // writer's thread: a retry is due
    bool m_locked = false;                  // writer's thread: the last attempt found the file locked
    bool m_lockReported = false;            // writer's thread
    bool m_stopped = false;                 // writer's thread: closed, nothing is opened again
    std::atomic<qint64> m_commits = 0;
    std::atomic<bool> m_failed = false;
    QString m_problemText;
    bool m_closed = false;
};

} // namespace korvale::stations
