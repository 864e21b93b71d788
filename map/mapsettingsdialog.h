// View > Map settings...: where the map's tiles come from (the URL template
// of a tile server, or none) and the credit drawn for them, with the rules
// of OpenStreetMap's tile server beside them. Save checks the template as
// the map does and stores nothing while it is wrong; the map takes the new
// tiles at once.
#pragma once

#include "settingsformdialog.h"

#include <QString>

#include <memory>
#include <optional>

namespace Ui {
class MapSettingsDialog;
}

namespace korvale::map {

// The template's fault as the operator reads it ("The tile URL must start
// with http:// or https://"), or nullopt when it may be stored. Empty text
// is fine: no tiles, the grid alone.
std::optional<QString> tileUrlProblem(const QString &text);

class MapSettingsDialog : public SettingsFormDialog
{
    Q_OBJECT

public:
    MapSettingsDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent = nullptr);
    ~MapSettingsDialog() override;

    void readSettings() override;
    bool save() override;

private:
    void showUrlMeaning();

    std::unique_ptr<Ui::MapSettingsDialog> ui;
};

} // namespace korvale::map
