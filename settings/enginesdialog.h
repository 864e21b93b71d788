// File > Engines...: the list of engines with their kind, name, address,
// whether each is used, and the state of its running link; Add, Edit,
// Remove and Enable/Disable. It edits a copy: Save checks every engine as
// the settings dialog checks engine 1 and closes only when all are valid;
// whoever opened it then takes engines() and stores them. Cancel keeps
// nothing.
#pragma once

#include "enginesettings.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

namespace Ui {
class EnginesDialog;
}

namespace korvale {

class EngineEditor;
class EnginesModel;
class Reporter;

class EnginesDialog : public QDialog
{
    Q_OBJECT

public:
    // engines: the list as stored (ProgramSettings::engines()).
    EnginesDialog(const QList<EngineSettings> &engines, Reporter &reporter, QWidget *parent = nullptr);
    ~EnginesDialog() override;

    // The edited list; after Save (accepted()) the one to store.
    const QList<EngineSettings> &engines() const;
    const EnginesModel &model() const { return *m_model; }

public slots:
    // The running links' states, one text per engine of the list given at
    // opening, in its order ("Connected", "Disconnected", ...); shown live.
    void setStates(const QStringList &states);
    // Save: the checks, then accept() when all pass.
    void accept() override;

private:
    int currentRow() const;
    void selectRow(int row, int column = 0);
    void updateButtons();
    void fitColumns();
    void addClicked();
    void editClicked();
    void removeClicked();
    void enableClicked();
    void editorAccepted();

    std::unique_ptr<Ui::EnginesDialog> ui;
    Reporter &m_reporter;
    EnginesModel *m_model = nullptr; // a child of the dialog
    EngineEditor *m_editor = nullptr;
    bool m_adding = false;           // the editor holds a new engine
};

} // namespace korvale
