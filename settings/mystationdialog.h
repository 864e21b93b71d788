// The My station dialog: my call, the calls I also answer to, my position
// and the units distances are shown in. A dialog of its own beside the
// settings dialog, whose layout holds the engine's endpoint and nothing
// else. Save checks every field and stores nothing while one is wrong.
#pragma once

#include "programsettings.h"
#include "settingsformdialog.h"

#include <QString>

#include <memory>
#include <optional>

namespace Ui {
class MyStationDialog;
}

namespace korvale {

// The first fault of the fields as typed, as the operator reads it; nullopt
// when they may be stored. Empty fields are fine: nothing set yet.
std::optional<QString> myStationError(const QString &call, const QString &patterns, const QString &position);

class MyStationDialog : public SettingsFormDialog
{
    Q_OBJECT

public:
    MyStationDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent = nullptr);
    ~MyStationDialog() override;

    void readSettings() override;
    bool save() override;

private:
    void showPositionMeaning();

    std::unique_ptr<Ui::MyStationDialog> ui;
};

} // namespace korvale
