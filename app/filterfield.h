// The filter field above the monitor: the text an operator types becomes
// the monitor's packet filter when typing pauses, and at once on Enter. A
// text that does not parse stays out: the field turns red and says why,
// and the previous filter goes on.
#pragma once

#include <QColor>
#include <QObject>
#include <QByteArray>
#include <QStringList>
#include <QTimer>
#include <vector>

class QLabel;
class QLineEdit;
class QWidget;

namespace korvale {

class MonitorView;

class FilterField : public QObject
{
    Q_OBJECT

public:
    // The field and its error label are children of parent.
    FilterField(MonitorView &monitor, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QLabel *errorLabel() const { return m_error; }

    // As if typed and Enter pressed.
    void setText(const QString &text);
    // The colour of a text that does not parse, from the theme.
    void setErrorColour(const QColor &colour) { m_errorColour = colour; }
    // The run's engines' names by index, for engine:NAME; the filter in
    // force is applied again with them.
    void setEngineNames(const QStringList &names);

private:
    void apply();

    MonitorView &m_monitor;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
    QTimer m_delay;
    QColor m_errorColour{Qt::red};
    std::vector<QByteArray> m_engineKeys; // the names as the filter takes them
};

} // namespace korvale
