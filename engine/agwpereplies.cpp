#include "agwpereplies.h"

#include <QtEndian>

namespace korvale::agwpe {

namespace {

void setError(QString *errorMessage, const QString &text)
{
    if (errorMessage)
        *errorMessage = text;
}

// Placeholders engines list for ports they do not have.
bool isPlaceholder(QStringView entry)
{
    return entry.contains(u"INVALID CHANNEL", Qt::CaseInsensitive)
        || entry.contains(u"Disabled", Qt::CaseInsensitive);
}

// "Port2 first soundcard right" without "Port2" for port index 1.
QString withoutPortName(const QString &entry, int index)
{
    const QString name = QStringLiteral("Port%1").arg(index + 1);
    if (!entry.startsWith(name, Qt::CaseInsensitive))
        return entry;
    const QStringView rest = QStringView(entry).sliced(name.size());
    // "Port10" is no "Port1" followed by a description.
    if (!rest.isEmpty() && rest.front().isDigit())
        return entry;
    return rest.trimmed().toString();
}

} // namespace

QString EngineVersion::text() const
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

std::optional<EngineVersion> parseVersionReply(QByteArrayView data, QString *errorMessage)
{
    if (data.size() < VersionReplySize) {
        setError(errorMessage,
                 QStringLiteral("version reply ('R') of %1 bytes: %2 expected (major and minor version)")
                     .arg(data.size())
                     .arg(VersionReplySize));
        return std::nullopt;
    }
    // Anything after the two numbers is padding some engine may add.
    return EngineVersion{.major = qFromLittleEndian<quint32>(data.data()),
                         .minor = qFromLittleEndian<quint32>(data.data() + 4)};
}

std::optional<PortList> parsePortListReply(QByteArrayView data, QString *errorMessage)
{
    // The text ends at its NUL terminator when there is one.
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);

    const qsizetype firstSeparator = data.indexOf(';');
    if (firstSeparator < 0) {
        setError(errorMessage,
                 QStringLiteral("port list reply ('G') without ';' after the port count: \"%1\"")
                     .arg(QString::fromLatin1(data.first(std::min<qsizetype>(data.size(), 40)))));
        return std::nullopt;
    }
    const QByteArrayView countText = data.first(firstSeparator).trimmed();
    bool numeric = !countText.isEmpty() && countText.size() <= 3;
    for (char c : countText)
        numeric &= c >= '0' && c <= '9';
    if (!numeric) {
        setError(errorMessage,
                 QStringLiteral("port list reply ('G') starts with \"%1\" where the port count belongs")
                     .arg(QString::fromLatin1(countText.first(std::min<qsizetype>(countText.size(), 40)))));
        return std::nullopt;
    }

    PortList list;
    list.announcedCount = countText.toByteArray().toInt();
    QByteArrayView rest = data.sliced(firstSeparator + 1);
    for (int index = 0; !rest.isEmpty(); ++index) {
        const qsizetype separator = rest.indexOf(';');
        const QByteArrayView field = separator < 0 ? rest : rest.first(separator);
        rest = separator < 0 ? QByteArrayView() : rest.sliced(separator + 1);

        const QString entry = QString::fromUtf8(field).trimmed();
        if (entry.isEmpty() || isPlaceholder(entry))
            continue;
        list.ports.append(RadioPort{.index = index, .entry = entry, .description = withoutPortName(entry, index)});
    }
    return list;
}

QString describeEngine(const std::optional<EngineVersion> &version, const QList<RadioPort> &ports)
{
    QStringList lines;
    if (version)
        lines << QStringLiteral("Engine version %1").arg(version->text());
    for (const RadioPort &port : ports)
        lines << QStringLiteral("Port %1: %2").arg(port.index + 1).arg(port.description);
    return lines.join(QLatin1Char('\n'));
}

} // namespace korvale::agwpe
