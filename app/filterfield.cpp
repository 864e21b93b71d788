#include "filterfield.h"

#include "monitorview.h"
#include "packetfilter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace korvale {

FilterField::FilterField(MonitorView &monitor, QWidget *parent)
    : QObject(parent)
    , m_monitor(monitor)
{
    m_field = new QLineEdit(parent);
    m_field->setObjectName(QStringLiteral("FilterField"));
    m_field->setPlaceholderText(QStringLiteral("Filter: call:N0CALL-* port:2 type:UI -flag:any words"));
    m_field->setToolTip(filter::filterSyntaxHelp());
    m_field->setClearButtonEnabled(true);
    m_error = new QLabel(parent);
    m_error->setObjectName(QStringLiteral("FilterError"));
    m_error->setTextFormat(Qt::PlainText); // it quotes the term as typed
    m_delay.setSingleShot(true);
    m_delay.setInterval(std::chrono::milliseconds(400));
    connect(&m_delay, &QTimer::timeout, this, &FilterField::apply);
    connect(m_field, &QLineEdit::textEdited, &m_delay, qOverload<>(&QTimer::start));
    connect(m_field, &QLineEdit::returnPressed, this, &FilterField::apply);
}

void FilterField::setText(const QString &text)
{
    m_field->setText(text);
    apply();
}

void FilterField::setEngineNames(const QStringList &names)
{
    m_engineKeys.clear();
    for (const QString &name : names)
        m_engineKeys.push_back(filter::engineNameKey(name));
    apply();
}

void FilterField::apply()
{
    m_delay.stop();
    const filter::ParseResult parsed = filter::parseFilter(m_field->text());
    QPalette fieldPalette = m_field->palette();
    if (!parsed.filter) {
        fieldPalette.setColor(QPalette::Text, m_errorColour);
        m_field->setPalette(fieldPalette);
        m_error->setText(QStringLiteral(" %1: %2").arg(parsed.error.term, parsed.error.message));
        // The label's own palette: the theme's style sheet leaves label colours alone.
        QPalette errorPalette = m_error->palette();
        errorPalette.setColor(QPalette::WindowText, m_errorColour);
        m_error->setPalette(errorPalette);
        return;
    }
    fieldPalette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    m_field->setPalette(fieldPalette);
    m_error->clear();
    if (parsed.filter->isEmpty()) {
        m_monitor.setPacketFilter({});
        return;
    }
    m_monitor.setPacketFilter([filter = *parsed.filter, keys = m_engineKeys](const Packet &packet) {
        const QByteArrayView engine = packet.engine >= 0 && std::size_t(packet.engine) < keys.size()
                ? QByteArrayView(keys[std::size_t(packet.engine)])
                : QByteArrayView();
        return filter.matches(packet.decoded(), packet.port, packet.kind(), &packet.aprs(), engine);
    });
}

} // namespace korvale
