// korvaled: the run as a service, with QCoreApplication only (no Qt Gui,
// no widgets, no display), for a station that runs day and night without
// a screen. systemd starts it (packaging/systemd/korvaled.service); it
// runs as it is anywhere else.
#include "clock.h"
#include "commandline.h"
#include "daemoncommandline.h"
#include "filelayout.h"
#include "journal.h"
#include "service.h"
#include "signalwatcher.h"
#include "systemdnotifier.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace layout = korvale::layout;
namespace service = korvale::service;
namespace commandline = korvale::commandline;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvaled"));

    const service::DaemonCommandLine commandLine = service::parseDaemonCommandLine(QCoreApplication::arguments());
    switch (commandLine.action) {
    case commandline::Action::ShowHelp:
    case commandline::Action::ShowVersion:
        std::fputs(commandLine.text.toLocal8Bit().constData(), stdout);
        return 0;
    case commandline::Action::UsageError:
        std::fputs(("korvaled: " + commandLine.text).toLocal8Bit().constData(), stderr);
        return commandline::ExitUsage;
    case commandline::Action::Run:
        break;
    }
    const layout::ConnectIntervalResult connectInterval = layout::connectIntervalFrom(
            qEnvironmentVariableIsSet(layout::ConnectIntervalVariable)
                    ? std::optional(qEnvironmentVariable(layout::ConnectIntervalVariable))
                    : std::nullopt);
    if (!connectInterval.error.isEmpty()) {
        std::fputs(("korvaled: " + connectInterval.error).toLocal8Bit().constData(), stderr);
        return commandline::ExitUsage;
    }

    // Without options, where the window keeps its files for this user.
    const service::DaemonOptions &options = commandLine.options;
    const layout::FileLayout files = layout::resolveFileLayout(
            layout::currentLayoutInputs(false, options.settingsFile, options.logDir));

    korvale::SystemClock clock;
    service::Journal journal;
    service::SystemdNotifier notifier = service::SystemdNotifier::fromEnvironment();
    service::Service::Setup setup;
    setup.settingsFile = files.settingsFile;
    setup.logDir = files.logDir;
    setup.dataDir = options.dataDir.isEmpty() ? files.dataDir : QDir(options.dataDir).absolutePath();
    setup.engines = options.engines;
    setup.clock = &clock;
    setup.connectInterval = connectInterval.interval;
    service::Service daemon(setup, journal, notifier);

    // Watched before the start, so a signal that comes meanwhile waits in
    // the event loop.
    korvale::SignalWatcher signalWatcher;
    signalWatcher.watchReload();
    QObject::connect(&signalWatcher, &korvale::SignalWatcher::terminationRequested, &app, [&daemon] {
        daemon.stop();
        QCoreApplication::quit();
    });
    QObject::connect(&signalWatcher, &korvale::SignalWatcher::reloadRequested, &daemon, &service::Service::reload);

    if (!daemon.start())
        return 1;
    return app.exec();
}
