#include "enginesettings.h"

#include "errortext.h"
#include "inifile.h"
#include "strtoint.h"

#include <algorithm>
#include <array>
#include <variant>

namespace korvale {

namespace {

constexpr QStringView KindKey = u"Kind";
constexpr QStringView NameKey = u"Name";
constexpr QStringView EnabledKey = u"Enabled";
constexpr QStringView HostKey = u"Host";
constexpr QStringView PortKey = u"Port";
constexpr QStringView DeviceKey = u"Device";
constexpr QStringView SpeedKey = u"Speed";
constexpr QStringView InitKey = u"Init";

// Fast enough for any serial line a TNC sits on, and what termios can name.
constexpr qint32 MaxSpeed = 4'000'000;

struct KindWord
{
    EngineKind kind;
    QStringView word;
};

constexpr std::array<KindWord, 3> KindWords{{
        {EngineKind::Agwpe, u"agwpe"},
        {EngineKind::KissTcp, u"kiss-tcp"},
        {EngineKind::KissSerial, u"kiss-serial"},
}};

Endpoint defaultEndpoint(EngineKind kind)
{
    Endpoint endpoint;
    if (kind == EngineKind::KissTcp)
        endpoint.port = EngineSettings::DefaultKissPort.toString();
    return endpoint;
}

// The fields every [ENGINEn] section may hold; host and port only when
// they are not in [MODEM1].
EngineSettings readEngineSection(const IniFile &ini, const QString &section,
                                 const std::optional<Endpoint> &modem, QStringList *problems)
{
    EngineSettings engine;
    const QString kindText = ini.readString(section, KindKey, QString());
    if (std::optional<EngineKind> kind = engineKindOfWord(kindText)) {
        engine.kind = *kind;
    } else if (!kindText.isEmpty()) {
        engine.enabled = false;
        if (problems) {
            *problems << QStringLiteral("settings.ini [%1] %2: '%3' is not an engine kind (agwpe, kiss-tcp, "
                                        "kiss-serial); the engine stays off")
                                 .arg(section, KindKey, settingText(kindText));
        }
    }
    engine.name = ini.readString(section, NameKey, QString());
    engine.enabled = engine.enabled && ini.readInteger(section, EnabledKey, 1) != 0;
    const Endpoint defaults = defaultEndpoint(engine.kind);
    engine.endpoint = modem ? *modem
                            : Endpoint{ini.readString(section, HostKey, defaults.host),
                                       ini.readString(section, PortKey, defaults.port)};
    engine.device = ini.readString(section, DeviceKey, QString());
    engine.speed = ini.readString(section, SpeedKey, EngineSettings::DefaultSpeed.toString());
    engine.init = ini.readString(section, InitKey, QString());
    return engine;
}

// Engine 1 as the program always knew it: [ENGINE1] would add nothing. The
// serial and KISS fields do not matter to an AGWPE engine.
// Every section of the name: a second one that a person left in the file
// would otherwise come to the fore once the first is gone.
bool removeEverySection(IniFile &ini, const QString &section)
{
    while (ini.hasSection(section)) {
        if (!ini.removeSection(section))
            return false;
    }
    return true;
}

bool isDefaultFirst(const EngineSettings &engine)
{
    return engine.kind == EngineKind::Agwpe && engine.name.isEmpty() && engine.enabled;
}

// Writes value under key when it applies to the engine, removes the key
// otherwise.
bool putOrRemove(IniFile &ini, const QString &section, QStringView key, bool applies, const QString &value)
{
    return applies ? ini.writeString(section, key, value) : ini.removeKey(section, key);
}

bool writeEngineSection(IniFile &ini, const QString &section, const EngineSettings &engine, bool withEndpoint)
{
    const bool tcp = !engine.isSerial();
    return ini.writeString(section, KindKey, engineKindWord(engine.kind).toString())
            && putOrRemove(ini, section, NameKey, !engine.name.isEmpty(), engine.name)
            && ini.writeInteger(section, EnabledKey, engine.enabled)
            && putOrRemove(ini, section, HostKey, withEndpoint && tcp, engine.endpoint.host)
            && putOrRemove(ini, section, PortKey, withEndpoint && tcp, engine.endpoint.port)
            && putOrRemove(ini, section, DeviceKey, engine.isSerial(), engine.device)
            && putOrRemove(ini, section, SpeedKey, engine.isSerial(), engine.speed)
            && putOrRemove(ini, section, InitKey, engine.isKiss() && !engine.init.isEmpty(), engine.init);
}

} // namespace

QStringView engineKindWord(EngineKind kind)
{
    for (const KindWord &entry : KindWords) {
        if (entry.kind == kind)
            return entry.word;
    }
    return KindWords.front().word;
}

std::optional<EngineKind> engineKindOfWord(QStringView word)
{
    for (const KindWord &entry : KindWords) {
        if (word.compare(entry.word, Qt::CaseInsensitive) == 0)
            return entry.kind;
    }
    return std::nullopt;
}

QString EngineSettings::displayName() const
{
    if (!name.isEmpty())
        return name;
    if (isSerial()) {
        const qsizetype cut = std::max(device.lastIndexOf(u'/'), device.lastIndexOf(u'\\'));
        return device.mid(cut + 1);
    }
    return address();
}

QString EngineSettings::address() const
{
    if (isSerial())
        return device + u'@' + speed;
    const bool ipv6 = endpoint.host.contains(u':');
    return (ipv6 ? u'[' + endpoint.host + u']' : endpoint.host) + u':' + endpoint.port;
}

std::optional<QString> engineError(const EngineSettings &engine)
{
    if (!engine.isSerial())
        return endpointError(engine.endpoint);
    if (engine.device.isEmpty())
        return QStringLiteral("No device specified");
    const std::optional<qint32> speed = strictToInt(engine.speed);
    if (!speed)
        return QStringLiteral("'%1' is not a valid integer value").arg(settingText(engine.speed));
    if (*speed < 1 || *speed > MaxSpeed)
        return QStringLiteral("Speed %1 is out of range 1..%2").arg(*speed).arg(MaxSpeed);
    return std::nullopt;
}

namespace {

// "HOST:PORT" or "[IPV6]:PORT" into an endpoint, or the reason it is none.
std::variant<Endpoint, QString> hostAndPort(QStringView text)
{
    QStringView host;
    QStringView rest;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return QStringLiteral("the IPv6 host has no closing bracket");
        host = text.sliced(1, close - 1);
        rest = text.sliced(close + 1);
        if (!rest.startsWith(u':'))
            return QStringLiteral("a port must follow the host, as HOST:PORT");
    } else {
        const qsizetype colon = text.indexOf(u':');
        if (colon < 0)
            return QStringLiteral("a port must follow the host, as HOST:PORT");
        host = text.first(colon);
        rest = text.sliced(colon);
        if (rest.sliced(1).contains(u':'))
            return QStringLiteral("an IPv6 host goes in brackets, as [::1]:8001");
    }
    return Endpoint{host.toString(), rest.sliced(1).toString()};
}

} // namespace

EngineSpec parseEngineSpec(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    const std::optional<EngineKind> kind = engineKindOfWord(text.first(std::max<qsizetype>(colon, 0)));
    if (colon < 0 || !kind)
        return {std::nullopt, QStringLiteral("it must start with agwpe:, kiss-tcp: or kiss-serial:")};
    const QStringView rest = text.sliced(colon + 1);
    EngineSettings engine;
    engine.kind = *kind;
    if (engine.isSerial()) {
        const qsizetype at = rest.lastIndexOf(u'@');
        engine.device = (at < 0 ? rest : rest.first(at)).toString();
        if (at >= 0)
            engine.speed = rest.sliced(at + 1).toString();
    } else {
        std::variant<Endpoint, QString> endpoint = hostAndPort(rest);
        if (const QString *error = std::get_if<QString>(&endpoint))
            return {std::nullopt, *error};
        engine.endpoint = std::get<Endpoint>(endpoint);
    }
    if (std::optional<QString> error = engineError(engine))
        return {std::nullopt, *error};
    return {engine, {}};
}

QString engineSection(qsizetype number)
{
    return QStringLiteral("ENGINE%1").arg(number);
}

QList<EngineSettings> readEngines(const IniFile &ini, QStringList *problems)
{
    QList<EngineSettings> engines;
    engines << readEngineSection(ini, engineSection(1), readEndpoint(ini), problems);
    qsizetype number = 2;
    for (; number <= MaxEngines && ini.hasSection(engineSection(number)); ++number)
        engines << readEngineSection(ini, engineSection(number), std::nullopt, problems);
    if (problems && number > MaxEngines && ini.hasSection(engineSection(number))) {
        *problems << QStringLiteral("settings.ini [%1]: Korvale watches at most %2 engines; this engine and any "
                                    "after it are not used")
                             .arg(engineSection(number))
                             .arg(MaxEngines);
    }
    return engines;
}

bool writeEngines(IniFile &ini, const QList<EngineSettings> &engines)
{
    if (engines.isEmpty())
        return false;
    const EngineSettings &first = engines.front();
    if (!ini.writeString(EndpointSection, EndpointHostKey, first.endpoint.host)
        || !ini.writeString(EndpointSection, EndpointPortKey, first.endpoint.port))
        return false;
    const bool firstWritten = isDefaultFirst(first) ? removeEverySection(ini, engineSection(1))
                                                    : writeEngineSection(ini, engineSection(1), first, false);
    if (!firstWritten)
        return false;
    for (qsizetype i = 1; i < engines.size(); ++i) {
        if (!writeEngineSection(ini, engineSection(i + 1), engines[i], true))
            return false;
    }
    // The sections of engines removed from the end of the list; those
    // beyond the engines watched were never read, and stay as they are.
    for (qsizetype number = engines.size() + 1; number <= MaxEngines && ini.hasSection(engineSection(number));
         ++number) {
        if (!removeEverySection(ini, engineSection(number)))
            return false;
    }
    return true;
}

} // namespace korvale
