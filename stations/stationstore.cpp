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
        return StationStore::tr("The station database %1 is locked by another program (%2); the stations of this run "
                                "are not kept.")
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
    post([this] { openFile(); });
}

// On the writer's thread: a damaged file goes aside once and a new one is
// started; any other problem leaves the run without a database.
void StationStore::openFile()
{
    const QString connection = QStringLiteral("korvale-stations-%1").arg(quintptr(this), 0, 16);
    m_database = std::make_unique<StationDatabase>(m_options.path, connection);
    if (const std::optional<QString> folder = [&]() -> std::optional<QString> {
            const QString dir = QFileInfo(m_options.path).absolutePath();
            if (QDir().mkpath(dir))
                return std::nullopt;
            return dir;
        }()) {
        fail(describeProblem(m_options.path, {StationDatabase::Problem::Failed,
                                          tr("the folder %1 cannot be made").arg(QDir::toNativeSeparators(*folder))}));
        return;
    }
    StationDatabase::Status status = m_database->open(m_options.busyTimeout);
    if (status.problem == StationDatabase::Problem::Damaged) {
        m_database->close();
        const QString aside = StationDatabase::moveAside(m_options.path, unixNow());
        if (aside.isEmpty()) {
            fail(tr("The station database %1 is damaged (%2) and cannot be renamed; the stations of this run are "
                    "not kept.")
                         .arg(QDir::toNativeSeparators(m_options.path), status.reason));
            return;
        }
        const QString text = tr("The station database %1 is damaged (%2): it was renamed to %3 and a new one "
                                "started.")
                                     .arg(QDir::toNativeSeparators(m_options.path), status.reason,
                                          QDir::toNativeSeparators(aside));
        QMetaObject::invokeMethod(this, [this, text] { report(text); }, Qt::QueuedConnection);
        status = m_database->open(m_options.busyTimeout);
    }
    if (!status.ok()) {
        fail(describeProblem(m_options.path, status));
        return;
    }
    m_prunedDay = unixDay(unixNow());
    if (status = m_database->prune(m_prunedDay, m_options.daysKept); !status.ok())
        fail(describeProblem(m_options.path, status));
}

// On the writer's thread.
void StationStore::fail(const QString &text)
{
    m_failed = true;
    if (m_database)
        m_database->close();
    QMetaObject::invokeMethod(this, [this, text] { report(text); }, Qt::QueuedConnection);
}

void StationStore::report(const QString &text)
{
    if (m_problemText.isEmpty() || m_failed)
        m_problemText = text;
    emit problem(text);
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
    record.port = packet.port;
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
    post([this, batch, today] { writeBatch(*batch, today); });
}

// On the writer's thread.
void StationStore::writeBatch(const std::vector<StoredStation> &batch, qint32 today)
{
    if (m_failed || !m_database || !m_database->isOpen())
        return;
    StationDatabase::Status status = m_database->write(batch);
    if (status.ok() && today != m_prunedDay) {
        m_prunedDay = today;
        status = m_database->prune(today, m_options.daysKept);
    }
    if (!status.ok()) {
        fail(describeProblem(m_options.path, status));
        return;
    }
    ++m_commits;
}

void StationStore::requestAll()
{
    if (!m_writer) {
        QMetaObject::invokeMethod(this, [this] { emit loaded({}); }, Qt::QueuedConnection);
        return;
    }
    post([this] {
        auto stations = std::make_shared<std::vector<StoredStation>>();
        if (!m_failed && m_database && m_database->isOpen()) {
            if (const StationDatabase::Status status = m_database->readAll(*stations); !status.ok()) {
                stations->clear();
                fail(describeProblem(m_options.path, status));
            }
        }
        QMetaObject::invokeMethod(this, [this, stations] { emit loaded(*stations); }, Qt::QueuedConnection);
    });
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
    QMetaObject::invokeMethod(m_writer.get(), [this] { m_database.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_writer.reset();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace korvale::stations
