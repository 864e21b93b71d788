// The small editor the Engines window opens for Add and Edit: the kind, a
// name, then host and port for the TCP kinds or device and speed for a
// serial line, and the init text for the KISS kinds; the fields the kind
// does not use are hidden. OK checks the engine as Save does and keeps the
// editor open, the field in question selected, while something is wrong.
#pragma once

#include "enginesmodel.h"
#include "enginesettings.h"

#include <QDialog>
#include <memory>

namespace Ui {
class EngineEditor;
}

class QLineEdit;

namespace korvale {

class Reporter;

class EngineEditor : public QDialog
{
    Q_OBJECT

public:
    explicit EngineEditor(Reporter &reporter, QWidget *parent = nullptr);
    ~EngineEditor() override;

    // Fills the fields with engine, number row + 1 in the list; when the
    // engine has a problem already, its field is selected.
    void setEngine(const EngineSettings &engine, int row);
    // The engine as typed. The fields the kind hides keep what they held, so
    // switching the kind back and forth loses nothing.
    EngineSettings engine() const;
    int row() const { return m_row; }

    // Selects the field (shown for the kind) and gives it the focus.
    void selectField(EngineField field);

public slots:
    void accept() override;

private:
    void showFieldsOfKind();
    void kindChosen();
    void updateNamePlaceholder();
    EngineKind chosenKind() const;
    QLineEdit *fieldEdit(EngineField field) const;

    std::unique_ptr<Ui::EngineEditor> ui;
    Reporter &m_reporter;
    EngineSettings m_engine; // the engine given, beneath the fields
    int m_row = 0;
};

} // namespace korvale
