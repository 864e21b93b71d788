// Program entry: the command line, where files go, theme, title, the three
// windows in their order, the event loop.
#include "about.h"
#include "clock.h"
#include "commandline.h"
#include "errortext.h"
#include "filelayout.h"
#include "korvalevelmora.h"
#include "notifier.h"
#include "parentconsole.h"
#include "processend.h"
#include "programsettings.h"
#include "settings.h"
#include "signalwatcher.h"
#include "theme.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>

namespace layout = korvale::layout;

namespace {

// --help and --version are answered before any window exists, so they
// work without a display.
std::optional<int> answerWithoutWindows(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const layout::CommandLineResult result = layout::parseCommandLine(arguments);
    if (result.action == layout::CommandLineAction::ShowHelp || result.action == layout::CommandLineAction::ShowVersion) {
        std::fputs(result.text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    return std::nullopt;
}

void useTheme()
{
    korvale::substituteMissingFonts();
    const QString theme = QString::fromUtf16(korvale::DefaultTheme);
    if (!korvale::TrySetStyle(theme)) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf16(korvale::ApplicationTitle),
                        korvale::styleNotFoundMessage(theme), QMessageBox::Close);
        box.exec();
    }
}

int runProgram(int argc, char *argv[])
{
    korvale::useParentConsole();
    if (const std::optional<int> status = answerWithoutWindows(argc, argv))
        return *status;

    QApplication app(argc, argv); // takes Qt's own options such as -platform
    QApplication::setApplicationName(QStringLiteral("Korvale"));
    QApplication::setApplicationDisplayName(QString());
    // Wayland finds the window's icon and name through the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.korvale.Korvale"));

    const layout::CommandLineResult commandLine = layout::parseCommandLine(QCoreApplication::arguments());
    if (commandLine.action == layout::CommandLineAction::UsageError) {
        std::fputs(("korvale: " + commandLine.text).toLocal8Bit().constData(), stderr);
        return layout::ExitUsage;
    }
    const layout::ConnectIntervalResult connectInterval = layout::connectIntervalFrom(
            qEnvironmentVariableIsSet(layout::ConnectIntervalVariable)
                    ? std::optional(qEnvironmentVariable(layout::ConnectIntervalVariable))
                    : std::nullopt);
    if (!connectInterval.error.isEmpty()) {
        std::fputs(("korvale: " + connectInterval.error).toLocal8Bit().constData(), stderr);
        return layout::ExitUsage;
    }
    const layout::FileLayout files = layout::resolveFileLayout(layout::currentLayoutInputs(
            commandLine.options.portable, commandLine.options.settingsFile, commandLine.options.logDir));

    useTheme();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/korvale.png")));

    korvale::SystemClock clock;
    korvale::MessageBoxReporter reporter;
    // Folders of our own are made whole; beside a portable executable the
    // log folder keeps its own message when it cannot be made.
    QStringList folders{QFileInfo(files.settingsFile).absolutePath()};
    const bool logDirChecked = files.rule == layout::LayoutRule::Installed || !commandLine.options.logDir.isEmpty();
    if (logDirChecked)
        folders << files.logDir;
    for (const QString &folder : folders) {
        if (const std::optional<QString> error = layout::ensureFolder(folder))
            reporter.message(QStringLiteral("Error: ") + *error);
    }

    // Read once here; the windows ask this object from now on.
    korvale::ProgramSettings settings(files.settingsFile);

    korvale::Environment environment;
    environment.settings = &settings;
    environment.logDir = files.logDir;
    environment.logDirChecked = logDirChecked;
    environment.dataDir = files.dataDir;
    environment.clock = &clock;
    environment.reporter = &reporter;
    environment.filter = commandLine.options.filter;
    environment.engines = commandLine.options.engines;
    environment.connectInterval = connectInterval.interval;

    TForm1 Form1(environment);
    TAboutBox AboutBox;
    TSettingsBox SettingsBox(settings, reporter);
    Form1.setDialogs(&AboutBox, &SettingsBox);

    korvale::SignalWatcher signalWatcher;
    // A shutdown that no one at the window asked for reports to standard
    // error: a box would wait for a click that never comes.
    const auto closeUnattended = [&reporter, &Form1] {
        reporter.reportToStandardError();
        Form1.close();
    };
    QObject::connect(&signalWatcher, &korvale::SignalWatcher::terminationRequested, &Form1, closeUnattended);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &Form1,
                     [&reporter] { reporter.reportToStandardError(); });
    QObject::connect(&Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    Form1.show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    return korvale::endProcess(runProgram(argc, argv));
}
