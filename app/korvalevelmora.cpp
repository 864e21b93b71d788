#include "korvalevelmora.h"
#include "ui_korvalevelmora.h"

#include "about.h"
#include "alertsdialog.h"
#include "desktopalerts.h"
#include "engineindicators.h"
#include "enginesdialog.h"
#include "enginestatus.h"
#include "fileopener.h"
#include "filterfield.h"
#include "menukeys.h"
#include "monitortoolbar.h"
#include "monitorview.h"
#include "mystationdialog.h"
#include "programsettings.h"
#include "reporter.h"
#include "settings.h"
#include "statuspanel.h"
#include "thememenu.h"
#include "uifont.h"
#include "version.h"
#include "viewactions.h"
#include "windowplacement.h"
#include "windowviews.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <cstdio>

using namespace korvale;

namespace {

// Like a timer's Enabled switch: turning on a timer that runs already
// changes nothing, its phase included.
void enableTimer(QTimer &timer)
{
    if (!timer.isActive())
        timer.start();
}

// With neither the desktop's notifications nor a tray (a bare X server),
// alerts go to standard error: the status bar's one panel is the local
// clock's.
void alertToStandardError(const alerts::Notification &n)
{
    std::fprintf(stderr, "Alert: %s: %s\n", qUtf8Printable(n.summary), qUtf8Printable(n.body));
}

} // namespace

TForm1::TForm1(const Environment &environment, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , m_env(environment)
    , m_settings(*environment.settings)
    , m_alertOutput(new alerts::DesktopAlerts(windowIcon(), alertToStandardError, this))
    , m_run(environment.runSetup(m_alertOutput))
    , ClientSocketModem1(m_run.firstEngineLink())
    , TimerModemConnect(m_run.connectTimer())
{
    ui->setupUi(this);
    setWindowTitle(version::MainWindowTitle);
    // The window's own font; the status panel gives its boxes theirs.
    setFont(uiFont(u"Segoe UI", 12));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    setPalette(windowPalette);
    m_statusPanel = new StatusPanel(*ui, *m_env.clock, m_run.counters(), m_env.monitorRefreshInterval, this);
    ui->Image1->installEventFilter(this);
    ui->RichEdit1->setTimeSeparator(m_env.clock->timeSeparator());
    ui->RichEdit1->setRefreshInterval(m_env.monitorRefreshInterval);
    buildMenus();
    buildViews();
    installMnemonics(*ui->MainMenu1);
    // About is the program's only help.
    useStandardKeys(*ui->ActionOpenFile, *ui->N5, *ui->N3, *this);
    m_engineStatus = new EngineStatus(*ui->LabelModemStatus1, *ui->StatusBar1, m_run, this);
    connect(&m_run, &LiveRun::enginesChanged, this, &TForm1::showEngineNames);
    connect(&m_run.alerts(), &alerts::AlertCenter::shown, this, [this] {
        if (m_settings.alerts().sound)
            QApplication::beep();
    });
    // Every change of what the run goes by reaches it in one call.
    m_alertProblems = m_run.applySettings(runSettingsOf(m_settings, m_env.engines));
    for (auto changed : {&ProgramSettings::enginesChanged, &ProgramSettings::captureChanged,
                         &ProgramSettings::myStationChanged, &ProgramSettings::alertsChanged})
        connect(&m_settings, changed, this, &TForm1::applySettings);
    startTimers();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::applySettings()
{
    m_run.applySettings(runSettingsOf(m_settings, m_env.engines));
}

// The group boxes keep their places and sizes; the monitor takes all the
// room the window has beyond its designed size. The designed client area
// is the smallest the window gets.
void TForm1::buildViews()
{
    ui->clientArea->setMinimumSize(ui->clientArea->size());
    ui->clientArea->installEventFilter(this);
    m_views = new WindowViews(*this, m_run, m_settings, *m_env.reporter, *ui->RichEdit1, *ui->MenuView);
    connect(m_views, &WindowViews::shownChanged, this, &TForm1::applyBlockLayout); // a capture names its engine
    m_toolBar = new MonitorToolBar(*this, *ui->RichEdit1, *ui->clientArea, *ui->MenuView, ui->ActionDecodedLine,
                                   m_env.filter);
    connect(m_views, &WindowViews::stationActivated, this,
            [this](const QString &call) { m_toolBar->filterFor(QStringLiteral("call:") + call); });
    m_viewActions = new ViewActions(*ui, m_settings, *m_env.reporter, this);
    connect(m_viewActions, &ViewActions::layoutChanged, this, &TForm1::applyBlockLayout);
    m_themeMenu = new ThemeMenu(*ui->MenuView, m_theme);
    connect(m_themeMenu, &ThemeMenu::chosen, this, [this](ThemeVariant variant) {
        setTheme(variant);
        reportWriteFailure(m_settings.setTheme(themeVariantName(variant)));
    });
}

void TForm1::buildMenus()
{
    connect(ui->N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(ui->ActionEngines, &QAction::triggered, this, &TForm1::openEngines);
    // File > My station..., beside Settings: the settings dialog's layout
    // holds the engine's endpoint and nothing else.
    auto *myStation = new QAction(tr("My station..."), this);
    myStation->setObjectName(QStringLiteral("ActionMyStation"));
    ui->N1->insertAction(ui->ActionOpenFile, myStation);
    connect(myStation, &QAction::triggered, this, [this] {
        if (!m_myStationDialog)
            m_myStationDialog = new MyStationDialog(m_settings, *m_env.reporter, this);
        m_myStationDialog->exec();
    });
    auto *alertsAction = new QAction(tr("Alerts..."), this);
    alertsAction->setObjectName(QStringLiteral("ActionAlerts"));
    ui->N1->insertAction(ui->ActionOpenFile, alertsAction);
    connect(alertsAction, &QAction::triggered, this, [this] {
        if (!m_alertsDialog)
            m_alertsDialog = new alerts::AlertsDialog(m_settings, *m_env.reporter, this);
        m_alertsDialog->exec();
    });
    connect(ui->N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(ui->N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(ui->N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(ui->ActionOpenFile, &QAction::triggered, this,
            [this] { m_views->files().ask(QFileInfo(m_run.log().fileName()).absolutePath()); });
}

// The timers run from the moment the window is built, before FormCreate.
void TForm1::startTimers()
{
    TimerModemConnect.setObjectName(QStringLiteral("TimerModemConnect"));
    TimerLastPacket.setObjectName(QStringLiteral("TimerLastPacket"));
    TimerDateTime.setObjectName(QStringLiteral("TimerDateTime"));
    TimerLastPacket.setInterval(m_env.lastPacketInterval);
    TimerDateTime.setInterval(m_env.dateTimeInterval);
    connect(&TimerLastPacket, &QTimer::timeout, this, &TForm1::TimerLastPacketTimer);
    connect(&TimerDateTime, &QTimer::timeout, this, &TForm1::TimerDateTimeTimer);
    TimerLastPacket.start();
    TimerDateTime.start();
}

void TForm1::FormCreate()
{
    ReadParams();
    m_viewActions->readSettings();
    if (themeVariantFromName(m_settings.view().theme) == ThemeVariant::Dark)
        setTheme(ThemeVariant::Dark);
    m_viewActions->restoreWindow(*this);
    // The log and the capture open, then the engines start; engine 1's
    // AGWPE link waits for the connection timer as it always has.
    m_run.start();
    m_views->showStoredStations();
    // Already running since the window was built: enabling it again must
    // not shift its phase.
    enableTimer(TimerLastPacket);
    for (const QString &problem : m_settings.problems() + m_alertProblems)
        m_env.reporter->message(problem);
    const ThemeColours &colours = themeColours(m_theme);
    m_engineStatus->setColours(colours);
    setLabelColour(ui->LabelDateTimeUTC, QColor(colours.utcClock));
    // The monitor draws in the theme's colours from the start, the same
    // ones a later choice of the same theme gives it.
    ui->RichEdit1->setColours(MonitorColours::of(colours));
}

void TForm1::setDialogs(TAboutBox *aboutBox, TSettingsBox *settingsBox)
{
    m_aboutBox = aboutBox;
    m_settingsBox = settingsBox;
}

void TForm1::setTheme(ThemeVariant variant)
{
    m_theme = variant;
    applyTheme(variant);
    m_themeMenu->show(variant);
    const ThemeColours &colours = themeColours(variant);
    m_toolBar->setErrorColour(QColor(colours.statusRed));
    // The colours the program sets itself follow the theme.
    m_statusPanel->setColours(colours);
    m_engineStatus->setColours(colours);
    ui->RichEdit1->setColours(MonitorColours::of(colours));
    m_views->setDark(variant == ThemeVariant::Dark);
}

void TForm1::showEngineNames()
{
    m_toolBar->filter().setEngineNames(m_run.engineNames());
    m_views->setEngineNames(m_run.severalEngineNames());
    applyBlockLayout();
}

void TForm1::applyBlockLayout()
{
    BlockLayout layout = m_viewActions->blockLayout();
    layout.engineNames = m_run.severalEngineNames();
    if (m_views->files().showsFile())
        layout.fileEngineName = m_views->files().shownEngine();
    m_views->setBlockLayout(layout);
}

void TForm1::reportWriteFailure(bool written)
{
    if (!written)
        m_env.reporter->error(m_settings.writeFailureText());
}

EngineIndicators &TForm1::engineIndicators()
{
    return m_engineStatus->indicators();
}

stations::StationModel &TForm1::stations()
{
    return m_views->liveStations();
}

void TForm1::ReadParams()
{
    const auto [top, left] = m_settings.windowPosition();
    // Without a stored value the window stays where the window system puts
    // a new window; moving it to its own current place would pin it at 0,0.
    // With only one of the two, the other is known only once the window
    // system has placed the window.
    if (top && left)
        placeWindow(top, left);
    else if (top || left)
        m_partialPosition = {top, left};
}

void TForm1::placeWindow(std::optional<int> top, std::optional<int> left)
{
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    if (const auto place = storedPlacement(top, left, pos(), frameGeometry().size(), screens))
        move(*place);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_partialPosition)
        return;
    // After the window system has placed the window, on the next turn.
    QTimer::singleShot(0, this, [this] {
        if (const auto partial = std::exchange(m_partialPosition, std::nullopt))
            placeWindow(partial->top, partial->left);
    });
}

bool TForm1::WriteParams()
{
    return m_settings.setWindowPosition(pos().y(), pos().x());
}

void TForm1::reportPositionFailure()
{
    if (std::exchange(m_positionFailureShown, true))
        return;
    m_env.reporter->errorNow(m_settings.writeFailureText());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
    emit closed();
}

void TForm1::FormClose()
{
    // The program ends with this window: no new connection while the
    // position is written or its failure is shown.
    m_run.stop();
    // A position that cannot be stored is reported, and the program ends
    // all the same: an operator who closes the window wants it closed.
    if (!WriteParams() || !m_viewActions->saveWindow(*this))
        reportPositionFailure();
}

void TForm1::N5Click()
{
    m_run.stop();
    if (!WriteParams())
        reportPositionFailure();
    close();
}

void TForm1::N4Click()
{
    if (m_settingsBox)
        m_settingsBox->exec();
}

// File > Engines...: edits a copy of the stored engines; Save stores them,
// and the settings tell the run that the list changed.
void TForm1::openEngines()
{
    auto *dialog = new EnginesDialog(m_settings.engines(), *m_env.reporter, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_engineStatus->showStatesIn(*dialog, m_env.engines.isEmpty());
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { reportWriteFailure(m_settings.setEngines(dialog->engines())); });
    dialog->open();
}

void TForm1::N3Click()
{
    if (m_aboutBox)
        m_aboutBox->exec();
}

void TForm1::N2Click()
{
    m_views->files().returnToLive();
    ui->RichEdit1->clearMonitor();
}

bool TForm1::openFile(const QString &path)
{
    return m_views->files().open(path);
}

void TForm1::Image1Click()
{
    m_env.openUrl(QUrl(QString::fromUtf16(WebAddress)));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->clientArea && event->type() == QEvent::Resize)
        m_toolBar->layOutClientArea();
    if (watched == ui->Image1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Image1Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::TimerModemConnectTimer()
{
    m_run.connectFirstEngine();
}

void TForm1::TimerDateTimeTimer()
{
    m_statusPanel->showDateTime();
}

void TForm1::TimerLastPacketTimer()
{
    m_statusPanel->showTimeSinceLastPacket();
}

void TForm1::setMonitorDrawingEnabled(bool enabled)
{
    ui->RichEdit1->setDrawingEnabled(enabled);
}
