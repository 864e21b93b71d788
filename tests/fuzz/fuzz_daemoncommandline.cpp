// korvaled's command line from fuzzer bytes: parsing never fails hard,
// every outcome carries the text it promises (a usage error ends with where
// the help is), and a run's options hold no empty path and at most the
// engines a run watches.
//
// Input: NUL-separated UTF-8 pieces, the arguments after the program's name.

#include "daemoncommandline.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvale;
using namespace korvale::service;
using namespace Qt::StringLiterals;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_daemoncommandline: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // QCommandLineParser asks the application for its name.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments{u"korvaled"_s};
    for (const QByteArray &piece : QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0'))
        arguments << QString::fromUtf8(piece);
    const DaemonCommandLine result = parseDaemonCommandLine(arguments);
    switch (result.action) {
    case commandline::Action::Run:
        check(result.text.isEmpty(), "a run with a text");
        check(!arguments.contains(u"--settings"_s) || !result.options.settingsFile.isEmpty(), "an empty --settings");
        check(result.options.engines.size() <= MaxEngines, "more engines than a run watches");
        break;
    case commandline::Action::ShowHelp:
        check(result.text.startsWith(u"Usage: korvaled"_s), "a help without its usage line");
        break;
    case commandline::Action::ShowVersion:
        check(result.text.startsWith(u"korvaled "_s) && result.text.endsWith(u'\n'), "a wrong version line");
        break;
    case commandline::Action::UsageError:
        check(result.text.endsWith(u"See korvaled --help.\n"_s), "a usage error without its pointer to --help");
        break;
    }
    return 0;
}
