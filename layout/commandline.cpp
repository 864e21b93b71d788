#include "commandline.h"

#include "packetfilter.h"
#include "strtoint.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace korvale::layout {

namespace {

const QString HelpOption = commandline::HelpOption.toString();
const QString VersionOption = commandline::VersionOption.toString();
const QString SettingsOption = u"settings"_s;
const QString LogDirOption = u"log-dir"_s;
const QString PortableOption = u"portable"_s;
const QString FilterOption = u"filter"_s;
const QString EngineOption = u"engine"_s;

void declareOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        u"Watches packet engines that speak the AGWPE TCP/IP API (Direwolf, SoundModem) or KISS over\n"
        "TCP or a serial line (hardware TNCs), shows every frame they receive and logs each one.\n"
        "\n"
        "Files: when the executable's folder holds settings.ini, or is a writable folder outside /usr,\n"
        "/opt and the install prefix's bin, settings.ini and log/ are kept beside the executable\n"
        "(portable). Otherwise settings are kept in $XDG_CONFIG_HOME/korvale/settings.ini\n"
        "(~/.config/korvale/) and logs in $XDG_DATA_HOME/korvale/log/ (~/.local/share/korvale/log/)."_s);
    commandline::addHelpAndVersionOptions(parser);
    parser.addOptions({
        {SettingsOption, u"Read and write the settings in this file instead."_s, u"file"_s},
        {LogDirOption, u"Write logs and captures to this folder instead."_s, u"folder"_s},
        {PortableOption, u"Keep settings.ini and log/ beside the executable, wherever it is."_s},
        {FilterOption, u"Start with this packet filter, e.g. \"call:N0CALL-* type:UI\" (syntax in the README)."_s,
         u"text"_s},
        {EngineOption,
         u"Watch this engine instead of the configured ones, for this run only; repeat it for several:\n"
         "agwpe:HOST:PORT, kiss-tcp:HOST:PORT or kiss-serial:DEVICE[@SPEED] (IPv6 hosts in brackets)."_s,
         u"engine"_s},
    });
}

CommandLineResult usageError(const QString &text)
{
    return {CommandLineAction::UsageError, {}, commandline::usageErrorText(u"korvale", text)};
}

} // namespace

CommandLineResult parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    declareOptions(parser);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(HelpOption))
        return {CommandLineAction::ShowHelp, {}, helpText()};
    if (parser.isSet(VersionOption))
        return {CommandLineAction::ShowVersion, {}, versionText()};
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"Unexpected argument \"%1\"."_s.arg(parser.positionalArguments().constFirst()));

    CommandLineResult result;
    for (const QString &name : {SettingsOption, LogDirOption, FilterOption}) {
        if (parser.values(name).size() > 1)
            return usageError(u"--%1 given more than once."_s.arg(name));
    }
    for (const QString &name : {SettingsOption, LogDirOption}) {
        if (parser.isSet(name) && parser.value(name).isEmpty())
            return usageError(u"--%1 needs a non-empty path."_s.arg(name));
    }
    // A filter that does not parse is refused here, where the operator
    // typed it, rather than shown in red in a window opened for nothing.
    const QString filterText = parser.value(FilterOption);
    const filter::ParseResult parsed = filter::parseFilter(filterText);
    if (!parsed.filter) {
        return usageError(u"--filter: \"%1\" at character %2: %3."_s.arg(
                parsed.error.term, QString::number(parsed.error.position + 1), parsed.error.message));
    }
    if (const qsizetype given = parser.values(EngineOption).size(); given > MaxEngines)
        return usageError(u"--engine given %1 times: Korvale watches at most %2 engines."_s.arg(given).arg(MaxEngines));
    for (const QString &text : parser.values(EngineOption)) {
        EngineSpec engine = parseEngineSpec(text);
        if (!engine.engine)
            return usageError(u"--engine \"%1\": %2."_s.arg(text, engine.error));
        result.options.engines << *engine.engine;
    }
    result.options.portable = parser.isSet(PortableOption);
    result.options.settingsFile = parser.value(SettingsOption);
    result.options.logDir = parser.value(LogDirOption);
    result.options.filter = filterText;
    return result;
}

QString helpText()
{
    QCommandLineParser parser;
    declareOptions(parser);
    return commandline::helpText(parser, u"korvale");
}

ConnectIntervalResult connectIntervalFrom(const std::optional<QString> &value)
{
    ConnectIntervalResult result;
    if (!value || value->isEmpty())
        return result;
    const std::optional<qint32> ms = strictToInt(*value);
    if (!ms || *ms < 1 || *ms > DefaultConnectInterval.count()) {
        result.error = u"%1 must be a whole number of milliseconds from 1 to %2, not \"%3\"\n"_s.arg(
                QLatin1StringView(ConnectIntervalVariable)).arg(DefaultConnectInterval.count()).arg(*value);
        return result;
    }
    result.interval = std::chrono::milliseconds(*ms);
    return result;
}

QString versionText()
{
    return commandline::versionText(u"korvale");
}

} // namespace korvale::layout
