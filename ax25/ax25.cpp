#include "ax25.h"

#include <algorithm>

namespace korvale::ax25 {

namespace {

void setError(QString *errorMessage, const QString &text)
{
    if (errorMessage)
        *errorMessage = text;
}

QString quoted(QByteArrayView text)
{
    return u'"' + QString::fromLatin1(text) + u'"';
}

bool isUpperAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Engines print bytes that are not printable as "<0xNN>"; reading them back
// the same way lets a line copied from a monitor rebuild the same frame.
QByteArray unescapeInfo(QByteArrayView text)
{
    QByteArray info;
    info.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 5 < text.size() && text[i + 1] == '0' && text[i + 2] == 'x'
            && text[i + 5] == '>') {
            const int high = hexValue(text[i + 3]);
            const int low = hexValue(text[i + 4]);
            if (high >= 0 && low >= 0) {
                info.append(char(high << 4 | low));
                i += 5;
                continue;
            }
        }
        info.append(text[i]);
    }
    return info;
}

void appendAddress(QByteArray &out, const Address &address, quint8 flags)
{
    for (int i = 0; i < MaxCallLength; ++i) {
        const char c = i < address.call.size() ? address.call[i] : ' ';
        out.append(char(quint8(c) << 1));
    }
    out.append(char(SsidReservedBits | quint8(address.ssid << 1) | flags));
}

} // namespace

QByteArray Address::text() const
{
    return ssid == 0 ? call : call + '-' + QByteArray::number(ssid);
}

bool isValidCall(QByteArrayView call)
{
    if (call.isEmpty() || call.size() > MaxCallLength)
        return false;
    return std::all_of(call.begin(), call.end(), isUpperAlnum);
}

std::optional<Address> parseAddress(QByteArrayView text, QString *errorMessage)
{
    const qsizetype dash = text.indexOf('-');
    const QByteArrayView call = dash < 0 ? text : text.first(dash);
    if (!isValidCall(call)) {
        setError(errorMessage,
                 QStringLiteral("bad call sign %1: 1 to 6 upper-case letters and digits expected")
                     .arg(quoted(text)));
        return std::nullopt;
    }
    Address address{.call = call.toByteArray()};
    if (dash >= 0) {
        const QByteArrayView digits = text.sliced(dash + 1);
        const bool allDigits = !digits.isEmpty() && digits.size() <= 2
            && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int ssid = allDigits ? digits.toByteArray().toInt() : -1;
        if (ssid < 0 || ssid > MaxSsid) {
            setError(errorMessage,
                     QStringLiteral("bad SSID in %1: a number from 0 to 15 expected").arg(quoted(text)));
            return std::nullopt;
        }
        address.ssid = ssid;
    }
    return address;
}

std::optional<UiFrame> parseMonitorLine(QByteArrayView line, QString *errorMessage)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);

    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        setError(errorMessage, QStringLiteral("no ':' before the information part"));
        return std::nullopt;
    }
    const QByteArrayView path = line.first(colon);
    const qsizetype arrow = path.indexOf('>');
    if (arrow < 0) {
        setError(errorMessage, QStringLiteral("no '>' between source and destination"));
        return std::nullopt;
    }

    UiFrame frame;
    const auto source = parseAddress(path.first(arrow), errorMessage);
    if (!source)
        return std::nullopt;
    frame.source = *source;

    // Destination, then the digipeaters, separated by commas.
    QByteArrayView rest = path.sliced(arrow + 1);
    int index = 0;
    int lastRepeated = -1;
    for (;;) {
        const qsizetype comma = rest.indexOf(',');
        QByteArrayView field = comma < 0 ? rest : rest.first(comma);
        const bool isDigipeater = index > 0;
        const bool starred = field.endsWith('*');
        if (starred) {
            if (!isDigipeater) {
                setError(errorMessage,
                         QStringLiteral("'*' after the destination %1: only digipeaters are marked as repeated")
                             .arg(quoted(field)));
                return std::nullopt;
            }
            field.chop(1);
        }
        if (isDigipeater && index > MaxDigipeaters) {
            setError(errorMessage, QStringLiteral("more than %1 digipeaters").arg(MaxDigipeaters));
            return std::nullopt;
        }
        const auto address = parseAddress(field, errorMessage);
        if (!address)
            return std::nullopt;
        if (isDigipeater) {
            frame.digipeaters.append(*address);
            if (starred)
                lastRepeated = index - 1;
        } else {
            frame.destination = *address;
        }
        ++index;
        if (comma < 0)
            break;
        rest = rest.sliced(comma + 1);
    }
    // A digipeater that repeated the frame implies the ones before it did.
    for (int i = 0; i <= lastRepeated; ++i)
        frame.digipeaters[i].repeated = true;

    frame.info = unescapeInfo(line.sliced(colon + 1));
    if (frame.info.size() > MaxInfoLength) {
        setError(errorMessage,
                 QStringLiteral("information part of %1 bytes, at most %2 allowed")
                     .arg(frame.info.size())
                     .arg(MaxInfoLength));
        return std::nullopt;
    }
    return frame;
}

std::optional<QList<UiFrame>> parseMonitorText(QByteArrayView text, QString *errorMessage)
{
    QList<UiFrame> frames;
    int lineNumber = 0;
    while (!text.isEmpty()) {
        ++lineNumber;
        const qsizetype newline = text.indexOf('\n');
        QByteArrayView line = newline < 0 ? text : text.first(newline);
        text = newline < 0 ? QByteArrayView() : text.sliced(newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        QString lineError;
        const auto frame = parseMonitorLine(line, &lineError);
        if (!frame) {
            setError(errorMessage, QStringLiteral("line %1: %2").arg(lineNumber).arg(lineError));
            return std::nullopt;
        }
        frames.append(*frame);
    }
    return frames;
}

QByteArray encode(const UiFrame &frame)
{
    QByteArray out;
    out.reserve((2 + frame.digipeaters.size()) * AddressSize + 2 + frame.info.size());
    const bool hasDigipeaters = !frame.digipeaters.isEmpty();
    appendAddress(out, frame.destination, SsidHBit);
    appendAddress(out, frame.source, SsidHBit | (hasDigipeaters ? 0 : SsidEndBit));
    for (qsizetype i = 0; i < frame.digipeaters.size(); ++i) {
        const Address &digipeater = frame.digipeaters[i];
        const bool last = i == frame.digipeaters.size() - 1;
        appendAddress(out, digipeater, (digipeater.repeated ? SsidHBit : 0) | (last ? SsidEndBit : 0));
    }
    out.append(char(ControlUi));
    out.append(char(PidNoLayer3));
    out.append(frame.info);
    return out;
}

QByteArray encodeMonitorLine(QByteArrayView line, QString *errorMessage)
{
    const auto frame = parseMonitorLine(line, errorMessage);
    return frame ? encode(*frame) : QByteArray();
}

} // namespace korvale::ax25
