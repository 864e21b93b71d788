// The station database: one SQLite file, through Qt SQL, that keeps every
// station, object and item heard with its last values and its packets per
// UTC day, so that "last heard" answers across restarts.
//
// One connection on one thread: StationStore runs it on a thread of its
// own. WAL journal with synchronous=NORMAL: a commit is one append to the
// WAL, and a process killed at any moment leaves the file whole with every
// transaction committed before (what is lost to a power cut is at most
// the last commits, never the file).
#pragma once

#include "storedstation.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <vector>

class QSqlError;

namespace korvale::stations {

class StationDatabase
{
public:
    enum class Problem {
        None,
        Locked,   // another program holds the file
        Damaged,  // not a database, or its pages do not check
        Failed,   // anything else: the folder, the disk, a newer layout
    };
    struct Status
    {
        Problem problem = Problem::None;
        QString reason; // SQLite's text, "database is locked"
        bool ok() const { return problem == Problem::None; }
    };

    // path: the file; connectionName: unique in the process.
    StationDatabase(QString path, QString connectionName);
    ~StationDatabase();
    StationDatabase(const StationDatabase &) = delete;
    StationDatabase &operator=(const StationDatabase &) = delete;

    const QString &path() const { return m_path; }

    // Opens or creates the file, turns on WAL, checks its pages
    // (quick_check) and makes the tables, or brings a file of an earlier
    // layout to this one. A file of a later layout is refused before
    // anything in it changes. busyTimeout: how long a lock held by another
    // program is waited for.
    Status open(std::chrono::milliseconds busyTimeout);
    bool isOpen() const { return m_open; }
    void close();
    // True when the path no longer names the file that is open (deleted or
    // moved away by someone else): SQLite would go on writing to the file
    // where no one finds it.
    bool wentAway() const;

    // Writes one batch of changes in one transaction: stations merged by
    // kind and name, day counts added up.
    Status write(const std::vector<StoredStation> &batch);
    // Removes the day counts before the daysKept days that end with today,
    // and the entries last heard before them, in one transaction.
    Status prune(qint32 today, int daysKept);
    // Every entry, with its packets of the days kept.
    Status readAll(std::vector<StoredStation> &out);
    // At most count entries from the first'th, most recently heard first,
    // and how many the file holds.
    Status readPage(qint64 first, qint64 count, std::vector<StoredStation> &out, qint64 &total);

    // Transactions committed through this object, for tests.
    qint64 commits() const { return m_commits; }

    // Moves a damaged file and its WAL and shared-memory files aside, to
    // <path>.corrupt-<UTC time>; returns the new name, empty on failure.
    static QString moveAside(const QString &path, qint64 unixMsecs);

private:
    Status makeLayout(int version);
    Status read(const QString &statement, const QVariantList &values, std::vector<StoredStation> &out);
    Status run(const QString &statement);
    Status fail(const QSqlError &error);
    Status transaction(const auto &work);

    QString m_path;
    QString m_connection;
    qint64 m_commits = 0;
    bool m_open = false;
    QByteArray m_identity; // of the file opened; empty when it could not be told
};

} // namespace korvale::stations
