#include "stationstore.h"

#include "clock.h"
#include "stationdatabase.h"
#include "stationtext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace Qt::StringLiterals;

namespace korvale::stations {

namespace {

QString describeProblem(const QString &path, const StationDatabase::Status &status)
{
    if (status.problem == StationDatabase::Problem::Locked) {
        return StationStore::tr("The station database %1 is locked by another program (%2); the stations heard "
                                "meanwhile are kept in memory and written once it is free.")
                .arg(QDir::toNativeSeparators(path), status.reason);
    }
    if (status.problem == StationDatabase::Problem::Damaged) {
        return StationStore::tr("The station database %1 is damaged (%2); the stations of this run are not kept.")
                .arg(QDir::toNativeSeparators(path), status.reason);
    }
    return StationStore::tr("The station database %1 cannot be used (%2); the stations of this run are not kept.")
            .arg(QDir::toNativeSeparators(path), status.reason);
}

} // namespace

StationStore::StationStore(const Clock &clock, Options options, QObject *parent)
    : StationStore(clock, std::make_unique<StationIndex>(), nullptr, std::move(options), parent)
{
}

StationStore::StationStore(const Clock &clock, StationIndex &index, Options options, QObject *parent)
    : StationStore(clock, nullptr, &index, std::move(options), parent)
{
}

StationStore::StationStore(const Clock &clock, std::unique_ptr<StationIndex> ownIndex, StationIndex *index,
                           Options options, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_ownIndex(std::move(ownIndex))
    , m_index(index ? *index : *m_ownIndex)
    , m_options(std::move(options))
{
    m_thread.setObjectName(QStringLiteral("StationStore"));
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(m_options.flushInterval);
    connect(&m_flushTimer, &QTimer::timeout, this, &StationStore::flush);
}

StationStore::~StationStore()
{
    close();
}

qint64 StationStore::unixNow() const
{
    return toUnixMicroseconds(m_clock.utcNow()) / 1000;
}

void StationStore::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_writer.get(), std::move(work), Qt::QueuedConnection);
}

void StationStore::open()
{
    if (m_writer || m_closed)
        return;
    m_writer = std::make_unique<QObject>();
    m_writer->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
    const qint32 today = unixDay(unixNow());
    post([this, today] {
        m_today = today;
        writeWaiting();
    });
}

// On the writer's thread: a damaged file goes aside once and a new one is
// started. The status tells what is left: a lock to wait for, or a problem
// that ends the file's use.
StationDatabase::Status StationStore::openFile()
{
    if (!m_database) {
        const QString connection = QStringLiteral("korvale-stations-%1").arg(quintptr(this), 0, 16);
        m_database = std::make_unique<StationDatabase>(m_options.path, connection);
    }
    const QString dir = QFileInfo(m_options.path).absolutePath();
    if (!QDir().mkpath(dir))
        return {StationDatabase::Problem::Failed, tr("the folder %1 cannot be made").arg(QDir::toNativeSeparators(dir))};
    StationDatabase::Status status = m_database->open(m_options.busyTimeout);
    if (status.problem != StationDatabase::Problem::Damaged)
        return status;
    m_database->close();
    const QString aside = StationDatabase::moveAside(m_options.path, unixNow());
    if (aside.isEmpty()) {
        fail(tr("The station database %1 is damaged (%2) and cannot be renamed; the stations of this run are "
                "not kept.")
                     .arg(QDir::toNativeSeparators(m_options.path), status.reason));
        return status;
    }
    tell(tr("The station database %1 is damaged (%2): it was renamed to %3 and a new one started.")
                 .arg(QDir::toNativeSeparators(m_options.path), status.reason, QDir::toNativeSeparators(aside)),
         true);
    return m_database->open(m_options.busyTimeout);
}

// On the writer's thread: the batch joins what waits for the file.
void StationStore::keep(const std::vector<StoredStation> &batch)
{
    for (const StoredStation &change : batch) {
        const QString key = storedKey(change);
        const auto found = m_unwrittenIndex.constFind(key);
        if (found == m_unwrittenIndex.cend()) {
            m_unwrittenIndex.insert(key, qsizetype(m_unwritten.size()));
            m_unwritten.push_back(change);
        } else {
            mergeInto(m_unwritten[*found], change);
        }
    }
}

// On the writer's thread: opens the file when it is not open (or no longer
// the one at the path), writes what waits in one transaction, and prunes
// once a day.
void StationStore::writeWaiting()
{
    if (m_failed || m_stopped)
        return;
    if (m_database && m_database->wentAway()) {
        m_database->close();
        tell(tr("The station database %1 was deleted or moved away while in use: a new one was started there.")
                     .arg(QDir::toNativeSeparators(m_options.path)),
             true);
    }
    StationDatabase::Status status;
    if (!m_database || !m_database->isOpen())
        status = openFile();
    if (status.ok() && !m_unwritten.empty()) {
        status = m_database->write(m_unwritten);
        if (status.ok()) {
            m_unwritten.clear();
            m_unwrittenIndex.clear();
            ++m_commits;
        }
    }
    if (status.ok() && m_today != m_prunedDay) {
        status = m_database->prune(m_today, m_options.daysKept);
        if (status.ok())
            m_prunedDay = m_today;
    }
    settle(status);
}

// On the writer's thread: a lock is waited out, reported the first time
// only; any other problem ends the file's use.
void StationStore::settle(const StationDatabase::Status &status)
{
    if (m_failed)
        return;
    if (status.ok()) {
        if (std::exchange(m_locked, false))
            tell({}, false);
        return;
    }
    if (status.problem == StationDatabase::Problem::Locked) {
        if (!std::exchange(m_locked, true))
            tell(describeProblem(m_options.path, status), !std::exchange(m_lockReported, true));
        retryLater();
        return;
    }
    fail(describeProblem(m_options.path, status));
}

void StationStore::retryLater()
{
    if (std::exchange(m_retrying, true))
        return;
    QTimer::singleShot(m_options.retryInterval, m_writer.get(), [this] {
        m_retrying = false;
        writeWaiting();
    });
}

// On the writer's thread.
void StationStore::fail(const QString &text)
{
    m_failed = true;
    if (m_database)
        m_database->close();
    tell(text, true);
}

// On the writer's thread: the window's thread shows the text (empty: the
// problem is over) and, when report is set, reports it.
void StationStore::tell(const QString &text, bool report)
{
    QMetaObject::invokeMethod(
            this, [this, text, report] { report ? this->report(text) : showProblem(text); }, Qt::QueuedConnection);
}

void StationStore::report(const QString &text)
{
    m_problemText = text;
    emit problem(text);
}

void StationStore::showProblem(const QString &text)
{
    m_problemText = text;
    emit problemTextChanged();
}

StationStore::Pending &StationStore::entry(const StationKey &key)
{
    const StationId id = m_index.id(key);
    if (id >= m_pendingOf.size())
        m_pendingOf.resize(size_t(m_index.size()), 0);
    int &found = m_pendingOf[id];
    if (found == 0) {
        Pending pending;
        pending.id = id;
        pending.record.kind = key.kind() == StationKey::Kind::Object ? StoredKind::Object
            : key.kind() == StationKey::Kind::Item                  ? StoredKind::Item
                                                                     : StoredKind::Station;
        pending.record.name = key.text();
        m_pending.push_back(std::move(pending));
        found = int(m_pending.size());
    }
    return m_pending[size_t(found - 1)];
}

void StationStore::count(Pending &pending, const Packet &packet, qint64 unixMsecs)
{
    StoredStation &record = pending.record;
    if (record.packets == 0) {
        record.firstHeard = unixMsecs;
        record.lastHeard = unixMsecs;
    }
    record.firstHeard = std::min(record.firstHeard, unixMsecs);
    record.lastHeard = std::max(record.lastHeard, unixMsecs);
    ++record.packets;
    const qint32 day = unixDay(unixMsecs);
    if (record.days.empty() || record.days.back().day != day)
        record.days.push_back({day, 0});
    ++record.days.back().count;
    static const QString noEngine;
    const QString &engine = packet.engine >= 0 && packet.engine < m_engineNames.size() ? m_engineNames[packet.engine]
                                                                                       : noEngine;
    // Mostly the same name again: its count is not touched for every packet.
    // Compared by its text, as a run without names has null ones, which
    // share no data.
    if (record.engine != engine)
        record.engine = engine;
    record.port = packet.port >= 0 ? packet.port + 1 : 0;
}

void StationStore::take(std::span<const Packet> packets)
{
    if (m_closed)
        return;
    for (const Packet &packet : packets) {
        const ax25::DecodedFrame &frame = packet.decoded();
        if (!packet.isRadioFrame() || frame.addressCount < 2 || frame.source().callLength == 0)
            continue;
        const qint64 unixMsecs = toUnixMicroseconds(packet.utc) / 1000;
        const ax25::DecodedAddress &source = frame.source();
        Pending &station = entry(StationKey::station(source));
        count(station, packet, unixMsecs);
        const ax25::DecodedAddress *via = lastRepeater(frame);
        station.via = via ? *via : ax25::BlankAddress;
        station.viaKnown = true;

        const aprs::Packet &aprs = packet.aprs();
        Pending *subject = &station;
        const StationKey objectKey = aprs.type == aprs::Type::Object ? StationKey::object(aprs.name)
            : aprs.type == aprs::Type::Item                          ? StationKey::item(aprs.name)
                                                                     : StationKey();
        if (objectKey.isValid()) {
            // Index of the station first: the object's entry may move the vector.
            const qsizetype stationIndex = &station - m_pending.data();
            Pending &object = entry(objectKey);
            count(object, packet, unixMsecs);
            object.record.sender = m_pending[stationIndex].record.name;
            object.record.killed = !aprs.alive;
            subject = &object;
        }
        StoredStation &record = subject->record;
        if (aprs.hasSymbol())
            subject->symbol = aprs.symbol;
        if (aprs.hasPosition()) {
            record.latitude = aprs.latitude;
            record.longitude = aprs.longitude;
        }
        if (aprs.speedKmh)
            record.speedKmh = aprs.speedKmh;
        if (aprs.courseDeg)
            record.courseDeg = aprs.courseDeg;
        if (aprs.altitudeM)
            record.altitudeM = aprs.altitudeM;
        const QByteArrayView comment = !aprs.status.isEmpty() ? aprs.status : aprs.comment;
        if (!comment.isEmpty()) {
            if (!subject->commentKnown || subject->comment != comment)
                subject->comment = comment.toByteArray();
            subject->commentKnown = true;
        }
        if (aprs.weather.hasData()) {
            record.temperatureC = aprs.weather.temperatureC;
            record.windDirectionDeg = aprs.weather.windDirectionDeg;
            record.windSpeedMs = aprs.weather.windSpeedMs;
            record.windGustMs = aprs.weather.windGustMs;
        }
    }
    if (int(m_pending.size()) >= m_options.batchLimit)
        flush();
    else if (!m_pending.empty() && !m_flushTimer.isActive())
        m_flushTimer.start();
}

void StationStore::flush()
{
    m_flushTimer.stop();
    if (m_pending.empty())
        return;
    auto batch = std::make_shared<std::vector<StoredStation>>();
    batch->reserve(m_pending.size());
    for (Pending &pending : m_pending) {
        if (pending.viaKnown) {
            pending.record.via = pending.via.callLength == 0 ? QString(u""_s)
                                                             : ax25::callString(pending.via);
        }
        if (pending.symbol[0] != 0)
            pending.record.symbol = QString::fromLatin1(pending.symbol.data(), 2);
        if (pending.commentKnown)
            pending.record.comment = airText(pending.comment);
        m_pendingOf[pending.id] = 0;
        batch->push_back(std::move(pending.record));
    }
    m_pending.clear();
    emit flushed(*batch);
    if (!m_writer || m_failed)
        return;
    const qint32 today = unixDay(unixNow());
    post([this, batch, today] {
        m_today = today;
        if (m_failed)
            return;
        keep(*batch);
        // While a retry is due the file is locked: this batch waits for it.
        if (!m_retrying)
            writeWaiting();
    });
}

void StationStore::requestPage(qint64 first, qint64 count)
{
    auto page = std::make_shared<StoredPage>();
    page->first = std::max<qint64>(first, 0);
    if (!m_writer) {
        QMetaObject::invokeMethod(this, [this, page] { emit pageLoaded(page); }, Qt::QueuedConnection);
        return;
    }
    post([this, page, count] {
        readPage(*page, count);
        QMetaObject::invokeMethod(this, [this, page] { emit pageLoaded(page); }, Qt::QueuedConnection);
    });
}

// On the writer's thread. What was flushed before the request and still
// waits for a locked file is part of the answer: those are the most
// recently heard, at the front of the first page.
void StationStore::readPage(StoredPage &page, qint64 count)
{
    if (m_failed)
        return;
    page.complete = m_database && m_database->isOpen();
    if (page.complete) {
        const StationDatabase::Status status = m_database->readPage(page.first, count, page.stations, page.total);
        if (!status.ok()) {
            page.stations.clear();
            page.total = 0;
            page.complete = false;
            if (status.problem != StationDatabase::Problem::Locked) {
                fail(describeProblem(m_options.path, status));
                return;
            }
            settle(status);
        }
    }
    if (page.first > 0 || m_unwritten.empty())
        return;
    QHash<QString, qsizetype> rows;
    rows.reserve(qsizetype(page.stations.size()));
    for (qsizetype i = 0; i < qsizetype(page.stations.size()); ++i)
        rows.insert(storedKey(page.stations[i]), i);
    for (const StoredStation &change : m_unwritten) {
        const auto found = rows.constFind(storedKey(change));
        if (found != rows.cend()) {
            mergeInto(page.stations[*found], change);
        } else {
            page.stations.push_back(change);
            ++page.total;
        }
    }
    for (StoredStation &station : page.stations)
        station.days.clear();
}

void StationStore::waitForWriter()
{
    if (m_writer && m_thread.isRunning())
        QMetaObject::invokeMethod(m_writer.get(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void StationStore::close()
{
    if (m_closed)
        return;
    flush();
    m_closed = true;
    if (!m_writer)
        return;
    // The last try for what waits, a lock or not.
    QMetaObject::invokeMethod(
            m_writer.get(),
            [this] {
                if (!m_unwritten.empty())
                    writeWaiting();
                // A retry still due finds the store closed.
                m_stopped = true;
                m_database.reset();
            },
            Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_writer.reset();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace korvale::stations
