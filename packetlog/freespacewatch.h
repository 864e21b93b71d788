// The free space of the log folder, watched for a service that runs for
// months: it says once that the space fell under the limit, and again only
// after there was room once more. Nothing is removed for lack of space:
// the log goes on writing until a write fails, and reports that itself.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace korvale {

// The bytes free for this user in the file system that holds folder;
// nullopt when that cannot be told.
using FreeSpaceSource = std::function<std::optional<qint64>(const QString &folder)>;
std::optional<qint64> systemFreeSpace(const QString &folder);

class FreeSpaceWatch
{
public:
    explicit FreeSpaceWatch(qint64 limitBytes, FreeSpaceSource source = systemFreeSpace);

    // A limit of 0 watches nothing.
    void setLimit(qint64 limitBytes) { m_limit = limitBytes; }
    qint64 limit() const { return m_limit; }

    // The warning to give now, naming the folder, the space left and the
    // limit; empty when there is none to give.
    QString check(const QString &folder);

private:
    qint64 m_limit = 0;
    FreeSpaceSource m_source;
    bool m_low = false; // warned, and not over the limit since
};

// "1.5 GiB", "900 MiB", "12 KiB", "10 bytes": a size as an operator reads it.
QString sizeText(qint64 bytes);

} // namespace korvale
