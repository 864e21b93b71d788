#include "viewactions.h"
#include "ui_korvalevelmora.h"

#include "programsettings.h"
#include "reporter.h"
#include "windowsize.h"

#include <QActionGroup>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSignalBlocker>

namespace korvale {

ViewActions::ViewActions(Ui::TForm1 &ui, ProgramSettings &settings, Reporter &reporter, QObject *parent)
    : QObject(parent)
    , m_ui(ui)
    , m_settings(settings)
    , m_reporter(reporter)
{
    auto *units = new QActionGroup(this);
    units->addAction(ui.ActionMetricUnits);
    units->addAction(ui.ActionImperialUnits);
    for (QAction *action : {ui.ActionDecodedLine, ui.ActionHexAndText, ui.ActionAprsLine, ui.ActionImperialUnits,
                            ui.ActionCapture}) {
        connect(action, &QAction::toggled, this, [this, action] { write(action); });
    }
    connect(&settings, &ProgramSettings::viewChanged, this, &ViewActions::followUnits);
}

void ViewActions::readSettings()
{
    const QSignalBlocker decoded(m_ui.ActionDecodedLine);
    const QSignalBlocker hex(m_ui.ActionHexAndText);
    const QSignalBlocker aprs(m_ui.ActionAprsLine);
    const QSignalBlocker imperial(m_ui.ActionImperialUnits);
    const QSignalBlocker metric(m_ui.ActionMetricUnits);
    const QSignalBlocker capture(m_ui.ActionCapture);
    const ViewSettings &view = m_settings.view();
    m_ui.ActionDecodedLine->setChecked(view.decodedLine);
    m_ui.ActionHexAndText->setChecked(view.hexAndText);
    m_ui.ActionAprsLine->setChecked(view.aprsLine);
    // Blocked, the exclusive group cannot uncheck the other: both are set.
    m_ui.ActionImperialUnits->setChecked(view.imperialUnits);
    m_ui.ActionMetricUnits->setChecked(!view.imperialUnits);
    m_ui.ActionCapture->setChecked(m_settings.capture().enabled);
}

BlockLayout ViewActions::blockLayout() const
{
    return {m_ui.ActionDecodedLine->isChecked(), m_ui.ActionHexAndText->isChecked(), m_ui.ActionAprsLine->isChecked(),
            m_ui.ActionImperialUnits->isChecked() ? aprs::Units::Imperial : aprs::Units::Metric};
}

void ViewActions::restoreWindow(QMainWindow &window) const
{
    const ViewSettings &view = m_settings.view();
    if (!view.docks.isEmpty())
        window.restoreState(view.docks);
    // The screen the window opens on: where it was placed, else the main one.
    const QScreen *screen = QGuiApplication::screenAt(window.pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    window.resize(fittedWindowSize(view.width, view.height, window.minimumSizeHint(),
                                   window.frameGeometry().size() - window.size(),
                                   screen ? screen->availableGeometry() : QRect()));
    if (view.maximized)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

bool ViewActions::saveWindow(const QMainWindow &window)
{
    const bool maximized = window.isMaximized();
    const QSize size = maximized ? window.normalGeometry().size() : window.size();
    return m_settings.setWindowState(size.width(), size.height(), maximized, window.saveState());
}

// Each choice is shown, then writes its own keys as it always has: the
// decoded line and the hex lines together.
void ViewActions::write(QAction *chosen)
{
    if (chosen != m_ui.ActionCapture)
        emit layoutChanged();
    bool written = true;
    if (chosen == m_ui.ActionDecodedLine || chosen == m_ui.ActionHexAndText) {
        written = m_settings.setDecodedLine(m_ui.ActionDecodedLine->isChecked());
        if (!written)
            m_reporter.error(m_settings.writeFailureText());
        written = m_settings.setHexAndText(m_ui.ActionHexAndText->isChecked());
    } else if (chosen == m_ui.ActionAprsLine) {
        written = m_settings.setAprsLine(chosen->isChecked());
    } else if (chosen == m_ui.ActionImperialUnits) {
        written = m_settings.setImperialUnits(chosen->isChecked());
    } else if (chosen == m_ui.ActionCapture) {
        written = m_settings.setCaptureEnabled(chosen->isChecked());
    }
    if (!written)
        m_reporter.error(m_settings.writeFailureText());
}

// The My station dialog sets the same units.
void ViewActions::followUnits()
{
    const bool imperial = m_settings.view().imperialUnits;
    if (m_ui.ActionImperialUnits->isChecked() == imperial)
        return;
    const QSignalBlocker blockImperial(m_ui.ActionImperialUnits);
    const QSignalBlocker blockMetric(m_ui.ActionMetricUnits);
    // Blocked, the group cannot uncheck the other: both are set.
    m_ui.ActionImperialUnits->setChecked(imperial);
    m_ui.ActionMetricUnits->setChecked(!imperial);
    emit layoutChanged();
}

} // namespace korvale
