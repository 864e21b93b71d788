#include "korvalevelmora.h"
#include "ui_korvalevelmora.h"

#include "about.h"
#include "engineindicators.h"
#include "fileopener.h"
#include "mystationdialog.h"
#include "alertcenter.h"
#include "alertsdialog.h"
#include "desktopalerts.h"
#include "filterfield.h"
#include "findbar.h"
#include "pausebutton.h"
#include "plaintooltip.h"
#include "thememenu.h"
#include "viewdocks.h"
#include "mapbinding.h"
#include "stationsdock.h"
#include "positiontext.h"
#include "trafficdock.h"
#include "programsettings.h"
#include "reporter.h"
#include "settings.h"
#include "enginesdialog.h"
#include "uifont.h"
#include "version.h"
#include "windowplacement.h"

#include <QActionGroup>
#include <QApplication>
#include <cstdio>
#include <QCloseEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QFileInfo>
#include <QToolBar>
#include <QMenu>
#include <QTimer>

using namespace korvale;

namespace {

const QColor Red(255, 0, 0); // the window's own font colour

// Labels size themselves to their text, as fonts differ between systems.
void setLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

// Like a timer's Enabled switch: turning on a timer that runs already
// changes nothing, its phase included.
void enableTimer(QTimer &timer)
{
    if (!timer.isActive())
        timer.start();
}

} // namespace

TForm1::TForm1(const Environment &environment, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , m_env(environment)
    , m_settings(*environment.settings)
    , m_log(*environment.clock)
    , m_traffic(*environment.clock)
    , m_monitor(*environment.clock)
    , m_intake(*environment.clock)
{
    ui->setupUi(this);
    setWindowTitle(version::MainWindowTitle);
    applyFonts();
    fitLabelsToText({ui->LabelSModem1, ui->LabelModemStatus1, ui->Label1, ui->PacketData, ui->Label2,
                     ui->TimeLastPacket, ui->Label4, ui->SumBytes});
    buildStatusBar();
    ui->Image1->installEventFilter(this);
    ui->RichEdit1->setTimeSeparator(m_env.clock->timeSeparator());
    buildMenus();
    buildViews();
    connectPipeline();
    buildStationStore();
    startTimers();
    FormCreate();
}

void TForm1::buildStatusBar()
{
    m_statusPanel = new QLabel(QStringLiteral("Local date and time:: 00.00.00 00:00:00"), ui->StatusBar1);
    m_statusPanel->setObjectName(QStringLiteral("StatusBar1Panel"));
    m_statusPanel->setFont(QApplication::font());
    ui->StatusBar1->addWidget(m_statusPanel, 1);
    ui->StatusBar1->setFixedHeight(19);
}

// The group boxes keep their places and sizes; the monitor takes all the
// room the window has beyond its designed size. The designed client area
// is the smallest the window gets.
void TForm1::buildViews()
{
    ui->clientArea->setMinimumSize(ui->clientArea->size());
    ui->clientArea->installEventFilter(this);

    m_docks = new ViewDocks(*this, m_stations, m_traffic, m_messages);
    m_views.addView(m_stationSink);
    m_views.addView(m_messages);
    const auto useMyCalls = [this] {
        m_messages.setMyCalls(CallMatcher(m_settings.myStation().call, m_settings.myStation().patterns));
    };
    useMyCalls();
    connect(&m_settings, &ProgramSettings::myStationChanged, this, useMyCalls);
    // Distances and bearings in the station list are from my position.
    const auto useMyPosition = [this] {
        m_stations.setMyPosition(geo::parsePosition(m_settings.myStation().position).position);
    };
    useMyPosition();
    connect(&m_settings, &ProgramSettings::myStationChanged, this, useMyPosition);
    m_views.addView(m_traffic);
    m_views.addView(*ui->RichEdit1);
    m_fileOpener = new FileOpener(*this, m_views, *m_env.reporter);
    connect(m_fileOpener, &FileOpener::fileShown, this, [this] {
        ui->RichEdit1->clearMonitor();
        m_stations.clear();
        m_messages.clear();
        m_map->clear();
        m_traffic.setFollowsClock(false);
        m_traffic.clear();
        applyBlockLayout(); // an engine's capture names its engine
    });
    connect(m_fileOpener, &FileOpener::liveShown, this, [this] {
        m_stations.clear();
        m_messages.clear();
        m_map->clear();
        m_traffic.clear();
        m_traffic.setFollowsClock(true);
        applyBlockLayout();
    });

    m_docks->addSwitchesTo(*ui->MenuView);
    // View > Map goes below Stations, the list it follows.
    m_map = new MapBinding(*this, m_settings, m_views, *m_docks->stations()->view(), *ui->MenuView,
                           m_docks->traffic()->toggleViewAction());
    buildToolBar();
    connect(m_docks->stations(), &stations::StationsDock::stationActivated, this, [this](const QString &call) {
        m_toolBar->show();
        m_filter->setText(QStringLiteral("call:") + call);
    });

    m_themeMenu = new ThemeMenu(*ui->MenuView, m_theme);
    connect(m_themeMenu, &ThemeMenu::chosen, this, [this](ThemeVariant variant) {
        setTheme(variant);
        reportWriteFailure(m_settings.setTheme(themeVariantName(variant)));
    });
}

// Pause and the filter above the monitor, find (Ctrl+F) below it.
void TForm1::buildToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("Monitor"));
    m_toolBar->setObjectName(QStringLiteral("MonitorToolBar"));
    m_toolBar->setMovable(false);
    m_pause = new PauseButton(*ui->RichEdit1, this);
    m_toolBar->addAction(m_pause);
    m_filter = new FilterField(*ui->RichEdit1, m_toolBar);
    m_filter->setErrorColour(QColor(themeColours(m_theme).statusRed));
    m_toolBar->addWidget(m_filter->field());
    m_toolBar->addWidget(m_filter->errorLabel());
    if (!m_env.filter.isEmpty())
        m_filter->setText(m_env.filter);

    m_findBar = new FindBar(ui->RichEdit1, ui->clientArea);
    m_findBar->setObjectName(QStringLiteral("FindBar"));
    m_findBar->hide();
    connect(m_findBar, &FindBar::closed, this, &TForm1::layOutClientArea);

    QAction *toolBar = m_toolBar->toggleViewAction();
    toolBar->setText(QStringLiteral("Pause and filter bar"));
    QAction *find = new QAction(QStringLiteral("Find..."), this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_findBar->open();
        layOutClientArea();
    });
    QAction *next = new QAction(QStringLiteral("Find next"), this);
    next->setShortcut(Qt::Key_F3);
    connect(next, &QAction::triggered, m_findBar, &FindBar::findNext);
    QAction *previous = new QAction(QStringLiteral("Find previous"), this);
    previous->setShortcut(Qt::SHIFT | Qt::Key_F3);
    connect(previous, &QAction::triggered, m_findBar, &FindBar::findPrevious);
    QList<QAction *> viewActions{m_pause, find, next, previous, toolBar};
    ui->MenuView->insertActions(ui->ActionDecodedLine, viewActions);
    ui->MenuView->insertSeparator(ui->ActionDecodedLine);
}

void TForm1::layOutClientArea()
{
    const QSize area = ui->clientArea->size();
    const int find = m_findBar && m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    // As designed: 8 px left, 5 px right and 1 px below the monitor.
    ui->RichEdit1->setGeometry(8, 111, area.width() - 13, area.height() - 112 - find);
    if (find > 0)
        m_findBar->setGeometry(8, area.height() - 1 - find, area.width() - 13, find);
}

void TForm1::setTheme(ThemeVariant variant)
{
    m_theme = variant;
    applyTheme(variant);
    if (m_themeMenu)
        m_themeMenu->show(variant);
    m_filter->setErrorColour(QColor(themeColours(variant).statusRed));
    applyThemeColours();
    if (m_map)
        m_map->setDark(variant == ThemeVariant::Dark);
}

// The colours the program sets itself follow the theme.
void TForm1::applyThemeColours()
{
    const ThemeColours &colours = themeColours(m_theme);
    for (QWidget *box : {static_cast<QWidget *>(ui->GroupBoxModem), static_cast<QWidget *>(ui->GroupBoxDateTime),
                         static_cast<QWidget *>(ui->GroupBoxInfo)}) {
        // The title's colour through a style sheet: the application's own
        // keeps the palette the box was first polished with.
        box->setStyleSheet(QStringLiteral("QGroupBox { color: %1; }")
                                   .arg(QApplication::palette().color(QPalette::WindowText).name()));
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label != ui->LabelModemStatus1 && label != ui->LabelDateTimeUTC)
                setLabelColour(label, QApplication::palette().color(QPalette::WindowText));
        }
    }
    setLabelColour(ui->LabelDateTimeUTC, QColor(colours.utcClock));
    colourStatus();
    if (m_indicators)
        m_indicators->setColours(colours);
    ui->RichEdit1->setColours(MonitorColours::of(colours));
}

void TForm1::connectPipeline()
{
    connect(&m_settings, &ProgramSettings::enginesChanged, this, &TForm1::useNewEndpoint);
    // Engine 1 is ClientSocketModem1 when it is an AGWPE engine; every
    // engine's link, that one included, reaches the intake and the status
    // through the run's links.
    m_links.setFirstAgwpeLink(ClientSocketModem1);
    m_links.setRetryInterval(m_env.connectInterval);
    connect(&m_links, &EngineLinks::statusChanged, this, [this](int engine, EngineLink::Status status) {
        if (engine == 0)
            updateStatus(status);
    });
    connect(&m_links, &EngineLinks::errorOccurred, this, [this](int engine, const QString &text) {
        if (engine == 0)
            reportLinkError(text);
    });
    connect(&m_links, &EngineLinks::described, this, [this](int engine) {
        if (engine == 0 && m_links.kissLink(0))
            ui->LabelModemStatus1->setToolTip(plainToolTip(describeKissCounters(m_links.kissLink(0)->counters())));
    });
    m_indicators = new EngineIndicators(*ui->StatusBar1, m_links, this);
    connect(&m_links, &EngineLinks::listChanged, this, &TForm1::showEngineNames);
    // The log writes each read's records before anything else sees them;
    // live packets are always logged, captured and counted, and shown
    // while the views show live traffic.
    m_intake.addSink(m_log);
    m_intake.addSink(m_capture);
    m_intake.addSink(m_monitor);
    m_intake.addSink(m_views.liveInput());
    buildAlerts();
    m_log.setWriteFailureHandler([this] { m_env.reporter->message(QStringLiteral("error log occured")); });
    m_capture.setWriteFailureHandler([this](const QString &error) { m_env.reporter->message(error); });
    connect(&ClientSocketModem1, &EngineLink::engineDescribed, this, [this] {
        ui->LabelModemStatus1->setToolTip(plainToolTip(
                agwpe::describeEngine(ClientSocketModem1.engineVersion(), ClientSocketModem1.radioPorts())));
    });
    ui->RichEdit1->setRefreshInterval(m_env.monitorRefreshInterval);
    m_countersTimer.setSingleShot(true);
    m_countersTimer.setInterval(m_env.monitorRefreshInterval);
    connect(&m_countersTimer, &QTimer::timeout, this, &TForm1::showCounters);
    connect(&m_monitor, &PacketMonitor::countersChanged, this, [this] {
        if (m_countersTimer.interval() == 0)
            showCounters();
        else if (!m_countersTimer.isActive())
            m_countersTimer.start();
    });
}

// The timers run from the moment the window is built, before FormCreate.
void TForm1::startTimers()
{
    TimerModemConnect.setObjectName(QStringLiteral("TimerModemConnect"));
    TimerLastPacket.setObjectName(QStringLiteral("TimerLastPacket"));
    TimerDateTime.setObjectName(QStringLiteral("TimerDateTime"));
    TimerModemConnect.setInterval(m_env.connectInterval);
    TimerLastPacket.setInterval(m_env.lastPacketInterval);
    TimerDateTime.setInterval(m_env.dateTimeInterval);
    connect(&TimerModemConnect, &QTimer::timeout, this, &TForm1::TimerModemConnectTimer);
    connect(&TimerLastPacket, &QTimer::timeout, this, &TForm1::TimerLastPacketTimer);
    connect(&TimerDateTime, &QTimer::timeout, this, &TForm1::TimerDateTimeTimer);
    TimerModemConnect.start();
    TimerLastPacket.start();
    TimerDateTime.start();
}

// Size, maximized state and the docks' layout; the position stays with the
// two keys of [PROGRAM].
void TForm1::readWindowState()
{
    const ViewSettings &view = m_settings.view();
    if (!view.docks.isEmpty())
        restoreState(view.docks);
    if (view.width && view.height)
        resize(QSize(*view.width, *view.height).expandedTo(minimumSizeHint()));
    else
        resize(minimumSizeHint());
    if (view.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

bool TForm1::writeWindowState()
{
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
    return m_settings.setWindowState(size.width(), size.height(), isMaximized(), saveState());
}

TForm1::~TForm1() = default;

void TForm1::setDialogs(TAboutBox *aboutBox, TSettingsBox *settingsBox)
{
    m_aboutBox = aboutBox;
    m_settingsBox = settingsBox;
}

// A saved endpoint takes effect at once: whatever the link holds is closed
// and the new endpoint is tried without waiting for the next tick. Engines
// that did not change keep their links, engine 1's included.
void TForm1::useNewEndpoint()
{
    if (!m_env.engines.isEmpty())
        return; // the command line's engines stay for the whole run
    const bool firstChanged = m_links.count() == 0 || !(m_links.engine(0) == runEngines().front());
    m_links.setEngines(runEngines());
    if (!firstChanged)
        return;
    m_lastLinkError.clear();
    ClientSocketModem1.close();
    connectToEndpoint();
}

// An endpoint that fails the same way at every tick shows its box once;
// the label goes on showing the state. A new endpoint or a connection that
// succeeded lets the next failure through again.
void TForm1::reportLinkError(const QString &text)
{
    if (text == m_lastLinkError)
        return;
    m_lastLinkError = text;
    m_env.reporter->error(text);
}

// The fonts of the layout, given to each control: the theme's style sheet
// keeps a parent's font from reaching its children.
void TForm1::applyFonts()
{
    setFont(uiFont(u"Segoe UI", 12));
    QPalette windowPalette = palette();
    windowPalette.setColor(QPalette::WindowText, Red);
    setPalette(windowPalette);
    for (QWidget *box : {static_cast<QWidget *>(ui->GroupBoxModem), static_cast<QWidget *>(ui->GroupBoxDateTime),
                         static_cast<QWidget *>(ui->GroupBoxInfo)}) {
        setFontTree(box, uiFont(u"Segoe UI", 13));
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
        box->setPalette(p);
    }
    ui->LabelModemStatus1->setFont(uiFont(u"Segoe UI", 13, true));
    ui->LabelDateTimeUTC->setFont(uiFont(u"Segoe UI", 15, true));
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
    connect(ui->ActionCapture, &QAction::toggled, this, &TForm1::setCaptureEnabled);
    connect(ui->ActionOpenFile, &QAction::triggered, this,
            [this] { m_fileOpener->ask(QFileInfo(m_log.fileName()).absolutePath()); });
    for (QAction *layout : {ui->ActionDecodedLine, ui->ActionHexAndText}) {
        connect(layout, &QAction::toggled, this, [this] {
            applyBlockLayout();
            reportWriteFailure(m_settings.setDecodedLine(ui->ActionDecodedLine->isChecked()));
            reportWriteFailure(m_settings.setHexAndText(ui->ActionHexAndText->isChecked()));
        });
    }
    connect(ui->ActionAprsLine, &QAction::toggled, this, [this](bool on) {
        applyBlockLayout();
        reportWriteFailure(m_settings.setAprsLine(on));
    });
    auto *units = new QActionGroup(this);
    units->addAction(ui->ActionMetricUnits);
    units->addAction(ui->ActionImperialUnits);
    connect(ui->ActionImperialUnits, &QAction::toggled, this, [this](bool imperial) {
        applyBlockLayout();
        reportWriteFailure(m_settings.setImperialUnits(imperial));
    });
    // The My station dialog sets the same units.
    connect(&m_settings, &ProgramSettings::viewChanged, this, [this] {
        const bool imperial = m_settings.view().imperialUnits;
        if (ui->ActionImperialUnits->isChecked() == imperial)
            return;
        const QSignalBlocker blockImperial(ui->ActionImperialUnits);
        const QSignalBlocker blockMetric(ui->ActionMetricUnits);
        // Blocked, the group cannot uncheck the other: both are set.
        ui->ActionImperialUnits->setChecked(imperial);
        ui->ActionMetricUnits->setChecked(!imperial);
        applyBlockLayout();
    });
}

// The views of our own, kept in sections of their own in settings.ini.
void TForm1::readViewSettings()
{
    const QSignalBlocker decoded(ui->ActionDecodedLine);
    const QSignalBlocker hex(ui->ActionHexAndText);
    const QSignalBlocker aprs(ui->ActionAprsLine);
    const QSignalBlocker imperial(ui->ActionImperialUnits);
    const QSignalBlocker metric(ui->ActionMetricUnits);
    const QSignalBlocker capture(ui->ActionCapture);
    ui->ActionDecodedLine->setChecked(m_settings.view().decodedLine);
    ui->ActionHexAndText->setChecked(m_settings.view().hexAndText);
    ui->ActionAprsLine->setChecked(m_settings.view().aprsLine);
    // Blocked, the exclusive group cannot uncheck the other: both are set.
    ui->ActionImperialUnits->setChecked(m_settings.view().imperialUnits);
    ui->ActionMetricUnits->setChecked(!m_settings.view().imperialUnits);
    ui->ActionCapture->setChecked(m_settings.capture().enabled);
    if (themeVariantFromName(m_settings.view().theme) == ThemeVariant::Dark)
        setTheme(ThemeVariant::Dark);
    m_capture.setEnabled(ui->ActionCapture->isChecked());
    applyBlockLayout();
}

void TForm1::applyBlockLayout()
{
    BlockLayout layout{ui->ActionDecodedLine->isChecked(), ui->ActionHexAndText->isChecked(),
                       ui->ActionAprsLine->isChecked(),
                       ui->ActionImperialUnits->isChecked() ? aprs::Units::Imperial : aprs::Units::Metric};
    layout.engineNames = severalEngineNames();
    if (m_fileOpener && m_fileOpener->showsFile())
        layout.fileEngineName = m_fileOpener->shownEngine();
    ui->RichEdit1->setBlockLayout(layout);
    m_stations.setUnits(layout.units);
    if (m_docks)
        m_docks->stations()->setBlockLayout(layout);
}

// The run's engines by name, for engine:NAME.
QStringList TForm1::engineNames() const
{
    QStringList names;
    for (const EngineSettings &engine : runEngines())
        names << engine.displayName();
    return names;
}

// The names where a packet's engine is shown and captured apart: none with
// one engine, which shows and captures as it always has ("Port 1:", one
// capture beside the log).
QStringList TForm1::severalEngineNames() const
{
    return runEngines().size() > 1 ? engineNames() : QStringList();
}

void TForm1::showEngineNames()
{
    if (m_store)
        m_store->setEngineNames(severalEngineNames());
    m_filter->setEngineNames(engineNames());
    m_stations.setEngineNames(severalEngineNames());
    m_docks->traffic()->setEngineNames(severalEngineNames());
    applyBlockLayout();
    // A list changed mid-run: the captures follow it from now on.
    if (m_capture.isOpen() && severalEngineNames() != m_captureNames && !openCapture())
        m_env.reporter->message(m_capture.errorString());
}

bool TForm1::openCapture()
{
    m_captureNames = severalEngineNames();
    return m_capture.open(m_log.fileName(), m_captureNames);
}

void TForm1::setCaptureEnabled(bool enabled)
{
    m_capture.setEnabled(enabled);
    // Turned on in a run that started without it: the capture begins now.
    if (enabled && !m_capture.isOpen() && m_log.hasLog() && !openCapture())
        m_env.reporter->message(m_capture.errorString());
    reportWriteFailure(m_settings.setCaptureEnabled(enabled));
}

void TForm1::reportWriteFailure(bool written)
{
    if (!written)
        m_env.reporter->error(m_settings.writeFailureText());
}

// Alerts from live traffic: the watch list and messages to my call, shown
// as desktop notifications, or the tray's message. With neither (a bare
// X server) they go to standard error: the status bar's one panel is the
// local clock's.
void TForm1::buildAlerts()
{
    m_alertOutput = new alerts::DesktopAlerts(windowIcon(), [](const alerts::Notification &n) {
        std::fprintf(stderr, "Alert: %s: %s\n", qUtf8Printable(n.summary), qUtf8Printable(n.body));
    }, this);
    m_alerts = new alerts::AlertCenter(*m_env.clock, *m_alertOutput, this);
    const auto apply = [this] {
        const MyStationSettings &me = m_settings.myStation();
        return m_alerts->applySettings(m_settings.alerts(), CallMatcher(me.call, me.patterns));
    };
    m_alertProblems = apply();
    connect(&m_settings, &ProgramSettings::alertsChanged, this, apply);
    connect(&m_settings, &ProgramSettings::myStationChanged, this, apply);
    connect(m_alerts, &alerts::AlertCenter::shown, this, [this] {
        if (m_settings.alerts().sound)
            QApplication::beep();
    });
    m_intake.addSink(*m_alerts);
}

void TForm1::FormCreate()
{
    ReadParams();
    readViewSettings();
    readWindowState();
    if (m_log.open(m_env.logDir) == PacketLog::OpenResult::FolderFailed)
        m_env.reporter->message(QStringLiteral("Error: Unable to create \"log\" folder"));
    else if (m_capture.isEnabled() && !openCapture())
        m_env.reporter->message(m_capture.errorString());
    // Already running since the window was built: enabling it again must
    // not shift its phase.
    enableTimer(TimerLastPacket);
    m_monitor.markStart();
    // The other engines start now that the log is open; engine 1's AGWPE
    // link waits for the connection timer as it always has.
    m_links.setEngines(runEngines());
    for (const QString &problem : m_settings.problems() + m_alertProblems)
        m_env.reporter->message(problem);
    colourStatus();
    setLabelColour(ui->LabelDateTimeUTC, QColor(themeColours(m_theme).utcClock));
    // The monitor draws in the theme's colours from the start, the same
    // ones a later choice of the same theme gives it.
    ui->RichEdit1->setColours(MonitorColours::of(themeColours(m_theme)));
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
    TimerModemConnect.stop();
    ClientSocketModem1.close();
    m_links.stopAll();
    if (m_store)
        m_store->close(); // the last batch written before the program ends
    // A position that cannot be stored is reported, and the program ends
    // all the same: an operator who closes the window wants it closed.
    if (!WriteParams() || !writeWindowState())
        reportPositionFailure();
}

void TForm1::N5Click()
{
    ClientSocketModem1.close();
    m_links.stopAll();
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
// and the settings tell who watches them that the list changed. The links'
// states show live while the run watches the stored engines (not those of
// the command line).
void TForm1::openEngines()
{
    auto *dialog = new EnginesDialog(m_settings.engines(), *m_env.reporter, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const auto showStates = [this, dialog] {
        QStringList states;
        for (int index = 0; index < m_links.count() && m_env.engines.isEmpty(); ++index)
            states << engineStateText(m_links.status(index), m_links.engine(index).enabled);
        dialog->setStates(states);
    };
    showStates();
    connect(&m_links, &EngineLinks::statusChanged, dialog, showStates);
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
    m_fileOpener->returnToLive();
    ui->RichEdit1->clearMonitor();
}

bool TForm1::openFile(const QString &path)
{
    return m_fileOpener->open(path);
}

void TForm1::showCounters()
{
    setLabelText(ui->PacketData, QString::number(m_monitor.packetCount()));
    setLabelText(ui->SumBytes, QString::number(m_monitor.totalBytes()));
}

void TForm1::Image1Click()
{
    m_env.openUrl(QUrl(QString::fromUtf16(WebAddress)));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->clientArea && event->type() == QEvent::Resize)
        layOutClientArea();
    if (watched == ui->Image1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        Image1Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::TimerModemConnectTimer()
{
    // Start-up connects once its windows are all built, as it always has.
    if (m_settingsBox)
        connectToEndpoint();
}

void TForm1::connectToEndpoint()
{
    // Engine 1 of another kind, or switched off, has no use for this link.
    const EngineSettings &first = runEngines().front();
    if (ClientSocketModem1.isActive() || first.kind != EngineKind::Agwpe || !first.enabled)
        return;
    const Endpoint &endpoint = first.endpoint;
    // A port text that is no port leaves the link as it is.
    const PortNumber port = portNumber(endpoint.port);
    if (!port.port) {
        reportLinkError(port.error);
        return;
    }
    ClientSocketModem1.connectTo(endpoint.host, *port.port);
}

const QList<EngineSettings> &TForm1::runEngines() const
{
    return m_env.engines.isEmpty() ? m_settings.engines() : m_env.engines;
}

void TForm1::TimerDateTimeTimer()
{
    const QChar sep = m_env.clock->timeSeparator();
    const DateTime utc = m_env.clock->utcNow();
    ui->LabelDateTimeUTC->setText(formatDateTime(u"dd.mm.yyyy", utc, sep) + QLatin1Char(' ')
                                  + formatDateTime(u"hh:mm:ss", utc, sep) + QStringLiteral(" UTC"));
    const DateTime local = m_env.clock->localNow();
    m_statusPanel->setText(QStringLiteral("Local date and time: ") + formatDateTime(u"dd.mm.yyyy", local, sep) + QLatin1Char(' ')
                           + formatDateTime(u"hh:mm:ss", local, sep));
}

void TForm1::TimerLastPacketTimer()
{
    const auto since = m_env.clock->steadyNow() - m_monitor.lastPacketSteady();
    setLabelText(ui->TimeLastPacket, formatElapsed(since, m_env.clock->timeSeparator()));
}

void TForm1::updateStatus(EngineLink::Status status)
{
    m_statusShown = status;
    switch (status) {
    case EngineLink::Status::NotConnected:
        ui->LabelModemStatus1->setToolTip(QString());
        setLabelText(ui->LabelModemStatus1, QStringLiteral("not connected"));
        break;
    case EngineLink::Status::Connecting:
        setLabelText(ui->LabelModemStatus1, QStringLiteral("connection..."));
        break;
    case EngineLink::Status::Connected:
        m_lastLinkError.clear();
        setLabelText(ui->LabelModemStatus1, QStringLiteral("connected"));
        break;
    }
    colourStatus();
}

// Red, olive or green, in the shades of the theme.
void TForm1::colourStatus()
{
    const ThemeColours &colours = themeColours(m_theme);
    const QRgb colour = m_statusShown == EngineLink::Status::Connected    ? colours.statusGreen
                      : m_statusShown == EngineLink::Status::Connecting ? colours.statusOlive
                                                                        : colours.statusRed;
    setLabelColour(ui->LabelModemStatus1, QColor(colour));
}

void TForm1::setLabelColour(QLabel *label, const QColor &colour)
{
    // The label's own palette: the theme's style sheet leaves label colours alone.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void TForm1::setMonitorDrawingEnabled(bool enabled)
{
    ui->RichEdit1->setDrawingEnabled(enabled);
}

// The station database in the data folder: every live packet (also while a
// file is shown) is kept there, batched on the store's own thread; the
// Stations dock shows it as "All time".
void TForm1::buildStationStore()
{
    if (m_env.dataDir.isEmpty())
        return;
    stations::StationStore::Options options;
    options.path = m_env.dataDir + QStringLiteral("/stations.sqlite");
    options.daysKept = m_settings.stationStore().daysKept;
    m_store = std::make_unique<stations::StationStore>(*m_env.clock, options);
    m_store->setEngineNames(severalEngineNames());
    connect(m_store.get(), &stations::StationStore::problem, this,
            [this](const QString &text) { m_env.reporter->message(text); });
    m_intake.addSink(*m_store);
    m_allTimeStations.follow(*m_store);
    const auto useUnits = [this] {
        m_allTimeStations.setUnits(m_settings.view().imperialUnits ? aprs::Units::Imperial : aprs::Units::Metric);
    };
    useUnits();
    connect(&m_settings, &ProgramSettings::viewChanged, this, useUnits);
    stations::StationsDock *dock = m_docks->stations();
    dock->setAllTime(&m_allTimeStations, m_store.get());
    connect(dock, &stations::StationsDock::allTimeChosen, this,
            [this](bool allTime) { reportWriteFailure(m_settings.setStationsAllTime(allTime)); });
    m_store->open();
    dock->showAllTime(m_settings.stationStore().allTime);
}
