#include "callpattern.h"

#include "glob.h"

namespace korvale {

namespace {

bool isCallCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// '?' matches one character, letters match in either case.
bool globMatches(QStringView pattern, QByteArrayView call)
{
    return wildcardMatches(pattern, call, [](QChar p, char c) {
        return p == u'?' || upper(p.unicode()) == upper(char16_t(uchar(c)));
    });
}

} // namespace

std::optional<QString> callError(QStringView call)
{
    const qsizetype dash = call.indexOf(u'-');
    const QStringView base = dash < 0 ? call : call.left(dash);
    if (base.isEmpty() || base.size() > 6)
        return QStringLiteral("The call \"%1\" must have one to six letters or digits before any SSID")
            .arg(call.toString());
    for (const QChar c : base) {
        if (!isCallCharacter(c))
            return QStringLiteral("The call \"%1\" may have only letters and digits before its SSID")
                .arg(call.toString());
    }
    if (dash >= 0) {
        const QStringView ssid = call.sliced(dash + 1);
        bool ok = false;
        const int value = ssid.toInt(&ok);
        const bool digitsOnly = !ssid.isEmpty() && ssid.size() <= 2
                && std::all_of(ssid.begin(), ssid.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!ok || !digitsOnly || value > 15)
            return QStringLiteral("The call \"%1\" must end in an SSID from 0 to 15 after its '-'")
                .arg(call.toString());
    }
    return std::nullopt;
}

std::optional<QString> callPatternError(QStringView pattern)
{
    if (pattern.isEmpty() || pattern.size() > 12)
        return QStringLiteral("The pattern \"%1\" must have one to twelve characters").arg(pattern.toString());
    bool literal = false;
    for (const QChar c : pattern) {
        if (isCallCharacter(c))
            literal = true;
        else if (c != u'-' && c != u'*' && c != u'?')
            return QStringLiteral("The pattern \"%1\" may have only letters, digits, '-', '*' and '?'")
                .arg(pattern.toString());
    }
    if (!literal)
        return QStringLiteral("The pattern \"%1\" would match every station").arg(pattern.toString());
    return std::nullopt;
}

QStringList splitCallPatterns(QStringView text)
{
    QStringList patterns;
    for (const QStringView part : text.tokenize(u',')) {
        for (const QStringView word : part.split(u' ', Qt::SkipEmptyParts))
            patterns += word.trimmed().toString();
    }
    patterns.removeAll(QString());
    return patterns;
}

bool callMatches(QStringView pattern, QByteArrayView call)
{
    return globMatches(pattern, call);
}

CallMatcher::CallMatcher(const QString &call, const QStringList &patterns)
{
    if (!call.isEmpty()) {
        m_patterns += call;
        if (!call.contains(u'-'))
            m_patterns += call + QStringLiteral("-0");
    }
    m_patterns += patterns;
}

bool CallMatcher::matches(QByteArrayView call) const
{
    for (const QString &pattern : m_patterns) {
        if (globMatches(pattern, call))
            return true;
    }
    return false;
}

} // namespace korvale
