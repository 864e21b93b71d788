#include "stationdetailstext.h"

#include "hextext.h"
#include "stationmodel.h"

#include <QDateTime>
#include <QStringList>

namespace korvale::stations {

namespace {

QString air(QByteArrayView text)
{
    QByteArray out;
    ax25::appendEscapedInfo(out, text);
    return QString::fromUtf8(out);
}

QString positionText(const PositionFix &fix)
{
    aprs::Packet packet;
    packet.latitude = fix.latitude;
    packet.longitude = fix.longitude;
    packet.resolutionM = 18.52;
    QByteArray out;
    aprs::appendPosition(out, packet);
    return QString::fromUtf8(out) + QStringLiteral(" (%1, %2)").arg(fix.latitude, 0, 'f', 5).arg(fix.longitude, 0, 'f', 5);
}

} // namespace

QString blockText(const Packet &packet, const BlockLayout &layout)
{
    QStringList lines{headerLine(packet.utc, packet.byteCount, QLatin1Char(':'))};
    if (layout.decodedLine)
        lines += decodedLine(packet, nullptr, layout.portLabel(packet));
    if (layout.showsAprsLine(packet))
        lines += aprsLine(packet, layout.units);
    if (layout.hexAndText) {
        const QString hex = QString::fromLatin1(packet.hexText());
        lines += hex;
        lines += QStringLiteral("ASCII:");
        lines += HexToText(hex);
    }
    return lines.join(QLatin1Char('\n'));
}

QString telemetryText(const TelemetryLabels &labels)
{
    if (labels.utc == 0)
        return {};
    const QList<QByteArrayView> names = telemetryFields(labels.names);
    const QList<QByteArrayView> units = telemetryFields(labels.units);
    QStringList parts;
    for (int i = 0; i < labels.valueCount; ++i) {
        const QString name = i < names.size() && !names[i].isEmpty() ? air(names[i]) : QStringLiteral("A%1").arg(i + 1);
        QString part = name + u' ' + QString::number(scaledTelemetry(labels, i), 'g', 6);
        if (i < units.size() && !units[i].isEmpty())
            part += u' ' + air(units[i]);
        parts += part;
    }
    if (!labels.valueBits.isEmpty()) {
        // Names of the bits follow the five values' names in PARM.
        QStringList on;
        for (qsizetype b = 0; b < labels.valueBits.size(); ++b) {
            if (labels.valueBits[b] == '1' && aprs::MaxTelemetryValues + b < names.size())
                on += air(names[aprs::MaxTelemetryValues + b]);
        }
        QString bits = QStringLiteral("bits ") + QString::fromLatin1(labels.valueBits);
        if (!on.isEmpty())
            bits += QStringLiteral(" (") + on.join(QStringLiteral(", ")) + u')';
        parts += bits;
    }
    return parts.join(QStringLiteral(", "));
}

QString detailsHtml(const StationDetails &details, const BlockLayout &layout)
{
    QString html = QStringLiteral("<h3>%1</h3>").arg(details.name.toHtmlEscaped());
    if (!details.kept) {
        html += QStringLiteral("<p>%1</p>")
                    .arg(QObject::tr("No details are kept for this station any more: the details of the least "
                                     "recently heard stations make room for busier ones."));
        return html;
    }
    html += QStringLiteral("<h4>%1</h4>").arg(QObject::tr("Positions (UTC, newest first)"));
    if (details.positions.empty()) {
        html += QStringLiteral("<p>%1</p>").arg(QObject::tr("No position heard."));
    } else {
        html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
        for (auto it = details.positions.rbegin(); it != details.positions.rend(); ++it) {
            html += QStringLiteral("<tr><td style=\"white-space:pre\">%1</td><td style=\"white-space:pre\">  %2</td></tr>")
                        .arg(utcText(it->utc), positionText(*it).toHtmlEscaped());
        }
        html += QStringLiteral("</table>");
    }
    html += QStringLiteral("<h4>%1</h4><table cellspacing=\"0\" cellpadding=\"2\">").arg(QObject::tr("Heard on"));
    for (const auto &[path, frames] : details.paths)
        html += QStringLiteral("<tr><td style=\"white-space:pre\">%1</td><td align=\"right\">&nbsp;%2</td></tr>")
                    .arg(path.toHtmlEscaped(), QString::number(frames));
    if (details.otherPathFrames > 0) {
        html += QStringLiteral("<tr><td>%1</td><td align=\"right\">&nbsp;%2</td></tr>")
                    .arg(QObject::tr("other paths"))
                    .arg(details.otherPathFrames);
    }
    html += QStringLiteral("</table>");
    const TelemetryLabels &telemetry = details.telemetry;
    if (!telemetry.isEmpty()) {
        html += QStringLiteral("<h4>%1</h4>").arg(QObject::tr("Telemetry"));
        const QString values = telemetryText(telemetry);
        if (!values.isEmpty()) {
            html += QStringLiteral("<p>%1 (%2 UTC, #%3)</p>")
                        .arg(values.toHtmlEscaped(), utcText(telemetry.utc), air(telemetry.sequence).toHtmlEscaped());
        } else {
            html += QStringLiteral("<p>%1</p>").arg(QObject::tr("Labels heard, no report yet."));
        }
    }
    html += QStringLiteral("<h4>%1</h4><pre>").arg(QObject::tr("Last packets"));
    QStringList blocks;
    for (const Packet &packet : details.packets)
        blocks += blockText(packet, layout).toHtmlEscaped();
    html += blocks.join(QStringLiteral("\n\n")) + QStringLiteral("</pre>");
    return html;
}

} // namespace korvale::stations
