// The run's engine links, any number of any kind: one link per engine of
// the list, each with its own retry schedule, each handing its reads to the
// frame intake with its index in the list. One engine's failure (refused,
// timed out, device gone, bad frames) touches only its own entry. The
// engines come as plain descriptions (enginedescription.h): what the
// operator typed has been checked and turned into numbers before.
#pragma once

#include "enginedescription.h"
#include "enginelink.h"
#include "kisslink.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

namespace korvale {

class FrameIntake;

class EngineLinks : public QObject
{
    Q_OBJECT

public:
    using Status = EngineLink::Status;

    explicit EngineLinks(FrameIntake &intake, QObject *parent = nullptr);
    ~EngineLinks() override;

    // How often a link that is not connected is tried again (5 s; tests
    // shorten it). Applies to links made after the call.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }

    // The run's own AGWPE link for engine 1: when the first engine is an
    // AGWPE engine this link serves it, and its owner connects it on its
    // own timer as it always has; every other engine gets a link made and
    // retried here. Call before setEngines().
    void setFirstAgwpeLink(EngineLink &link);

    // The run's engines. An engine that is the same as before at the same
    // place keeps its link and connection; each other one is closed and a
    // new link started at once. A disabled engine gets no link. A replaced
    // engine whose state differs from its predecessor's tells it, then
    // listChanged() follows. An engine with a problem opens nothing and
    // reports the problem as its error.
    void setEngines(const QList<EngineDescription> &engines);
    // Closes every link and stops all retrying (the program is ending).
    void stopAll();

    qsizetype count() const { return qsizetype(m_entries.size()); }
    const EngineDescription &engine(int index) const;
    Status status(int index) const;
    // The last failure of the engine; empty once it connected.
    const QString &lastError(int index) const;
    // The engine's link of its kind, or nullptr.
    EngineLink *agwpeLink(int index) const;
    KissLink *kissLink(int index) const;

    // For the engine's tooltip, below its name: "Off" for a disabled one,
    // what the engine said of itself (AGWPE: version and ports) or what the
    // KISS stream held besides traffic, then the last error.
    QString describe(int index) const;

signals:
    // setEngines() changed the list: count, names or kinds.
    void listChanged();
    void statusChanged(int index, korvale::EngineLink::Status status);
    // Reported by the engine's link; the same failure on every retry comes
    // once, as the links report it.
    void errorOccurred(int index, const QString &message);
    // Something describe() shows changed: the engine's answers, or counters
    // after reads (told at once after a quiet spell, then at most every
    // CountersInterval while frames keep coming).
    void described(int index);

public:
    // A tooltip refreshed on every read cost the event loop more than the
    // frames themselves at thousands of reads a second from four engines.
    static constexpr std::chrono::milliseconds CountersInterval{500};

private:
    struct Entry;

    std::unique_ptr<Entry> makeEntry(int index, const EngineDescription &description);
    void start(int index);
    void startAgwpe(int index);
    bool servesFirst() const; // the owner's own link is engine 1's
    void setStatus(int index, Status status);
    void setError(int index, const QString &message);
    void countersMoved(int index);
    void tellCounters();

    FrameIntake &m_intake;
    EngineLink *m_firstAgwpe = nullptr;
    std::chrono::milliseconds m_retryInterval = KissLink::RetryInterval;
    std::vector<std::unique_ptr<Entry>> m_entries;
    QTimer m_countersTimer;               // runs for CountersInterval after counters were told
    std::vector<int> m_countersPending; // engines whose counters moved since
};

// The KISS counters as tooltip lines: "Frames: 12", then the others when
// not zero ("Other commands: 2", "Bad CRC: 1", "Bad escapes: 1",
// "Too long: 1").
QString describeKissCounters(const KissLink::Counters &counters);

} // namespace korvale
