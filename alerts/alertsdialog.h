// File > Alerts...: alerts on or off, messages to my station, the sound,
// the re-alert time and the watch list. Save checks every entry and stores
// nothing while one is wrong; the fault names the entry, and for a filter
// the filter's own message with the place of the term.
#pragma once

#include "programsettings.h"
#include "settingsformdialog.h"
#include "watchlist.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class AlertsDialog;
}

namespace korvale::alerts {

struct WatchListFault
{
    std::size_t index = 0; // of the entry at fault
    QString message;       // "Watch entry 2 (filter): unknown frame type..."
};

// The first fault of the list as typed, as the operator reads it; nullopt
// when it may be stored. Entries with nothing typed are left out before.
std::optional<WatchListFault> watchListError(const std::vector<WatchEntry> &entries);

class AlertsDialog : public SettingsFormDialog
{
    Q_OBJECT

public:
    AlertsDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent = nullptr);
    ~AlertsDialog() override;

    void readSettings() override;
    // Checks the list and stores everything: false, with the fault reported,
    // the entry selected and the fields kept as typed, when one is wrong or
    // a write failed.
    bool save() override;

    // A row at the end of the list, for the Add button and tests.
    void addEntry(const WatchEntry &entry);
    // The list as typed, rows with nothing typed left out.
    std::vector<WatchEntry> entries() const;

private:
    void showMyCallHint();

    std::unique_ptr<Ui::AlertsDialog> ui;
};

} // namespace korvale::alerts
