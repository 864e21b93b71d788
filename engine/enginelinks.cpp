#include "enginelinks.h"

#include "frameintake.h"
#include "kissseriallink.h"
#include "kisstcplink.h"

#include <QTimer>

namespace korvale {

struct EngineLinks::Entry
{
    EngineDescription description;
    EngineLink *agwpe = nullptr; // owned below, or the owner's own for engine 1
    std::unique_ptr<EngineLink> ownedAgwpe;
    std::unique_ptr<KissLink> kiss;
    std::unique_ptr<QTimer> retry;  // an owned AGWPE link's schedule; a KISS link has its own
    Status status = Status::NotConnected;
    QString lastError;

    // Its links go quietly: what they say while closing is of an engine
    // that is no longer in the list.
    ~Entry()
    {
        if (ownedAgwpe)
            ownedAgwpe->disconnect();
        if (kiss)
            kiss->disconnect();
    }
};

EngineLinks::EngineLinks(FrameIntake &intake, QObject *parent)
    : QObject(parent)
    , m_intake(intake)
{
    m_countersTimer.setSingleShot(true);
    m_countersTimer.setInterval(CountersInterval);
    connect(&m_countersTimer, &QTimer::timeout, this, &EngineLinks::tellCounters);
}

void EngineLinks::countersMoved(int index)
{
    if (!m_countersTimer.isActive()) {
        emit described(index);
        m_countersTimer.start();
    } else if (std::find(m_countersPending.begin(), m_countersPending.end(), index) == m_countersPending.end()) {
        m_countersPending.push_back(index);
    }
}

void EngineLinks::tellCounters()
{
    if (m_countersPending.empty())
        return;
    const std::vector<int> pending = std::exchange(m_countersPending, {});
    for (const int index : pending) {
        if (index < count())
            emit described(index);
    }
    m_countersTimer.start();
}

EngineLinks::~EngineLinks()
{
    stopAll();
}

// Connected once, here, so that the order in which the link's receivers
// hear of it never changes while the list does.
void EngineLinks::setFirstAgwpeLink(EngineLink &link)
{
    m_firstAgwpe = &link;
    connect(&link, &EngineLink::statusChanged, this, [this](Status status) {
        if (servesFirst())
            setStatus(0, status);
    });
    connect(&link, &EngineLink::errorOccurred, this, [this](const QString &message) {
        if (servesFirst())
            setError(0, message);
    });
    connect(&link, &EngineLink::engineDescribed, this, [this] {
        if (servesFirst())
            emit described(0);
    });
    connect(&link, &EngineLink::noEngineAnswers, this, [this] {
        if (servesFirst())
            emit described(0);
    });
    connect(
            &link, &EngineLink::framesReceived, this,
            [this](const EngineLink::FrameBatch &frames, const QByteArray &block) {
                if (servesFirst())
                    m_intake.takeFrames(frames, block, 0);
            },
            Qt::DirectConnection);
}

bool EngineLinks::servesFirst() const
{
    return m_firstAgwpe && !m_entries.empty() && m_entries.front()->agwpe == m_firstAgwpe;
}

void EngineLinks::setEngines(const QList<EngineDescription> &engines)
{
    // Entries beyond the new list go first, so that no index is ever
    // shared by two of them.
    while (m_entries.size() > std::size_t(engines.size()))
        m_entries.pop_back();
    for (qsizetype i = 0; i < engines.size(); ++i) {
        const std::size_t at = std::size_t(i);
        Status before = Status::NotConnected;
        bool wasBorrowed = false;
        if (at < m_entries.size()) {
            if (m_entries[at]->description == engines[i])
                continue;
            before = m_entries[at]->status;
            wasBorrowed = m_entries[at]->agwpe && !m_entries[at]->ownedAgwpe;
            m_entries[at].reset(); // closes its link before the new one opens
            m_entries[at] = makeEntry(int(i), engines[i]);
        } else {
            m_entries.push_back(makeEntry(int(i), engines[i]));
        }
        Entry &entry = *m_entries[at];
        // The owner's own link goes on in the state it is in until its
        // owner closes it.
        if (wasBorrowed && entry.agwpe && !entry.ownedAgwpe)
            entry.status = before;
        if (entry.status != before)
            emit statusChanged(int(i), entry.status);
        // In place before it starts: a link may tell its state at once.
        start(int(i));
    }
    emit listChanged();
}

void EngineLinks::stopAll()
{
    for (const std::unique_ptr<Entry> &entry : m_entries) {
        if (entry->retry)
            entry->retry->stop();
        if (entry->kiss)
            entry->kiss->stop();
        if (entry->ownedAgwpe)
            entry->ownedAgwpe->close();
    }
}

const EngineDescription &EngineLinks::engine(int index) const
{
    return m_entries.at(std::size_t(index))->description;
}

EngineLinks::Status EngineLinks::status(int index) const
{
    return m_entries.at(std::size_t(index))->status;
}

const QString &EngineLinks::lastError(int index) const
{
    return m_entries.at(std::size_t(index))->lastError;
}

EngineLink *EngineLinks::agwpeLink(int index) const
{
    return m_entries.at(std::size_t(index))->agwpe;
}

KissLink *EngineLinks::kissLink(int index) const
{
    return m_entries.at(std::size_t(index))->kiss.get();
}

std::unique_ptr<EngineLinks::Entry> EngineLinks::makeEntry(int index, const EngineDescription &description)
{
    auto entry = std::make_unique<Entry>();
    entry->description = description;
    if (!description.enabled)
        return entry;

    if (description.kind == EngineDescription::Kind::Agwpe) {
        if (index == 0 && m_firstAgwpe) {
            // Its owner connects this one itself; its events are passed on.
            entry->agwpe = m_firstAgwpe;
            return entry;
        }
        entry->ownedAgwpe = std::make_unique<EngineLink>();
        entry->agwpe = entry->ownedAgwpe.get();
        EngineLink *link = entry->agwpe;
        connect(link, &EngineLink::statusChanged, this, [this, index](Status status) { setStatus(index, status); });
        connect(link, &EngineLink::errorOccurred, this,
                [this, index](const QString &message) { setError(index, message); });
        connect(link, &EngineLink::engineDescribed, this, [this, index] { emit described(index); });
        connect(link, &EngineLink::noEngineAnswers, this, [this, index] { emit described(index); });
        connect(
                link, &EngineLink::framesReceived, this,
                [this, index](const EngineLink::FrameBatch &frames, const QByteArray &block) {
                    m_intake.takeFrames(frames, block, index);
                },
                Qt::DirectConnection);
        return entry;
    }

    if (description.kind == EngineDescription::Kind::KissSerial)
        entry->kiss = std::make_unique<KissSerialLink>(description.device, description.speed);
    else
        entry->kiss = std::make_unique<KissTcpLink>(description.host, description.port);
    KissLink *link = entry->kiss.get();
    connect(link, &KissLink::statusChanged, this, [this, index](Status status) { setStatus(index, status); });
    connect(link, &KissLink::errorOccurred, this, [this, index](const QString &message) { setError(index, message); });
    connect(
            link, &KissLink::framesReceived, this,
            [this, index](const RadioFrameBatch &frames, const QByteArray &block) {
                m_intake.takeRadioFrames(frames, block, index);
                countersMoved(index);
            },
            Qt::DirectConnection);
    return entry;
}

void EngineLinks::start(int index)
{
    Entry &entry = *m_entries.at(std::size_t(index));
    if (entry.ownedAgwpe)
        startAgwpe(index);
    if (!entry.kiss)
        return;
    // Nothing is opened with fields that would reach another place or
    // send the TNC something other than what the operator wrote.
    if (!entry.description.problem.isEmpty()) {
        setError(index, entry.description.problem);
        return;
    }
    entry.kiss->setInitBytes(entry.description.init);
    entry.kiss->setRetryInterval(m_retryInterval);
    entry.kiss->start();
}

void EngineLinks::startAgwpe(int index)
{
    Entry &entry = *m_entries.at(std::size_t(index));
    if (!entry.description.problem.isEmpty()) {
        setError(index, entry.description.problem);
        return;
    }
    EngineLink *link = entry.agwpe;
    const QString host = entry.description.host;
    const quint16 number = entry.description.port;
    entry.retry = std::make_unique<QTimer>();
    entry.retry->setInterval(m_retryInterval);
    connect(entry.retry.get(), &QTimer::timeout, link, [link, host, number] {
        if (!link->isActive())
            link->connectTo(host, number);
    });
    entry.retry->start();
    link->connectTo(host, number);
}

void EngineLinks::setStatus(int index, Status status)
{
    Entry &entry = *m_entries.at(std::size_t(index));
    entry.status = status;
    if (status == Status::Connected)
        entry.lastError.clear();
    emit statusChanged(index, status);
}

void EngineLinks::setError(int index, const QString &message)
{
    m_entries.at(std::size_t(index))->lastError = message;
    emit errorOccurred(index, message);
}

QString EngineLinks::describe(int index) const
{
    const Entry &entry = *m_entries.at(std::size_t(index));
    QStringList lines;
    if (!entry.description.enabled)
        lines << QStringLiteral("Off");
    if (entry.agwpe) {
        const QString said = agwpe::describeEngine(entry.agwpe->engineVersion(), entry.agwpe->radioPorts());
        if (!said.isEmpty())
            lines << said;
        if (!entry.agwpe->noEngineReason().isEmpty())
            lines << QStringLiteral("Connected, but no AGWPE engine answers: ") + entry.agwpe->noEngineReason();
    }
    if (entry.kiss)
        lines << describeKissCounters(entry.kiss->counters());
    if (!entry.lastError.isEmpty())
        lines << QStringLiteral("Last error: ") + entry.lastError;
    return lines.join(u'\n');
}

QString describeKissCounters(const KissLink::Counters &counters)
{
    QStringList lines{QStringLiteral("Frames: %1").arg(counters.dataFrames)};
    const auto add = [&lines](const char *label, quint64 value) {
        if (value > 0)
            lines << QStringLiteral("%1: %2").arg(QLatin1String(label)).arg(value);
    };
    add("Other commands", counters.otherCommands);
    add("Bad CRC", counters.badCrc);
    add("Bad escapes", counters.badEscapes);
    add("Too long", counters.oversized);
    add("Bytes before the first FEND", counters.bytesBeforeFirstFend);
    return lines.join(u'\n');
}

} // namespace korvale
