#include "daemoncommandline.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace korvale::service {

namespace {

const QString HelpOption = commandline::HelpOption.toString();
const QString VersionOption = commandline::VersionOption.toString();
const QString SettingsOption = u"settings"_s;
const QString LogDirOption = u"log-dir"_s;
const QString DataDirOption = u"data-dir"_s;
const QString EngineOption = u"engine"_s;

void declareOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        u"Watches packet engines that speak the AGWPE TCP/IP API (Direwolf, SoundModem) or KISS over\n"
        "TCP or a serial line, with no window: logs and captures every frame they receive, one log and\n"
        "one capture per UTC day, and keeps the stations heard in a database. SIGHUP reads the\n"
        "settings again, SIGTERM ends it. Messages go to standard error, for the journal.\n"
        "\n"
        "Without options the files are where korvale keeps them; the system service runs\n"
        "korvaled --settings /etc/korvale/settings.ini --log-dir /var/lib/korvale/log\n"
        "--data-dir /var/lib/korvale."_s);
    commandline::addHelpAndVersionOptions(parser);
    parser.addOptions({
        {SettingsOption, u"Read the settings from this file (settings.ini's layout)."_s, u"file"_s},
        {LogDirOption, u"Write logs and captures to this folder."_s, u"folder"_s},
        {DataDirOption, u"Keep the station database (stations.sqlite) in this folder."_s, u"folder"_s},
        {EngineOption,
         u"Watch this engine instead of the configured ones; repeat it for several:\n"
         "agwpe:HOST:PORT, kiss-tcp:HOST:PORT or kiss-serial:DEVICE[@SPEED] (IPv6 hosts in brackets)."_s,
         u"engine"_s},
    });
}

DaemonCommandLine usageError(const QString &text)
{
    return {commandline::Action::UsageError, {}, commandline::usageErrorText(u"korvaled", text)};
}

} // namespace

DaemonCommandLine parseDaemonCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    declareOptions(parser);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(HelpOption))
        return {commandline::Action::ShowHelp, {}, daemonHelpText()};
    if (parser.isSet(VersionOption))
        return {commandline::Action::ShowVersion, {}, commandline::versionText(u"korvaled")};
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"Unexpected argument \"%1\"."_s.arg(parser.positionalArguments().constFirst()));

    DaemonCommandLine result;
    for (const QString &name : {SettingsOption, LogDirOption, DataDirOption}) {
        if (parser.values(name).size() > 1)
            return usageError(u"--%1 given more than once."_s.arg(name));
        if (parser.isSet(name) && parser.value(name).isEmpty())
            return usageError(u"--%1 needs a non-empty path."_s.arg(name));
    }
    if (const qsizetype given = parser.values(EngineOption).size(); given > MaxEngines)
        return usageError(u"--engine given %1 times: Korvale watches at most %2 engines."_s.arg(given).arg(MaxEngines));
    for (const QString &text : parser.values(EngineOption)) {
        EngineSpec engine = parseEngineSpec(text);
        if (!engine.engine)
            return usageError(u"--engine \"%1\": %2."_s.arg(text, engine.error));
        result.options.engines << *engine.engine;
    }
    result.options.settingsFile = parser.value(SettingsOption);
    result.options.logDir = parser.value(LogDirOption);
    result.options.dataDir = parser.value(DataDirOption);
    return result;
}

QString daemonHelpText()
{
    QCommandLineParser parser;
    declareOptions(parser);
    return commandline::helpText(parser, u"korvaled");
}

} // namespace korvale::service
