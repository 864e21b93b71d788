// The My station dialog: my call, the calls I also answer to, my position
// and the units distances are shown in. A dialog of its own beside the
// settings dialog, whose layout holds the engine's endpoint and nothing
// else. Save checks every field and stores nothing while one is wrong.
#pragma once

#include "programsettings.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

namespace Ui {
class MyStationDialog;
}

namespace korvale {

class Reporter;

// The first fault of the fields as typed, as the operator reads it; nullopt
// when they may be stored. Empty fields are fine: nothing set yet.
std::optional<QString> myStationError(const QString &call, const QString &patterns, const QString &position);

class MyStationDialog : public QDialog
{
    Q_OBJECT

public:
    MyStationDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent = nullptr);
    ~MyStationDialog() override;

    // Takes the stored values into the fields.
    void readSettings();
    // Checks the fields and stores them: false, with the fault reported and
    // the fields kept as typed, when one is wrong or a write failed.
    bool save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPositionMeaning();

    std::unique_ptr<Ui::MyStationDialog> ui;
    ProgramSettings &m_settings;
    Reporter &m_reporter;
};

} // namespace korvale
