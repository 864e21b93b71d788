#include "enginesmodel.h"

#include "errortext.h"
#include "kiss.h"
#include "plaintooltip.h"

#include <algorithm>

namespace korvale {

QString engineKindText(EngineKind kind)
{
    switch (kind) {
    case EngineKind::Agwpe:
        return EnginesModel::tr("AGWPE");
    case EngineKind::KissTcp:
        return EnginesModel::tr("KISS TCP");
    case EngineKind::KissSerial:
        return EnginesModel::tr("KISS serial");
    }
    return {};
}

QString engineFieldText(EngineField field)
{
    switch (field) {
    case EngineField::Host:
        return EnginesModel::tr("host");
    case EngineField::Port:
        return EnginesModel::tr("port");
    case EngineField::Device:
        return EnginesModel::tr("device");
    case EngineField::Speed:
        return EnginesModel::tr("speed");
    case EngineField::Init:
        return EnginesModel::tr("init text");
    }
    return {};
}

std::optional<EngineProblem> engineProblem(const EngineSettings &engine, int row)
{
    // engineError() checks the address before the port and the device before
    // the speed, and says only what is wrong; which of the two it found is
    // whether the first one is missing.
    if (std::optional<QString> error = engineError(engine)) {
        EngineField field = EngineField::Port;
        if (engine.isSerial())
            field = engine.device.isEmpty() ? EngineField::Device : EngineField::Speed;
        else if (engine.endpoint.host.isEmpty())
            field = EngineField::Host;
        return EngineProblem{row, field, *error};
    }
    if (engine.isKiss()) {
        QString error;
        if (!kiss::decodeInitText(engine.init, &error))
            return EngineProblem{row, EngineField::Init, error};
    }
    return std::nullopt;
}

std::optional<EngineProblem> firstEngineProblem(const QList<EngineSettings> &engines)
{
    for (int row = 0; row < engines.size(); ++row) {
        if (std::optional<EngineProblem> problem = engineProblem(engines.at(row), row))
            return problem;
    }
    return std::nullopt;
}

QString engineProblemText(const EngineProblem &problem, const EngineSettings &engine)
{
    // An engine with nothing to name it by yet (a serial line without its
    // device) is named by its number alone, not by empty parentheses.
    const QString name = engine.displayName();
    if (name.isEmpty())
        return EnginesModel::tr("Engine %1, %2: %3").arg(problem.row + 1).arg(engineFieldText(problem.field), problem.text);
    return EnginesModel::tr("Engine %1 (%2), %3: %4")
            .arg(problem.row + 1)
            .arg(settingText(name), engineFieldText(problem.field), problem.text);
}

QList<int> changedEngines(const QList<EngineSettings> &before, const QList<EngineSettings> &after)
{
    QList<int> changed;
    const qsizetype places = std::max(before.size(), after.size());
    for (qsizetype place = 0; place < places; ++place) {
        if (place >= before.size() || place >= after.size() || before.at(place) != after.at(place))
            changed << int(place);
    }
    return changed;
}

EnginesModel::EnginesModel(const QList<EngineSettings> &engines, QObject *parent)
    : QAbstractTableModel(parent)
    , m_engines(engines.isEmpty() ? QList<EngineSettings>{EngineSettings()} : engines)
{
    for (int row = 0; row < m_engines.size(); ++row)
        m_origins << row;
}

int EnginesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_engines.size());
}

int EnginesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EnginesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const EngineSettings &engine = m_engines.at(index.row());
    if (role == Qt::CheckStateRole && index.column() == EnabledColumn)
        return engine.enabled ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ToolTipRole)
        return plainToolTip(index.column() == EnabledColumn ? (engine.enabled ? tr("Enabled") : tr("Disabled"))
                                                            : text(index.row(), index.column()));
    if (role != Qt::DisplayRole || index.column() == EnabledColumn)
        return {};
    return text(index.row(), index.column());
}

// A cell's text: names, addresses and states as settings.ini and the links
// give them.
QString EnginesModel::text(int row, int column) const
{
    const EngineSettings &engine = m_engines.at(row);
    switch (column) {
    case KindColumn:
        return engineKindText(engine.kind);
    case NameColumn:
        return engine.displayName();
    case AddressColumn:
        return engine.address();
    case StateColumn:
        return state(row);
    default:
        return {};
    }
}

QVariant EnginesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case KindColumn:
        return tr("Kind");
    case NameColumn:
        return tr("Name");
    case AddressColumn:
        return tr("Address or device");
    case EnabledColumn:
        return tr("Enabled");
    case StateColumn:
        return tr("State");
    default:
        return {};
    }
}

Qt::ItemFlags EnginesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == EnabledColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool EnginesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid)
        || index.column() != EnabledColumn)
        return false;
    return setEngineEnabled(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
}

void EnginesModel::setEngine(int row, const EngineSettings &engine)
{
    if (row < 0 || row >= m_engines.size())
        return;
    m_engines[row] = engine;
    rowChanged(row);
}

int EnginesModel::addEngine(const EngineSettings &engine)
{
    const int row = int(m_engines.size());
    beginInsertRows({}, row, row);
    m_engines << engine;
    m_origins << -1;
    endInsertRows();
    return row;
}

bool EnginesModel::removeEngine(int row)
{
    if (!canRemove(row) || row >= m_engines.size())
        return false;
    beginRemoveRows({}, row, row);
    m_engines.removeAt(row);
    m_origins.removeAt(row);
    endRemoveRows();
    return true;
}

bool EnginesModel::setEngineEnabled(int row, bool enabled)
{
    if (row < 0 || row >= m_engines.size())
        return false;
    if (m_engines.at(row).enabled != enabled) {
        m_engines[row].enabled = enabled;
        rowChanged(row);
    }
    return true;
}

void EnginesModel::setStates(const QStringList &states)
{
    m_states = states;
    if (!m_engines.isEmpty())
        emit dataChanged(index(0, StateColumn), index(rowCount() - 1, StateColumn), {Qt::DisplayRole});
}

QString EnginesModel::state(int row) const
{
    const int origin = row >= 0 && row < m_origins.size() ? m_origins.at(row) : -1;
    return origin >= 0 ? m_states.value(origin) : QString();
}

void EnginesModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

} // namespace korvale
