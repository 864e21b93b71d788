// The Engines window's list: the engines as the operator edits them, shown
// as a table (kind, name, address, enabled, state), and the checks Save
// makes before anything is stored. No widgets: the window is a view of it,
// and the tests drive it directly.
#pragma once

#include "enginesettings.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace korvale {

// The fields of an engine a check can find wrong.
enum class EngineField { Host, Port, Device, Speed, Init };

// The first thing wrong with one engine of a list.
struct EngineProblem
{
    int row = 0;                          // the engine's place, 0 for engine 1
    EngineField field = EngineField::Host;
    QString text;                         // engineError()'s or decodeInitText()'s words

    friend bool operator==(const EngineProblem &, const EngineProblem &) = default;
};

// "AGWPE", "KISS TCP", "KISS serial": the kind as the window shows it.
QString engineKindText(EngineKind kind);
// "host", "port", "device", "speed", "init text".
QString engineFieldText(EngineField field);

// The first thing wrong with engine (at row of its list): the checks of the
// settings dialog (engineError()), then for a KISS kind its init text
// (kiss::decodeInitText). nullopt when it can be saved.
std::optional<EngineProblem> engineProblem(const EngineSettings &engine, int row = 0);
// The first problem of the list, engine 1 first.
std::optional<EngineProblem> firstEngineProblem(const QList<EngineSettings> &engines);
// The message box's text: the engine by number and name, the field, then
// the check's own words: "Engine 2 (VHF), port: Port 0 is out of range 1..65535".
QString engineProblemText(const EngineProblem &problem, const EngineSettings &engine);

// The places whose engine a Save changes, ascending: an engine that differs
// from the one at the same place before, one added at the end, and one
// whose place is gone (an index at or beyond after.size()). The links are
// matched by place, so removing engine 2 of 3 changes places 2 and 3. Only
// these engines reconnect; the others keep their links.
QList<int> changedEngines(const QList<EngineSettings> &before, const QList<EngineSettings> &after);

class EnginesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { KindColumn, NameColumn, AddressColumn, EnabledColumn, StateColumn, ColumnCount };

    // engines: the list as stored, never empty (an empty list becomes one
    // default engine, as readEngines() would give).
    explicit EnginesModel(const QList<EngineSettings> &engines, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The enabled column's check box.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    const QList<EngineSettings> &engines() const { return m_engines; }
    const EngineSettings &engine(int row) const { return m_engines.at(row); }
    // Replaces the engine at row (in range).
    void setEngine(int row, const EngineSettings &engine);
    // Appends engine; returns its row.
    int addEngine(const EngineSettings &engine);
    // Engine 1 stays: the list is never empty, and File > Settings edits its
    // host and port. False, and nothing removed, for row 0 or a row out of range.
    bool removeEngine(int row);
    static bool canRemove(int row) { return row > 0; }
    // False for a row out of range.
    bool setEngineEnabled(int row, bool enabled);

    // The running links' states, by the engines' places when the list was
    // given: an engine keeps its link's state while it moves up after a
    // removal, and an added engine has none until Save.
    void setStates(const QStringList &states);
    QString state(int row) const;

    std::optional<EngineProblem> firstProblem() const { return firstEngineProblem(m_engines); }

private:
    QString text(int row, int column) const;
    void rowChanged(int row);

    QList<EngineSettings> m_engines;
    QList<int> m_origins; // each row's place in the given list; -1 when added
    QStringList m_states;
};

} // namespace korvale
