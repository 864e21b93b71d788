// How long the daily logs and captures are kept: files named after a UTC
// day older than the days kept are removed, by their names' dates alone,
// so a file is never judged by when it was last touched and nothing but
// the run's own kind of file is ever removed.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace korvale {

// The UTC day (whole days, as PacketLog::dayOf counts them) that a log or
// capture's name begins with: "2027-01-04T00-00-00UTC.log",
// "2027-01-04T00-00-00UTC.pcap", "2027-01-04T18-05-09UTC.VHF.pcap".
// nullopt for any other name.
std::optional<qint64> dayOfLogName(const QString &fileName);

struct RetentionResult
{
    QStringList removed; // full paths
    QStringList failed;  // "path: reason"
};

// Removes from folder the logs and captures whose names' day is before
// firstDayKept. Folders, links and other files are left alone.
RetentionResult removeLogsBefore(const QString &folder, qint64 firstDayKept);

} // namespace korvale
