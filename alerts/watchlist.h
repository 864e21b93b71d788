// The alerts' watch list: the entries an operator keeps in [ALERTS]
// (Watch1=call N0CALL-*, Watch2=filter aprs:weather from:K1*) and the
// built-in "a message to me", held against each received packet.
//
// A call entry is a call pattern (core/callpattern.h: '*' any run of
// characters, '?' one; a trailing "-*" takes SSID 0 too) held against the
// station heard; a filter entry is
// any expression the monitor's filter takes, held against the frame. The
// station heard is the frame's source, or for a third-party packet the
// source inside it: the station the packet speaks for.
#pragma once

#include "callpattern.h"
#include "packetfilter.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace korvale {
class Packet;
}

namespace korvale::alerts {

struct WatchEntry
{
    enum class Kind : quint8 { Call, Filter };

    Kind kind = Kind::Call;
    QString text; // the pattern or the expression, as typed (blanks around it dropped)

    friend bool operator==(const WatchEntry &, const WatchEntry &) = default;
};

// "call" or "filter".
QString kindName(WatchEntry::Kind kind);

// The entry as settings.ini keeps it: "call N0CALL-*", "filter aprs:weather".
QString storedText(const WatchEntry &entry);

struct WatchEntryParse
{
    std::optional<WatchEntry> entry; // set when the text is a good entry
    QString error;                   // otherwise: what is wrong, naming where
    // The entry as far as it reads, good or not, for the dialog to show it
    // to be mended: without a known kind word, a call entry of the whole text.
    WatchEntry read;
};

// Reads an entry as stored: a kind word, blanks, then the pattern or the
// expression. Checks the pattern (callPatternError) or compiles the filter
// (its own error, with the place in the expression). Never throws.
WatchEntryParse parseStoredEntry(QStringView stored);

// Why entry cannot be watched, as the operator reads it; nullopt for a good
// one. A filter's error names its term and where it starts:
// `"type:UX" at character 6: unknown frame type "UX"; the types are ...`.
std::optional<QString> entryError(const WatchEntry &entry);

// One alert the list raised for a packet.
struct WatchHit
{
    int entry = -1;       // index into the list; MessageToMe for the built-in one
    QString station;      // the station heard (the key of "once per station")
    QString key;          // what a re-alert is counted by: entry and station, and a message's id
    QString summary;      // the notification's title
    QString body;         // its text: plain text, from the air shown escaped (<0xNN>)
};

inline constexpr int MessageToMe = -1;

// The entries compiled once; matching a packet then allocates only for a hit.
class WatchList
{
public:
    WatchList() = default;
    // Entries that do not compile are left out (the dialog refuses them;
    // a hand-edited file's are reported at start).
    WatchList(const std::vector<WatchEntry> &entries, const CallMatcher &myCalls, bool messagesToMe);

    bool isEmpty() const { return m_entries.empty() && !watchesMessages(); }
    bool watchesMessages() const { return m_messagesToMe && !m_myCalls.isEmpty(); }

    // Every hit of the packet, the message to me first, then the entries in
    // their order. Packets that are not radio frames raise nothing.
    std::vector<WatchHit> hits(const Packet &packet) const;

private:
    struct Compiled
    {
        WatchEntry entry;
        std::optional<filter::Filter> filter; // Filter entries
    };

    std::vector<Compiled> m_entries;
    CallMatcher m_myCalls;
    bool m_messagesToMe = false;
};

} // namespace korvale::alerts
