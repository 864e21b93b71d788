#include "positiontext.h"

#include <cmath>

namespace korvale::geo {

namespace {

enum class Axis { Latitude, Longitude };

// The character at, or a null one past either end.
QChar charAt(QStringView text, qsizetype at)
{
    return at >= 0 && at < text.size() ? text[at] : QChar();
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDegreeMark(QChar c)
{
    // ° and the ordinal º keyboards offer for it, or a letter d.
    return c == u'\u00B0' || c == u'\u00BA' || c == u'd' || c == u'D';
}

bool isMinuteMark(QChar c)
{
    return c == u'\'' || c == u'\u2032' || c == u'\u2019';
}

bool isSecondMark(QChar c)
{
    return c == u'"' || c == u'\u2033' || c == u'\u201D';
}

// +1 or -1 for a hemisphere letter of the axis, 0 for any other character.
int hemisphere(QChar c, Axis axis)
{
    const char16_t upper = c.toUpper().unicode();
    if (axis == Axis::Latitude)
        return upper == u'N' ? 1 : upper == u'S' ? -1 : 0;
    return upper == u'E' ? 1 : upper == u'W' ? -1 : 0;
}

// Reads the text left to right; the first fault stops it with a message.
class Reader
{
public:
    explicit Reader(QStringView text) : m_text(text) {}

    std::optional<double> coordinate(Axis axis);
    bool separator();
    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }
    void failRest(const QString &what) { fail(what, m_at); }
    QString error() const { return m_error; }

private:
    QChar peek() const { return m_at < m_text.size() ? m_text[m_at] : QChar(); }
    void skipBlanks()
    {
        while (m_at < m_text.size() && isBlank(m_text[m_at]))
            ++m_at;
    }
    // The index after the blanks from m_at, without moving.
    qsizetype afterBlanks() const
    {
        qsizetype at = m_at;
        while (at < m_text.size() && isBlank(m_text[at]))
            ++at;
        return at;
    }
    std::optional<double> number();
    void fail(const QString &what, qsizetype from);

    QStringView m_text;
    qsizetype m_at = 0;
    QString m_error;
};

void Reader::fail(const QString &what, qsizetype from)
{
    if (!m_error.isEmpty())
        return;
    // Enough of the text to find the place; an operator's line is short.
    constexpr qsizetype Shown = 24;
    QStringView rest = m_text.sliced(std::min(from, m_text.size()));
    QString shown = rest.left(Shown).toString();
    if (rest.size() > Shown)
        shown += u'\u2026';
    m_error = shown.isEmpty() ? QStringLiteral("%1 (at the end)").arg(what)
                              : QStringLiteral("%1 (at \"%2\")").arg(what, shown);
}

std::optional<double> Reader::number()
{
    const qsizetype start = m_at;
    while (isDigit(peek()))
        ++m_at;
    if (m_at == start)
        return std::nullopt;
    if (peek() == u'.') {
        ++m_at;
        const qsizetype decimals = m_at;
        while (isDigit(peek()))
            ++m_at;
        if (m_at == decimals) {
            m_at = start;
            return std::nullopt;
        }
    }
    bool ok = false;
    const double value = m_text.sliced(start, m_at - start).toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        m_at = start;
        return std::nullopt;
    }
    return value;
}

std::optional<double> Reader::coordinate(Axis axis)
{
    const QString name = axis == Axis::Latitude ? QStringLiteral("latitude") : QStringLiteral("longitude");
    skipBlanks();
    const qsizetype start = m_at;

    int sign = hemisphere(peek(), axis);
    const bool prefixed = sign != 0;
    if (prefixed) {
        ++m_at;
        skipBlanks();
    }
    if (peek() == u'-' || peek() == u'+') {
        if (prefixed) {
            fail(name + QStringLiteral(": a sign and a hemisphere letter together"), start);
            return std::nullopt;
        }
        sign = peek() == u'-' ? -1 : 1;
        ++m_at;
    }
    const bool signed_ = sign != 0 && !prefixed;

    const std::optional<double> degrees = number();
    if (!degrees) {
        fail(name + QStringLiteral(": expected a number of degrees"), m_at);
        return std::nullopt;
    }
    double value = *degrees;

    if (isDegreeMark(peek())) {
        ++m_at;
        if (isDigit(charAt(m_text, afterBlanks()))) {
            skipBlanks();
            const qsizetype minutesAt = m_at;
            const std::optional<double> minutes = number();
            if (!minutes || !isMinuteMark(peek())) {
                fail(name + QStringLiteral(": minutes must end with '"), minutesAt);
                return std::nullopt;
            }
            ++m_at;
            if (*degrees != std::floor(*degrees)) {
                fail(name + QStringLiteral(": degrees must be whole when minutes follow"), start);
                return std::nullopt;
            }
            if (*minutes >= 60) {
                fail(name + QStringLiteral(": minutes must be below 60"), start);
                return std::nullopt;
            }
            value += *minutes / 60;

            if (isDigit(charAt(m_text, afterBlanks()))) {
                skipBlanks();
                const qsizetype secondsAt = m_at;
                const std::optional<double> seconds = number();
                // '' stands for " where the keyboard has no double mark.
                const bool doubled = isMinuteMark(peek()) && isMinuteMark(charAt(m_text, m_at + 1));
                if (!seconds || !(isSecondMark(peek()) || doubled)) {
                    fail(name + QStringLiteral(": seconds must end with \""), secondsAt);
                    return std::nullopt;
                }
                m_at += doubled ? 2 : 1;
                if (*minutes != std::floor(*minutes)) {
                    fail(name + QStringLiteral(": minutes must be whole when seconds follow"), start);
                    return std::nullopt;
                }
                if (*seconds >= 60) {
                    fail(name + QStringLiteral(": seconds must be below 60"), start);
                    return std::nullopt;
                }
                value += *seconds / 3600;
            }
        }
    }

    // "72W 49N": the two given the other way round. After the latitude's
    // blanks an E or W may begin the longitude; nothing follows a longitude.
    const Axis other = axis == Axis::Latitude ? Axis::Longitude : Axis::Latitude;
    const QChar next = axis == Axis::Latitude ? peek() : charAt(m_text, afterBlanks());
    if (hemisphere(next, other) != 0 && hemisphere(next, axis) == 0) {
        fail(name + (axis == Axis::Latitude ? QStringLiteral(" takes N or S: the latitude comes first")
                                            : QStringLiteral(" takes E or W: the longitude comes second")), start);
        return std::nullopt;
    }

    // A hemisphere letter after it, unless one came before or a sign did.
    const qsizetype letterAt = afterBlanks();
    const int suffix = hemisphere(charAt(m_text, letterAt), axis);
    if (suffix != 0) {
        if (prefixed || signed_) {
            fail(name + (prefixed ? QStringLiteral(": two hemisphere letters")
                                  : QStringLiteral(": a sign and a hemisphere letter together")), start);
            return std::nullopt;
        }
        sign = suffix;
        m_at = letterAt + 1;
    }
    if (sign < 0)
        value = -value;

    const double limit = axis == Axis::Latitude ? 90.0 : 180.0;
    if (std::abs(value) > limit) {
        fail(name + QStringLiteral(": must be within %1 degrees").arg(limit), start);
        return std::nullopt;
    }
    return value;
}

bool Reader::separator()
{
    const qsizetype before = m_at;
    skipBlanks();
    if (peek() == u',') {
        ++m_at;
        skipBlanks();
    }
    if (m_at == m_text.size()) {
        fail(QStringLiteral("a longitude must follow the latitude"), m_at);
        return false;
    }
    // "49.0583-72.0292" is more likely a typing slip than a position.
    const bool apart = m_at > before || hemisphere(charAt(m_text, before - 1), Axis::Latitude) != 0;
    if (!apart) {
        fail(QStringLiteral("put a blank or a comma between latitude and longitude"), m_at);
        return false;
    }
    return true;
}

bool looksLikeLocator(QStringView text)
{
    return text.size() >= 2 && text[0].isLetter() && text[1].isLetter();
}

} // namespace

PositionText parsePosition(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {std::nullopt, QStringLiteral("no position given")};

    if (looksLikeLocator(trimmed)) {
        if (const std::optional<Position> centre = fromLocator(trimmed))
            return {centre, QString()};
        return {std::nullopt,
                QStringLiteral("\"%1\" is not a Maidenhead locator of 4, 6 or 8 characters such as FN31pr")
                    .arg(trimmed.left(24).toString())};
    }

    if (trimmed.count(u',') > 1)
        return {std::nullopt, QStringLiteral("more than one comma: the decimal mark is a point, "
                                             "and one comma may part latitude and longitude")};

    Reader reader(trimmed);
    const std::optional<double> latitude = reader.coordinate(Axis::Latitude);
    if (!latitude || !reader.separator())
        return {std::nullopt, reader.error()};
    const std::optional<double> longitude = reader.coordinate(Axis::Longitude);
    if (!longitude)
        return {std::nullopt, reader.error()};
    if (!reader.atEnd()) {
        reader.failRest(QStringLiteral("unexpected text after the longitude"));
        return {std::nullopt, reader.error()};
    }
    return {Position{*latitude, *longitude}, QString()};
}

QString positionText(Position position)
{
    return QStringLiteral("%1 %2").arg(position.latitude, 0, 'f', 6).arg(position.longitude, 0, 'f', 6);
}

} // namespace korvale::geo
