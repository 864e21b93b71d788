#include "enginestatus.h"

#include "engineindicators.h"
#include "enginesdialog.h"
#include "liverun.h"
#include "plaintooltip.h"
#include "statuspanel.h"

#include <QLabel>

namespace korvale {

EngineStatus::EngineStatus(QLabel &label, QStatusBar &bar, LiveRun &run, QObject *parent)
    : QObject(parent)
    , m_label(label)
    , m_run(run)
{
    EngineLinks &links = run.links();
    connect(&links, &EngineLinks::statusChanged, this, [this](int engine, EngineLink::Status status) {
        if (engine == 0)
            show(status);
    });
    connect(&links, &EngineLinks::described, this, [this](int engine) {
        if (engine == 0 && m_run.links().kissLink(0))
            m_label.setToolTip(plainToolTip(describeKissCounters(m_run.links().kissLink(0)->counters())));
    });
    EngineLink &first = run.firstEngineLink();
    connect(&first, &EngineLink::engineDescribed, this, [this, &first] {
        m_label.setToolTip(plainToolTip(agwpe::describeEngine(first.engineVersion(), first.radioPorts())));
        if (m_shown == EngineLink::Status::Connected)
            show(EngineLink::Status::Connected); // a late answer ends the doubt
    });
    // Any TCP listener accepts a connection; only an engine answers.
    connect(&first, &EngineLink::noEngineAnswers, this, [this](const QString &reason) {
        // The whole sentence does not fit the fixed "Modem" box (it needs
        // about 250 of the label's 139 pixels): the label says the gist,
        // its tooltip all of it.
        m_label.setText(QStringLiteral("not an engine"));
        m_label.setToolTip(plainToolTip(QStringLiteral("Connected, but no AGWPE engine answers: ") + reason));
        m_label.adjustSize();
        colour();
    });
    m_indicators = new EngineIndicators(
            bar, links, [this]() -> const QList<EngineSettings> & { return m_run.engines(); }, this);
}

void EngineStatus::showStatesIn(EnginesDialog &dialog, bool watchesStored)
{
    const auto showStates = [this, &dialog, watchesStored] {
        QStringList states;
        const EngineLinks &links = m_run.links();
        for (int index = 0; index < links.count() && watchesStored; ++index)
            states << engineStateText(links.status(index), links.engine(index).enabled);
        dialog.setStates(states);
    };
    showStates();
    connect(&m_run.links(), &EngineLinks::statusChanged, &dialog, showStates);
}

void EngineStatus::setColours(const ThemeColours &colours)
{
    m_colours = colours;
    colour();
    m_indicators->setColours(colours);
}

void EngineStatus::show(EngineLink::Status status)
{
    m_shown = status;
    switch (status) {
    case EngineLink::Status::NotConnected:
        m_label.setToolTip(QString());
        m_label.setText(QStringLiteral("not connected"));
        break;
    case EngineLink::Status::Connecting:
        m_label.setText(QStringLiteral("connection..."));
        break;
    case EngineLink::Status::Connected:
        m_label.setText(QStringLiteral("connected"));
        break;
    }
    m_label.adjustSize();
    colour();
}

void EngineStatus::colour()
{
    const bool doubted = m_shown == EngineLink::Status::Connected
            && !m_run.firstEngineLink().noEngineReason().isEmpty();
    const QRgb colour = doubted                                       ? m_colours.statusOlive
                      : m_shown == EngineLink::Status::Connected    ? m_colours.statusGreen
                      : m_shown == EngineLink::Status::Connecting ? m_colours.statusOlive
                                                                  : m_colours.statusRed;
    setLabelColour(&m_label, QColor(colour));
}

} // namespace korvale
