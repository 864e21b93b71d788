// One engine as the operator describes it: its kind, a short name, where it
// is (host and port, or a serial device and speed), the text a KISS TNC is
// sent on opening, and whether it is used. The list of them is kept in
// settings.ini:
//
//   [MODEM1]   engine 1's host and port, as always (Modem1Host, Modem1Port)
//   [ENGINE1]  engine 1's other fields, only while one differs from the
//              default (an enabled AGWPE engine without a name)
//   [ENGINE2], [ENGINE3], ...  the further engines, numbered without gaps
//
// An [ENGINEn] section holds Kind (agwpe, kiss-tcp, kiss-serial), Name,
// Enabled (1 or 0), then Host and Port for the TCP kinds (not in [ENGINE1]:
// those stay in [MODEM1]), Device and Speed for a serial line, and Init for
// the KISS kinds. Keys that do not apply to the kind are removed on a write.
#pragma once

#include "endpoint.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace korvale {

class IniFile;

enum class EngineKind { Agwpe, KissTcp, KissSerial };

// The most engines one run watches. Each is a connection, a capture file,
// an indicator and a line of the Engines window; a station watches a few,
// and a file or a command line with thousands is a mistake, not a setup:
// 2,000 took 209 MB and 9 s to start.
inline constexpr int MaxEngines = 32;

// "agwpe", "kiss-tcp", "kiss-serial": the words of settings.ini and of the
// command line.
QStringView engineKindWord(EngineKind kind);
// The kind a word names, without regard to case; nullopt for any other word.
std::optional<EngineKind> engineKindOfWord(QStringView word);

struct EngineSettings
{
    static constexpr QStringView DefaultSpeed = u"9600";
    static constexpr QStringView DefaultKissPort = u"8001";

    EngineKind kind = EngineKind::Agwpe;
    QString name;          // empty: displayName() makes one
    Endpoint endpoint;     // the TCP kinds
    QString device;        // a serial line: /dev/ttyUSB0, /dev/pts/3, COM3
    QString speed = DefaultSpeed.toString(); // as typed, like the port
    QString init;          // as typed, "\r" escapes and all (kiss::decodeInitText)
    bool enabled = true;

    bool isSerial() const { return kind == EngineKind::KissSerial; }
    bool isKiss() const { return kind != EngineKind::Agwpe; }
    // The name, or when none was given, "host:port" ("[::1]:8001" for an
    // IPv6 host) or the device's file name ("ttyUSB0").
    QString displayName() const;
    // Where the engine is, for a tooltip or a list: "host:port" or
    // "device@speed".
    QString address() const;

    friend bool operator==(const EngineSettings &, const EngineSettings &) = default;
};

// The first thing wrong with an engine's fields, in the words of the
// settings dialog: "No address specified" and the port's texts for the TCP
// kinds, "No device specified" and the speed's texts for a serial line;
// nullopt when usable. The init text is checked by kiss::decodeInitText.
std::optional<QString> engineError(const EngineSettings &engine);

// The engines stored in ini, in order, never fewer than one (engine 1 from
// [MODEM1] and [ENGINE1]) nor more than MaxEngines (a section beyond them
// is a problem). A value that cannot be used is added to problems,
// naming its section and key: an unknown kind leaves the engine AGWPE and
// disabled, so nothing connects to a place the operator did not mean.
QList<EngineSettings> readEngines(const IniFile &ini, QStringList *problems = nullptr);

// Writes engines (not empty) into ini as described above and removes the
// sections of engines beyond the list, up to MaxEngines; stops at the first failed write
// (false). Engine 1's host and port are written even when unchanged, as the
// settings dialog always did; nothing else is written that would not change.
bool writeEngines(IniFile &ini, const QList<EngineSettings> &engines);

// An engine as the command line gives it, or why the text is none:
//   agwpe:HOST:PORT   kiss-tcp:HOST:PORT   kiss-serial:DEVICE[@SPEED]
// An IPv6 host goes in brackets ("kiss-tcp:[::1]:8001"); the speed defaults
// to 9600. The fields are checked as engineError() checks them; error says
// what is wrong without repeating the text.
struct EngineSpec
{
    std::optional<EngineSettings> engine;
    QString error;
};
EngineSpec parseEngineSpec(QStringView text);

// The section of engine number (1-based) besides [MODEM1].
QString engineSection(qsizetype number);

} // namespace korvale
