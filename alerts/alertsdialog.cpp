#include "alertsdialog.h"
#include "ui_alertsdialog.h"

#include "plaintooltip.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>

namespace korvale::alerts {

namespace {

constexpr int KindColumn = 0;
constexpr int TextColumn = 1;

// A filter is often longer than its column shows: pointed at, the cell
// shows it whole, as text.
void showWholeInToolTip(QTableWidgetItem *item)
{
    if (!item || item->column() != TextColumn)
        return;
    const QString tip = plainToolTip(item->text());
    if (item->toolTip() != tip)
        item->setToolTip(tip); // itemChanged() again, with nothing more to do
}

} // namespace

std::optional<WatchListFault> watchListError(const std::vector<WatchEntry> &entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (std::optional<QString> error = entryError(entries[i]))
            return WatchListFault{
                    i, QStringLiteral("Watch entry %1 (%2): %3").arg(i + 1).arg(kindName(entries[i].kind), *error)};
    }
    return std::nullopt;
}

AlertsDialog::AlertsDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent)
    : SettingsFormDialog(settings, reporter, parent)
    , ui(std::make_unique<Ui::AlertsDialog>())
{
    ui->setupUi(this);
    ui->WatchTable->horizontalHeader()->setSectionResizeMode(KindColumn, QHeaderView::ResizeToContents);
    connect(ui->WatchTable, &QTableWidget::itemChanged, this, &showWholeInToolTip);
    connect(ui->AddButton, &QPushButton::clicked, this, [this] {
        addEntry({});
        const int row = ui->WatchTable->rowCount() - 1;
        ui->WatchTable->setCurrentCell(row, TextColumn);
        ui->WatchTable->editItem(ui->WatchTable->item(row, TextColumn));
    });
    connect(ui->RemoveButton, &QPushButton::clicked, this, [this] {
        if (ui->WatchTable->currentRow() >= 0)
            ui->WatchTable->removeRow(ui->WatchTable->currentRow());
    });
    connectButtons(*ui->Buttons);
    readSettings();
}

AlertsDialog::~AlertsDialog() = default;

void AlertsDialog::readSettings()
{
    const AlertSettings &alerts = settings().alerts();
    ui->EnabledBox->setChecked(alerts.enabled);
    ui->MessagesToMeBox->setChecked(alerts.messagesToMe);
    ui->SoundBox->setChecked(alerts.sound);
    ui->ReAlertSpin->setValue(alerts.reAlertMinutes);
    ui->WatchTable->setRowCount(0);
    // A hand-edited entry that does not read is shown as far as it reads,
    // for Save to name its fault: nothing is dropped unseen.
    for (const QString &stored : alerts.watch)
        addEntry(parseStoredEntry(stored).read);
    showMyCallHint();
}

void AlertsDialog::showMyCallHint()
{
    const MyStationSettings &station = settings().myStation();
    QStringList calls = station.patterns;
    if (!station.call.isEmpty())
        calls.prepend(station.call);
    ui->MyCallHint->setText(calls.isEmpty() ? tr("My station's call is not set yet (File > My station...): "
                                                 "no message is known to be mine.")
                                            : tr("Messages to %1 are mine.").arg(calls.join(QStringLiteral(", "))));
}

void AlertsDialog::addEntry(const WatchEntry &entry)
{
    const int row = ui->WatchTable->rowCount();
    ui->WatchTable->insertRow(row);
    auto *kind = new QComboBox(ui->WatchTable);
    kind->addItem(tr("Call"));
    kind->addItem(tr("Filter"));
    kind->setCurrentIndex(entry.kind == WatchEntry::Kind::Call ? 0 : 1);
    ui->WatchTable->setCellWidget(row, KindColumn, kind);
    // The column was sized when the row came, before its choice did: sized
    // again, the choice shows whole ("Call", not "C").
    ui->WatchTable->resizeColumnToContents(KindColumn);
    ui->WatchTable->setItem(row, TextColumn, new QTableWidgetItem(entry.text));
}

std::vector<WatchEntry> AlertsDialog::entries() const
{
    std::vector<WatchEntry> list;
    for (int row = 0; row < ui->WatchTable->rowCount(); ++row) {
        const QTableWidgetItem *item = ui->WatchTable->item(row, TextColumn);
        const QString text = item ? item->text().trimmed() : QString();
        if (text.isEmpty())
            continue;
        const auto *kind = qobject_cast<const QComboBox *>(ui->WatchTable->cellWidget(row, KindColumn));
        const bool call = kind && kind->currentIndex() == 0;
        list.push_back({call ? WatchEntry::Kind::Call : WatchEntry::Kind::Filter, call ? text.toUpper() : text});
    }
    return list;
}

bool AlertsDialog::save()
{
    const std::vector<WatchEntry> list = entries();
    if (const std::optional<WatchListFault> fault = watchListError(list)) {
        // Select the row at fault: the n-th row with something typed.
        for (int row = 0, seen = -1; row < ui->WatchTable->rowCount(); ++row) {
            const QTableWidgetItem *item = ui->WatchTable->item(row, TextColumn);
            if (item && !item->text().trimmed().isEmpty() && std::size_t(++seen) == fault->index) {
                ui->WatchTable->setCurrentCell(row, TextColumn);
                break;
            }
        }
        return refuse(fault->message);
    }
    AlertSettings alerts;
    alerts.enabled = ui->EnabledBox->isChecked();
    alerts.messagesToMe = ui->MessagesToMeBox->isChecked();
    alerts.sound = ui->SoundBox->isChecked();
    alerts.reAlertMinutes = ui->ReAlertSpin->value();
    for (const WatchEntry &entry : list)
        alerts.watch += storedText(entry);
    return stored(settings().setAlerts(alerts));
}

} // namespace korvale::alerts
