// The monitor's filter: a line of terms, each of which a packet must pass.
// A term is key:value (call:N0CALL, type:UI, aprs:message, ...), values
// separated by commas for alternatives, or a word that the information text
// (or the APRS comment or status as decoded) must hold; -term must fail. The keys are one table in packetfilter.cpp,
// which filterSyntaxHelp() shows and the errors name; the APRS keys and the
// fields they select on are those of the APRS field table (aprsfields.h).
//
// The text is compiled once into a Filter; matching a packet then costs a
// few comparisons per term and allocates nothing (but the decoding of the
// packet a third-party packet carries, for an APRS term), since it runs on
// every shown packet.
#pragma once

#include "aprs.h"
#include "ax25.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace korvale::filter {

// A call pattern, matched against the call as shown: "N0CALL" for SSID 0,
// "N0CALL-7" otherwise. '*' stands for any run of characters, and a
// trailing "-*" also takes SSID 0, so N0CALL-* is every SSID of N0CALL.
class CallPattern
{
public:
    // pattern in upper case, already checked.
    explicit CallPattern(QByteArrayView pattern);

    bool matches(const ax25::DecodedAddress &address) const;
    // The same rules for a call given as text, such as a message's
    // addressee ("N0CALL-7", "BLN1"); compared in upper case.
    bool matchesText(QByteArrayView shown) const;

private:
    // How the part after the '-' is held against the SSID.
    enum class SsidRule : quint8 {
        ShownForm, // no '-' but a '*': the whole pattern against the shown form
        Any,       // "-*"
        Number,    // "-7", or no '-' at all for 0
        Glob,      // "-1*"
    };

    QByteArray m_base;      // before the '-', or the whole pattern
    QByteArray m_ssidGlob;
    SsidRule m_ssidRule = SsidRule::Number;
    quint8 m_ssid = 0;
    bool m_baseGlob = false;
};

struct Term
{
    enum class Kind : quint8 {
        Port, Engine, EngineKind, Type, Pid, Flag, AprsType, From, To, Via, Call, MessageTo, ObjectName, Word
    };

    Kind kind = Kind::Word;
    bool negated = false;
    // Any of the comma-separated values passes the term.
    std::vector<int> numbers;           // Port (0-based), EngineKind (the character), Type, Pid
    ax25::Flags flags;                  // Flag: any of these set
    std::vector<CallPattern> calls;     // From, To, Via, Call, MessageTo
    std::vector<QByteArray> names;      // ObjectName, Engine: patterns, upper case; AprsType: type names
    QByteArray word;                    // Word: UTF-8, A-Z folded to lower case
    QLatin1StringView aprsKey;          // AprsType, MessageTo, ObjectName: the fields' filter key
};

class Filter
{
public:
    // True when the filter has no terms: every packet passes.
    bool isEmpty() const { return m_terms.empty(); }
    const std::vector<Term> &terms() const { return m_terms; }

    // port counts from 0, -1 when unknown; kind is the engine's kind of
    // frame, RadioFrameKind for a received radio frame; aprs is the frame's
    // APRS packet, when it was decoded (the APRS terms pass nothing
    // without it); engineName is the name of the packet's engine in upper
    // case UTF-8 (engineNameKey()), empty when it has none (engine: passes
    // nothing then).
    bool matches(const ax25::DecodedFrame &frame, int port, char kind = ax25::RadioFrameKind,
                 const aprs::Packet *aprs = nullptr, QByteArrayView engineName = {}) const;

private:
    friend struct FilterBuilder;
    std::vector<Term> m_terms; // cheapest kinds first
};

// Why a filter text did not compile, and where.
struct FilterError
{
    QString message;        // e.g. "unknown frame type \"UX\""
    qsizetype position = 0; // of the failed term in the text, in UTF-16 units from 0
    qsizetype length = 0;   // of that term; an unclosed quote runs to the end
    QString term;           // text.mid(position, length): the term as typed
};

struct ParseResult
{
    std::optional<Filter> filter; // set when the whole text compiled
    FilterError error;            // otherwise
};

ParseResult parseFilter(QStringView text);

// An engine's name as Filter::matches() takes it: made once per name, not
// once per packet.
QByteArray engineNameKey(const QString &name);

inline bool matches(const Filter &filter, const ax25::DecodedFrame &frame, int port,
                    char kind = ax25::RadioFrameKind, const aprs::Packet *aprs = nullptr,
                    QByteArrayView engineName = {})
{
    return filter.matches(frame, port, kind, aprs, engineName);
}

// The filter syntax in a few lines, for the filter field's tool tip.
QString filterSyntaxHelp();

} // namespace korvale::filter
