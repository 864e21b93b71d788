// Station calls as the operator gives them for "my station": the call
// itself and patterns of the calls it also answers to ("N0CALL-*").
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace korvale {

// Why call is not an AX.25 call: one to six letters or digits, then
// optionally '-' and an SSID 0 to 15. nullopt for a good call.
std::optional<QString> callError(QStringView call);

// Why pattern is not a call pattern: letters, digits, '-', '*' (any run
// of characters) and '?' (one character), at most 12 characters, with
// something besides wildcards. nullopt for a good pattern.
std::optional<QString> callPatternError(QStringView pattern);

// The patterns of a list as the operator types it: apart by commas or blanks.
QStringList splitCallPatterns(QStringView text);

// Whether call matches pattern, letters in either case.
bool callMatches(QStringView pattern, QByteArrayView call);

// My call and its patterns, asked for every addressee: "N0CALL" also
// matches "N0CALL-0", the same station.
class CallMatcher
{
public:
    CallMatcher() = default;
    CallMatcher(const QString &call, const QStringList &patterns);

    bool isEmpty() const { return m_patterns.isEmpty(); }
    bool matches(QByteArrayView call) const;

private:
    QStringList m_patterns;
};

} // namespace korvale
