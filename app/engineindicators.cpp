#include "engineindicators.h"

#include "plaintooltip.h"

#include <QLabel>
#include <QStatusBar>

namespace korvale {

EngineIndicators::EngineIndicators(QStatusBar &bar, const EngineLinks &links, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_links(links)
{
    connect(&links, &EngineLinks::listChanged, this, &EngineIndicators::rebuild);
    connect(&links, &EngineLinks::statusChanged, this, [this](int index) { show(index); });
    connect(&links, &EngineLinks::errorOccurred, this, [this](int index) { show(index); });
    connect(&links, &EngineLinks::described, this, [this](int index) { show(index); });
    rebuild();
}

void EngineIndicators::setColours(const ThemeColours &colours)
{
    m_colours = colours;
    for (int i = 1; i <= m_labels.size(); ++i)
        show(i);
}

QLabel *EngineIndicators::indicator(int index) const
{
    return index >= 1 && index <= m_labels.size() ? m_labels[index - 1] : nullptr;
}

void EngineIndicators::rebuild()
{
    const qsizetype wanted = std::max<qsizetype>(m_links.count() - 1, 0);
    while (m_labels.size() > wanted)
        delete m_labels.takeLast();
    while (m_labels.size() < wanted) {
        auto *label = new QLabel(&m_bar);
        label->setObjectName(QStringLiteral("EngineIndicator%1").arg(m_labels.size() + 2));
        label->setTextFormat(Qt::PlainText); // the name is the settings' text
        // Room after the name, so that the last one does not touch the
        // window's edge.
        label->setContentsMargins(0, 0, 6, 0);
        m_bar.addPermanentWidget(label);
        m_labels << label;
    }
    for (int i = 1; i <= m_labels.size(); ++i)
        show(i);
}

void EngineIndicators::show(int index)
{
    QLabel *label = indicator(index);
    if (!label || index >= m_links.count())
        return;
    const EngineSettings &engine = m_links.engine(index);
    const EngineLink::Status status = m_links.status(index);
    // A dot beside the name: the state is told by more than colour alone.
    const QChar dot = status == EngineLink::Status::Connected ? QChar(0x25CF)   // ●
                    : status == EngineLink::Status::Connecting ? QChar(0x25D0) // ◐
                                                               : QChar(0x25CB); // ○
    label->setText(dot + QLatin1Char(' ') + engine.displayName());
    const QRgb colour = !engine.enabled                              ? qRgb(128, 128, 128)
                      : status == EngineLink::Status::Connected  ? m_colours.statusGreen
                      : status == EngineLink::Status::Connecting ? m_colours.statusOlive
                                                                 : m_colours.statusRed;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(colour));
    label->setPalette(p);
    label->setToolTip(plainToolTip(engineStateText(status, engine.enabled) + QLatin1Char('\n') + m_links.describe(index)));
}

QString engineStateText(EngineLink::Status status, bool enabled)
{
    if (!enabled)
        return QStringLiteral("off");
    switch (status) {
    case EngineLink::Status::Connected: return QStringLiteral("connected");
    case EngineLink::Status::Connecting: return QStringLiteral("connection...");
    case EngineLink::Status::NotConnected: break;
    }
    return QStringLiteral("not connected");
}

} // namespace korvale
