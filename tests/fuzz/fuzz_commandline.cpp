// The programs' command lines from fuzzer bytes, and the file layout
// korvale's leads to: parsing never fails hard, every outcome carries the
// text it promises, no argument list puts files beside an executable in a
// system folder unless --portable or a settings.ini there asks for it, and
// korvale-convert never writes a capture to a terminal unasked.
//
// Input: a flags byte (bit 0: settings.ini beside the executable, bit 1:
// its folder is writable), then
// NUL-separated UTF-8 pieces: the executable's folder (made absolute), then
// the arguments after the program's name, given to both programs.

#include "commandline.h"
#include "convertcommandline.h"
#include "filelayout.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvale::layout;
using namespace Qt::StringLiterals;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_commandline: %s\n", what);
        std::abort();
    }
}

bool isCleanAbsolute(const QString &path)
{
    return QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path;
}

QString absolute(const QString &path)
{
    return QDir::cleanPath(u'/' + path);
}

void checkLayout(const CommandLineOptions &options, quint8 flags, const QString &exeDir)
{
    LayoutInputs inputs;
    inputs.executableDir = exeDir;
    inputs.settingsBesideExecutable = flags & 1;
    inputs.executableDirWritable = flags & 2;
    inputs.installPrefix = u"/usr/local"_s;
    inputs.configHome = u"/home/op/.config"_s;
    inputs.dataHome = u"/home/op/.local/share"_s;
    inputs.portableRequested = options.portable;
    // currentLayoutInputs() makes the overrides absolute; so does this.
    if (!options.settingsFile.isEmpty())
        inputs.settingsOverride = absolute(options.settingsFile);
    if (!options.logDir.isEmpty())
        inputs.logDirOverride = absolute(options.logDir);

    const FileLayout layout = resolveFileLayout(inputs);
    check(isCleanAbsolute(layout.settingsFile), "settings file not a clean absolute path");
    check(isCleanAbsolute(layout.logDir), "log folder not a clean absolute path");
    if (options.portable)
        check(layout.rule == LayoutRule::Portable, "--portable did not give the portable layout");
    if (!inputs.settingsOverride.isEmpty())
        check(layout.settingsFile == inputs.settingsOverride, "--settings not followed");
    if (!inputs.logDirOverride.isEmpty())
        check(layout.logDir == inputs.logDirOverride, "--log-dir not followed");
    if (isSystemFolder(exeDir, inputs.installPrefix) && !options.portable && !inputs.settingsBesideExecutable)
        check(layout.rule == LayoutRule::Installed, "portable layout in a system folder");
    if (layout.rule == LayoutRule::Installed) {
        if (inputs.settingsOverride.isEmpty())
            check(layout.settingsFile == u"/home/op/.config/korvale/settings.ini"_s, "installed settings elsewhere");
        if (inputs.logDirOverride.isEmpty())
            check(layout.logDir == u"/home/op/.local/share/korvale/log"_s, "installed log elsewhere");
    }
}

void checkConvert(const QStringList &arguments)
{
    using korvale::commandline::Action;
    using korvale::convert::parseConvertCommandLine;
    const korvale::convert::ConvertCommandLine result = parseConvertCommandLine(arguments, false);
    switch (result.action) {
    case Action::Run:
        check(result.text.isEmpty(), "converter: text with a run");
        check(!result.options.inputs.isEmpty(), "converter: a run without inputs");
        check(!result.options.output.isEmpty(), "converter: a run without an output");
        break;
    case Action::ShowHelp:
        check(result.text.startsWith(u"Usage: korvale-convert [options] INPUT...\n"_s), "converter: help");
        break;
    case Action::ShowVersion:
        check(result.text.startsWith(u"korvale-convert "_s) && result.text.endsWith(u'\n'), "converter: version");
        break;
    case Action::UsageError:
        check(result.text.endsWith(u"See korvale-convert --help.\n"_s), "converter: usage error without its hint");
        break;
    }
    // A terminal on standard output refuses a capture to standard output
    // and changes nothing else.
    const korvale::convert::ConvertCommandLine onTerminal = parseConvertCommandLine(arguments, true);
    if (onTerminal.action != result.action) {
        check(result.action == Action::Run && result.options.format == korvale::convert::Format::Pcap
                      && result.options.output == u"-"_s && onTerminal.action == Action::UsageError,
              "converter: a terminal changed more than a capture's run");
    } else {
        check(onTerminal.text == result.text, "converter: a terminal changed a text");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // helpText() takes nothing from the application, but Qt warns without one.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 flags = data[0];
    const QList<QByteArray> pieces = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1)
                                         .split('\0');
    const QString exeDir = absolute(QString::fromUtf8(pieces.first()));
    QStringList arguments{exeDir + u"/korvale"_s};
    for (qsizetype i = 1; i < pieces.size(); ++i)
        arguments.append(QString::fromUtf8(pieces.at(i)));

    const CommandLineResult result = parseCommandLine(arguments);
    switch (result.action) {
    case CommandLineAction::Run:
        check(result.text.isEmpty(), "text with a run");
        checkLayout(result.options, flags, exeDir);
        break;
    case CommandLineAction::ShowHelp:
        check(result.text == helpText(), "help differs from helpText()");
        break;
    case CommandLineAction::ShowVersion:
        check(result.text == versionText(), "version differs from versionText()");
        break;
    case CommandLineAction::UsageError:
        check(result.text.endsWith(u"See korvale --help.\n"_s), "usage error without its hint");
        break;
    default:
        check(false, "unknown action");
    }

    arguments.first() = exeDir + u"/korvale-convert"_s;
    checkConvert(arguments);
    return 0;
}
