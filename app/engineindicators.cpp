#include "engineindicators.h"

#include "plaintooltip.h"

#include <QLabel>
#include <QResizeEvent>
#include <QStatusBar>

#include <functional>

namespace korvale {

// The indicators in rows, right-aligned as the bar's permanent widgets
// are, as many to a row as its width holds, in the manner of Qt's Flow
// Layout example. Its width is what the bar's layout gives it: one row of
// them all where there is room, down to the widest one alone.
class IndicatorFlow : public QWidget
{
public:
    IndicatorFlow(int rowHeight, QWidget *parent)
        : QWidget(parent)
        , m_rowHeight(rowHeight)
    {
    }

    void add(QLabel *label)
    {
        label->setParent(this);
        m_labels << label;
        label->show();
        changed();
    }

    void removeLast()
    {
        delete m_labels.takeLast();
        changed();
    }

    bool isEmpty() const { return m_labels.isEmpty(); }

    // A label's text changed: its width may have.
    void changed()
    {
        updateGeometry();
        place();
    }

    // Called with the number of rows whenever it changes.
    std::function<void(int)> onRows;

    QSize sizeHint() const override
    {
        int width = 0;
        for (const QLabel *label : m_labels)
            width += label->sizeHint().width();
        return {width, m_rowHeight};
    }

    QSize minimumSizeHint() const override
    {
        int width = 0;
        for (const QLabel *label : m_labels)
            width = std::max(width, label->sizeHint().width());
        return {width, m_rowHeight};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Rows from the first, filled from the left; each row then pushed to
    // the right edge.
    void place()
    {
        QList<QList<QLabel *>> rows(1);
        int used = 0;
        for (QLabel *label : std::as_const(m_labels)) {
            const int width = label->sizeHint().width();
            if (used > 0 && used + width > this->width()) {
                rows.append(QList<QLabel *>());
                used = 0;
            }
            rows.last() << label;
            used += width;
        }
        for (int row = 0; row < rows.size(); ++row) {
            int x = width();
            for (auto it = rows[row].crbegin(); it != rows[row].crend(); ++it) {
                const QSize size = (*it)->sizeHint();
                x -= size.width();
                (*it)->setGeometry(x, row * m_rowHeight, size.width(), std::min(size.height(), m_rowHeight));
            }
        }
        // Rows count once the bar has laid the strip out on screen: before,
        // its width is a made-up one, and rows for it would make the bar,
        // and with it the window, taller than it will be.
        if (!isVisible())
            return;
        const int count = m_labels.isEmpty() ? 0 : int(rows.size());
        if (count != m_rows && onRows) {
            m_rows = count;
            onRows(count);
        }
    }

    int m_rowHeight = 0;
    int m_rows = 0;
    QList<QLabel *> m_labels;
};

EngineIndicators::EngineIndicators(QStatusBar &bar, const EngineLinks &links, Engines engines, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
    , m_links(links)
    , m_engines(std::move(engines))
    , m_rowHeight(std::max(bar.minimumHeight(), bar.sizeHint().height()))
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
    if (wanted > 0 && !m_flow) {
        m_flow = new IndicatorFlow(m_rowHeight, &m_bar);
        m_flow->setObjectName(QStringLiteral("EngineIndicators"));
        m_flow->onRows = [this](int rows) { m_bar.setFixedHeight(m_rowHeight * std::max(rows, 1)); };
        m_bar.addPermanentWidget(m_flow);
    }
    while (m_labels.size() > wanted) {
        m_labels.removeLast();
        m_flow->removeLast();
    }
    while (m_labels.size() < wanted) {
        auto *label = new QLabel(m_flow);
        label->setObjectName(QStringLiteral("EngineIndicator%1").arg(m_labels.size() + 2));
        label->setTextFormat(Qt::PlainText); // the name is the settings' text
        // Room after the name, so that the last one does not touch the
        // window's edge.
        label->setContentsMargins(0, 0, 6, 0);
        m_labels << label;
        m_flow->add(label);
    }
    for (int i = 1; i <= m_labels.size(); ++i)
        show(i);
}

void EngineIndicators::show(int index)
{
    QLabel *label = indicator(index);
    if (!label || index >= m_links.count() || index >= m_engines().size())
        return;
    const EngineSettings &engine = m_engines().at(index);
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
    QString tip = engineStateText(status, engine.enabled) + QLatin1Char('\n') + engineHeading(engine);
    if (const QString described = m_links.describe(index); !described.isEmpty())
        tip += QLatin1Char('\n') + described;
    label->setToolTip(plainToolTip(tip));
    m_flow->changed();
}

QString engineHeading(const EngineSettings &engine)
{
    return QStringLiteral("%1 (%2, %3)").arg(engine.displayName(), engineKindWord(engine.kind).toString(), engine.address());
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
