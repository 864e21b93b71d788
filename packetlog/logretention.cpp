#include "logretention.h"

#include "calendar.h"
#include "datetime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace korvale {

std::optional<qint64> dayOfLogName(const QString &fileName)
{
    static const QRegularExpression name(QStringLiteral(
            R"(^(\d{4})-(\d{2})-(\d{2})T\d{2}-\d{2}-\d{2}UTC(\.[A-Za-z0-9._-]+)?\.(log|pcap)$)"));
    const QRegularExpressionMatch match = name.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > calendar::daysInMonth(year, month))
        return std::nullopt;
    // Counted as PacketLog counts the days of its readings.
    const DateTime midnight = DateTime::fromFields(year, month, day);
    return midnight.msecs / DateTime::msecsPerDay;
}

RetentionResult removeLogsBefore(const QString &folder, qint64 firstDayKept)
{
    RetentionResult result;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const std::optional<qint64> day = dayOfLogName(entry.fileName());
        if (!day || *day >= firstDayKept)
            continue;
        QFile file(entry.filePath());
        if (file.remove())
            result.removed << entry.filePath();
        else
            result.failed << entry.filePath() + QStringLiteral(": ") + file.errorString();
    }
    return result;
}

} // namespace korvale
