#include "freespacewatch.h"

#include <QStorageInfo>

namespace korvale {

std::optional<qint64> systemFreeSpace(const QString &folder)
{
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return storage.bytesAvailable();
}

FreeSpaceWatch::FreeSpaceWatch(qint64 limitBytes, FreeSpaceSource source)
    : m_limit(limitBytes)
    , m_source(std::move(source))
{
}

QString FreeSpaceWatch::check(const QString &folder)
{
    if (m_limit <= 0)
        return QString();
    const std::optional<qint64> free = m_source(folder);
    if (!free)
        return QString();
    if (*free >= m_limit) {
        m_low = false;
        return QString();
    }
    if (std::exchange(m_low, true))
        return QString();
    return QStringLiteral("Only %1 free for the logs in %2, under the %3 asked for; writing goes on until the disk is full")
            .arg(sizeText(*free), folder, sizeText(m_limit));
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 KiB = 1024;
    constexpr qint64 MiB = KiB * 1024;
    constexpr qint64 GiB = MiB * 1024;
    if (bytes >= GiB)
        return QStringLiteral("%1 GiB").arg(double(bytes) / GiB, 0, 'f', 1);
    if (bytes >= MiB)
        return QStringLiteral("%1 MiB").arg(bytes / MiB);
    if (bytes >= KiB)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace korvale
