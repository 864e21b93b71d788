#include "stationdatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace korvale::stations {

namespace {

// The layout of the tables; a file of a later layout is left alone.
// 1: ports counted from 0. 2: ports from 1, as every view shows them, and
// an index of the last time heard, by which the list reads its pages.
constexpr int SchemaVersion = 2;

// SQLite's primary result codes that tell the problem.
constexpr int SqliteBusy = 5;
constexpr int SqliteLocked = 6;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

constexpr qint64 MsecsPerDay = 24LL * 60 * 60 * 1000;

const char *const CreateStations = R"(CREATE TABLE IF NOT EXISTS stations (
    id INTEGER PRIMARY KEY,
    kind INTEGER NOT NULL,          -- 0 station, 1 object, 2 item
    name TEXT NOT NULL,             -- N0CALL-7, or the object's or item's name
    sender TEXT NOT NULL,           -- objects and items: the station that sent it last
    first_heard INTEGER NOT NULL,   -- ms since 1970-01-01T00:00:00Z
    last_heard INTEGER NOT NULL,
    engine TEXT, port INTEGER, via TEXT, -- port: the radio port from 1, as shown
    symbol TEXT, latitude REAL, longitude REAL, speed_kmh REAL, course_deg REAL, altitude_m REAL,
    comment TEXT,
    temperature_c REAL, wind_direction_deg REAL, wind_speed_ms REAL, wind_gust_ms REAL,
    killed INTEGER,
    UNIQUE (kind, name)))";

const char *const CreateDays = R"(CREATE TABLE IF NOT EXISTS days (
    station INTEGER NOT NULL,       -- stations.id
    day INTEGER NOT NULL,           -- days since 1970-01-01, UTC
    count INTEGER NOT NULL,
    PRIMARY KEY (station, day)) WITHOUT ROWID)";

// Later values win; a value not heard in the batch (NULL) keeps the stored one.
const char *const UpsertStation = R"(INSERT INTO stations (kind, name, sender, first_heard, last_heard,
    engine, port, via, symbol, latitude, longitude, speed_kmh, course_deg, altitude_m, comment,
    temperature_c, wind_direction_deg, wind_speed_ms, wind_gust_ms, killed)
  VALUES (?, ?, coalesce(?, ''), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
  ON CONFLICT (kind, name) DO UPDATE SET
    sender = CASE WHEN excluded.sender = '' THEN sender ELSE excluded.sender END,
    first_heard = min(first_heard, excluded.first_heard),
    last_heard = max(last_heard, excluded.last_heard),
    engine = excluded.engine, port = excluded.port,
    via = coalesce(excluded.via, via), symbol = coalesce(excluded.symbol, symbol),
    latitude = coalesce(excluded.latitude, latitude), longitude = coalesce(excluded.longitude, longitude),
    speed_kmh = coalesce(excluded.speed_kmh, speed_kmh), course_deg = coalesce(excluded.course_deg, course_deg),
    altitude_m = coalesce(excluded.altitude_m, altitude_m), comment = coalesce(excluded.comment, comment),
    temperature_c = coalesce(excluded.temperature_c, temperature_c),
    wind_direction_deg = coalesce(excluded.wind_direction_deg, wind_direction_deg),
    wind_speed_ms = coalesce(excluded.wind_speed_ms, wind_speed_ms),
    wind_gust_ms = coalesce(excluded.wind_gust_ms, wind_gust_ms),
    killed = coalesce(excluded.killed, killed))";

const char *const AddDay = R"(INSERT INTO days (station, day, count)
  VALUES ((SELECT id FROM stations WHERE kind = ? AND name = ?), ?, ?)
  ON CONFLICT (station, day) DO UPDATE SET count = count + excluded.count)";

const char *const CreateLastHeard = "CREATE INDEX IF NOT EXISTS stations_last_heard ON stations (last_heard)";

const char *const SelectAll = R"(SELECT kind, name, sender, first_heard, last_heard, engine, port, via,
    symbol, latitude, longitude, speed_kmh, course_deg, altitude_m, comment,
    temperature_c, wind_direction_deg, wind_speed_ms, wind_gust_ms, killed,
    (SELECT coalesce(sum(count), 0) FROM days WHERE days.station = stations.id)
  FROM stations)";

// The page is chosen first, by the index, so that the day counts are
// summed for its entries only.
const char *const SelectPage = R"(SELECT kind, name, sender, first_heard, last_heard, engine, port, via,
    symbol, latitude, longitude, speed_kmh, course_deg, altitude_m, comment,
    temperature_c, wind_direction_deg, wind_speed_ms, wind_gust_ms, killed,
    (SELECT coalesce(sum(count), 0) FROM days WHERE days.station = page.id)
  FROM (SELECT * FROM stations ORDER BY last_heard DESC, id DESC LIMIT ? OFFSET ?) AS page)";

// Who the file is: its device and inode where the system has them. Windows
// does not let a file SQLite holds open be deleted or moved, so there it is
// enough that the file is there.
QByteArray fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
#else
    return QFileInfo::exists(path) ? QByteArrayLiteral("there") : QByteArray();
#endif
}

QVariant nullable(const QString &text)
{
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QVariant nullable(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> optionalDouble(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

} // namespace

StationDatabase::StationDatabase(QString path, QString connectionName)
    : m_path(std::move(path))
    , m_connection(std::move(connectionName))
{
}

StationDatabase::~StationDatabase()
{
    close();
}

void StationDatabase::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
    m_identity.clear();
}

StationDatabase::Status StationDatabase::fail(const QSqlError &error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber) & 0xff;
    Status status{Problem::Failed, error.databaseText().isEmpty() ? error.text() : error.databaseText()};
    if (isNumber && (code == SqliteBusy || code == SqliteLocked))
        status.problem = Problem::Locked;
    else if (isNumber && (code == SqliteCorrupt || code == SqliteNotADatabase))
        status.problem = Problem::Damaged;
    return status;
}

StationDatabase::Status StationDatabase::run(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(statement))
        return fail(query.lastError());
    return {};
}

StationDatabase::Status StationDatabase::open(std::chrono::milliseconds busyTimeout)
{
    close();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout.count()));
        if (!db.open())
            return fail(db.lastError());
    }
    // The layout is looked at before anything is changed: a file of a later
    // layout keeps its journal and every byte. Reading the header is also
    // where a file that is no database fails.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (version > SchemaVersion)
        return {Problem::Failed, QStringLiteral("it was made by a later version of Korvale (layout %1)").arg(version)};
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return fail(query.lastError());
    if (query.next() && query.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0)
        return {Problem::Failed, QStringLiteral("the file cannot be kept with a write-ahead log")};
    query.finish();
    if (Status status = run(QStringLiteral("PRAGMA synchronous=NORMAL")); !status.ok())
        return status;
    // quick_check reads every page but skips the index contents: a few
    // milliseconds per megabyte, off the window's thread.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")))
        return fail(query.lastError());
    if (query.next() && query.value(0).toString() != u"ok")
        return {Problem::Damaged, query.value(0).toString()};
    query.finish();
    if (version < SchemaVersion) {
        if (Status status = makeLayout(version); !status.ok())
            return status;
    }
    m_open = true;
    m_identity = fileIdentity(m_path);
    return {};
}

// The tables of a new file, or an earlier layout brought to this one, in
// one transaction with the layout's number: a file is of one layout or the
// other, never half way.
StationDatabase::Status StationDatabase::makeLayout(int version)
{
    return transaction([&]() -> Status {
        for (const char *statement : {CreateStations, CreateDays, CreateLastHeard}) {
            if (Status status = run(QString::fromLatin1(statement)); !status.ok())
                return status;
        }
        if (version == 1) {
            if (Status status = run(QStringLiteral("UPDATE stations SET port = port + 1 WHERE port IS NOT NULL"));
                !status.ok()) {
                return status;
            }
        }
        return run(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    });
}

bool StationDatabase::wentAway() const
{
    return m_open && !m_identity.isEmpty() && fileIdentity(m_path) != m_identity;
}

StationDatabase::Status StationDatabase::transaction(const auto &work)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // IMMEDIATE takes the write lock at once: a locked file fails here,
    // after the busy timeout, rather than halfway through.
    if (Status status = run(QStringLiteral("BEGIN IMMEDIATE")); !status.ok())
        return status;
    Status status = work();
    if (status.ok())
        status = run(QStringLiteral("COMMIT"));
    if (!status.ok()) {
        run(QStringLiteral("ROLLBACK"));
        return status;
    }
    ++m_commits;
    return {};
}

StationDatabase::Status StationDatabase::write(const std::vector<StoredStation> &batch)
{
    if (!m_open)
        return {Problem::Failed, QStringLiteral("the database is not open")};
    if (batch.empty())
        return {};
    return transaction([&]() -> Status {
        const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery station(db);
        QSqlQuery day(db);
        if (!station.prepare(QString::fromLatin1(UpsertStation)))
            return fail(station.lastError());
        if (!day.prepare(QString::fromLatin1(AddDay)))
            return fail(day.lastError());
        for (const StoredStation &s : batch) {
            const QVariantList values{int(s.kind), s.name, nullable(s.sender),
                                      s.firstHeard, s.lastHeard, nullable(s.engine),
                                      s.port > 0 ? QVariant(s.port) : QVariant(QMetaType::fromType<int>()),
                                      nullable(s.via), nullable(s.symbol), nullable(s.latitude),
                                      nullable(s.longitude), nullable(s.speedKmh), nullable(s.courseDeg),
                                      nullable(s.altitudeM), nullable(s.comment), nullable(s.temperatureC),
                                      nullable(s.windDirectionDeg), nullable(s.windSpeedMs), nullable(s.windGustMs),
                                      s.killed ? QVariant(int(*s.killed)) : QVariant(QMetaType::fromType<int>())};
            for (int i = 0; i < values.size(); ++i)
                station.bindValue(i, values[i]);
            if (!station.exec())
                return fail(station.lastError());
            for (const DayCount &count : s.days) {
                day.bindValue(0, int(s.kind));
                day.bindValue(1, s.name);
                day.bindValue(2, count.day);
                day.bindValue(3, qint64(count.count));
                if (!day.exec())
                    return fail(day.lastError());
            }
        }
        return {};
    });
}

StationDatabase::Status StationDatabase::prune(qint32 today, int daysKept)
{
    if (!m_open)
        return {Problem::Failed, QStringLiteral("the database is not open")};
    const qint64 firstKept = qint64(today) - std::max(daysKept, 1) + 1;
    return transaction([&]() -> Status {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.prepare(QStringLiteral("DELETE FROM days WHERE day < ?"));
        query.bindValue(0, firstKept);
        if (!query.exec())
            return fail(query.lastError());
        query.prepare(QStringLiteral("DELETE FROM stations WHERE last_heard < ?"));
        query.bindValue(0, firstKept * MsecsPerDay);
        if (!query.exec())
            return fail(query.lastError());
        return {};
    });
}

StationDatabase::Status StationDatabase::readAll(std::vector<StoredStation> &out)
{
    return read(QString::fromLatin1(SelectAll), {}, out);
}

StationDatabase::Status StationDatabase::readPage(qint64 first, qint64 count, std::vector<StoredStation> &out,
                                                  qint64 &total)
{
    out.clear();
    total = 0;
    if (!m_open)
        return {Problem::Failed, QStringLiteral("the database is not open")};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM stations")) || !query.next())
        return fail(query.lastError());
    total = query.value(0).toLongLong();
    query.finish();
    out.reserve(std::size_t(std::clamp<qint64>(total - first, 0, count)));
    return read(QString::fromLatin1(SelectPage), {std::max<qint64>(count, 0), std::max<qint64>(first, 0)}, out);
}

StationDatabase::Status StationDatabase::read(const QString &statement, const QVariantList &values,
                                              std::vector<StoredStation> &out)
{
    out.clear(); // the capacity stays
    if (!m_open)
        return {Problem::Failed, QStringLiteral("the database is not open")};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        return fail(query.lastError());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        return fail(query.lastError());
    while (query.next()) {
        StoredStation s;
        s.kind = StoredKind(std::clamp(query.value(0).toInt(), 0, 2));
        s.name = query.value(1).toString();
        s.sender = query.value(2).toString();
        s.firstHeard = query.value(3).toLongLong();
        s.lastHeard = query.value(4).toLongLong();
        s.engine = query.value(5).toString();
        s.port = query.value(6).isNull() ? 0 : std::max(query.value(6).toInt(), 0);
        s.via = query.value(7).toString();
        s.symbol = query.value(8).toString();
        s.latitude = optionalDouble(query.value(9));
        s.longitude = optionalDouble(query.value(10));
        s.speedKmh = optionalDouble(query.value(11));
        s.courseDeg = optionalDouble(query.value(12));
        s.altitudeM = optionalDouble(query.value(13));
        s.comment = query.value(14).toString();
        s.temperatureC = optionalDouble(query.value(15));
        s.windDirectionDeg = optionalDouble(query.value(16));
        s.windSpeedMs = optionalDouble(query.value(17));
        s.windGustMs = optionalDouble(query.value(18));
        if (!query.value(19).isNull())
            s.killed = query.value(19).toInt() != 0;
        s.packets = query.value(20).toULongLong();
        out.push_back(std::move(s));
    }
    if (query.lastError().isValid())
        return fail(query.lastError());
    return {};
}

QString StationDatabase::moveAside(const QString &path, qint64 unixMsecs)
{
    const QString stamp = QDateTime::fromMSecsSinceEpoch(unixMsecs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH-mm-ssZ"));
    QString aside = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside))
        return {};
    // The log and the shared memory belong to the damaged file: moved with it.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix))
            QFile::rename(path + suffix, aside + suffix);
    }
    return aside;
}

void mergeInto(StoredStation &earlier, const StoredStation &later)
{
    earlier.firstHeard = std::min(earlier.firstHeard, later.firstHeard);
    earlier.lastHeard = std::max(earlier.lastHeard, later.lastHeard);
    earlier.engine = later.engine;
    earlier.port = later.port;
    const auto take = [](auto &to, const auto &from) {
        if constexpr (std::is_same_v<std::decay_t<decltype(from)>, QString>) {
            if (!from.isNull())
                to = from;
        } else if (from) {
            to = from;
        }
    };
    if (!later.sender.isEmpty())
        earlier.sender = later.sender;
    take(earlier.via, later.via);
    take(earlier.symbol, later.symbol);
    take(earlier.latitude, later.latitude);
    take(earlier.longitude, later.longitude);
    take(earlier.speedKmh, later.speedKmh);
    take(earlier.courseDeg, later.courseDeg);
    take(earlier.altitudeM, later.altitudeM);
    take(earlier.comment, later.comment);
    take(earlier.temperatureC, later.temperatureC);
    take(earlier.windDirectionDeg, later.windDirectionDeg);
    take(earlier.windSpeedMs, later.windSpeedMs);
    take(earlier.windGustMs, later.windGustMs);
    take(earlier.killed, later.killed);
    for (const DayCount &count : later.days) {
        auto it = std::find_if(earlier.days.begin(), earlier.days.end(),
                               [&](const DayCount &d) { return d.day == count.day; });
        if (it == earlier.days.end())
            earlier.days.push_back(count);
        else
            it->count += count.count;
    }
    earlier.packets += later.packets;
}

} // namespace korvale::stations
