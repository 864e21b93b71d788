// Program entry: theme, title, the three windows in their order, the event loop.
#include "about.h"
#include "clock.h"
#include "errortext.h"
#include "korvalevelmora.h"
#include "notifier.h"
#include "settings.h"
#include "signalwatcher.h"
#include "theme.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvale"));
    QApplication::setApplicationDisplayName(QString());

    korvale::substituteMissingFonts();
    const QString theme = QString::fromUtf16(korvale::DefaultTheme);
    if (!korvale::TrySetStyle(theme)) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf16(korvale::ApplicationTitle),
                        korvale::styleNotFoundMessage(theme), QMessageBox::Close);
        box.exec();
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/korvale.png")));

    korvale::SystemClock clock;
    korvale::MessageBoxReporter reporter;
    korvale::Environment environment;
    environment.baseDir = QCoreApplication::applicationDirPath();
    environment.clock = &clock;
    environment.reporter = &reporter;

    TForm1 Form1(environment);
    TAboutBox AboutBox;
    TSettingsBox SettingsBox(Form1.settingsPath(), reporter);
    Form1.setDialogs(&AboutBox, &SettingsBox);

    korvale::SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &korvale::SignalWatcher::terminationRequested, &Form1, &QWidget::close);
    QObject::connect(&Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    Form1.show();
    return app.exec();
}
