#include "statuspanel.h"
#include "ui_korvalevelmora.h"

#include "clock.h"
#include "datetime.h"
#include "packetmonitor.h"
#include "uifont.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

namespace korvale {

namespace {

// Labels size themselves to their text, as fonts differ between systems.
void setLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

QList<QWidget *> groupBoxes(Ui::TForm1 &ui)
{
    return {ui.GroupBoxModem, ui.GroupBoxDateTime, ui.GroupBoxInfo};
}

} // namespace

StatusPanel::StatusPanel(Ui::TForm1 &ui, const Clock &clock, const PacketMonitor &counters,
                         std::chrono::milliseconds refresh, QObject *parent)
    : QObject(parent)
    , m_ui(ui)
    , m_clock(clock)
    , m_counters(counters)
{
    applyFonts();
    fitLabelsToText({ui.LabelSModem1, ui.LabelModemStatus1, ui.Label1, ui.PacketData, ui.Label2, ui.TimeLastPacket,
                     ui.Label4, ui.SumBytes});
    m_localClock = new QLabel(QStringLiteral("Local date and time:: 00.00.00 00:00:00"), ui.StatusBar1);
    m_localClock->setObjectName(QStringLiteral("StatusBar1Panel"));
    m_localClock->setFont(QApplication::font());
    ui.StatusBar1->addWidget(m_localClock, 1);
    ui.StatusBar1->setFixedHeight(19);

    m_countersTimer.setSingleShot(true);
    m_countersTimer.setInterval(refresh);
    connect(&m_countersTimer, &QTimer::timeout, this, &StatusPanel::showCounters);
    connect(&counters, &PacketMonitor::countersChanged, this, [this] {
        if (m_countersTimer.interval() == 0)
            showCounters();
        else if (!m_countersTimer.isActive())
            m_countersTimer.start();
    });
}

// The fonts of the layout, given to each control: the theme's style sheet
// keeps a parent's font from reaching its children.
void StatusPanel::applyFonts()
{
    for (QWidget *box : groupBoxes(m_ui)) {
        setFontTree(box, uiFont(u"Segoe UI", 13));
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
        box->setPalette(p);
    }
    m_ui.LabelModemStatus1->setFont(uiFont(u"Segoe UI", 13, true));
    m_ui.LabelDateTimeUTC->setFont(uiFont(u"Segoe UI", 15, true));
}

void StatusPanel::showDateTime()
{
    const QChar sep = m_clock.timeSeparator();
    const DateTime utc = m_clock.utcNow();
    m_ui.LabelDateTimeUTC->setText(formatDateTime(u"dd.mm.yyyy", utc, sep) + QLatin1Char(' ')
                                   + formatDateTime(u"hh:mm:ss", utc, sep) + QStringLiteral(" UTC"));
    const DateTime local = m_clock.localNow();
    m_localClock->setText(QStringLiteral("Local date and time: ") + formatDateTime(u"dd.mm.yyyy", local, sep)
                          + QLatin1Char(' ') + formatDateTime(u"hh:mm:ss", local, sep));
}

void StatusPanel::showTimeSinceLastPacket()
{
    const auto since = m_clock.steadyNow() - m_counters.lastPacketSteady();
    setLabelText(m_ui.TimeLastPacket, formatElapsed(since, m_clock.timeSeparator()));
}

void StatusPanel::showCounters()
{
    setLabelText(m_ui.PacketData, QString::number(m_counters.packetCount()));
    setLabelText(m_ui.SumBytes, QString::number(m_counters.totalBytes()));
}

// The engine's status label keeps its own colour (the engine status sets it).
void StatusPanel::setColours(const ThemeColours &colours)
{
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    for (QWidget *box : groupBoxes(m_ui)) {
        // The title's colour through a style sheet: the application's own
        // keeps the palette the box was first polished with.
        box->setStyleSheet(QStringLiteral("QGroupBox { color: %1; }").arg(text.name()));
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label != m_ui.LabelModemStatus1 && label != m_ui.LabelDateTimeUTC)
                setLabelColour(label, text);
        }
    }
    setLabelColour(m_ui.LabelDateTimeUTC, QColor(colours.utcClock));
}

void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace korvale
