// The bench tools' own memory, from the kernel's account of the process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace korvale::bench {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 where the
// file or the field is missing (not Linux).
inline qint64 statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace korvale::bench
