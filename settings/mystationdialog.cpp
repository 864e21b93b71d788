#include "mystationdialog.h"
#include "ui_mystationdialog.h"

#include "callpattern.h"
#include "geo.h"
#include "positiontext.h"

namespace korvale {

std::optional<QString> myStationError(const QString &call, const QString &patterns, const QString &position)
{
    if (!call.trimmed().isEmpty()) {
        if (std::optional<QString> error = callError(call.trimmed()))
            return error;
    }
    for (const QString &pattern : splitCallPatterns(patterns)) {
        if (std::optional<QString> error = callPatternError(pattern))
            return error;
    }
    if (!position.trimmed().isEmpty()) {
        const geo::PositionText parsed = geo::parsePosition(position);
        if (!parsed.position)
            return QStringLiteral("The position is not one: %1").arg(parsed.error);
    }
    return std::nullopt;
}

MyStationDialog::MyStationDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent)
    : SettingsFormDialog(settings, reporter, parent)
    , ui(std::make_unique<Ui::MyStationDialog>())
{
    ui->setupUi(this);
    connect(ui->PositionEdit, &QLineEdit::textChanged, this, &MyStationDialog::showPositionMeaning);
    connectButtons(*ui->Buttons);
    readSettings();
}

MyStationDialog::~MyStationDialog() = default;

void MyStationDialog::readSettings()
{
    const MyStationSettings &station = settings().myStation();
    ui->CallEdit->setText(station.call);
    ui->PatternsEdit->setText(station.patterns.join(QStringLiteral(", ")));
    ui->PositionEdit->setText(station.position);
    ui->UnitsBox->setCurrentIndex(settings().view().imperialUnits ? 1 : 0);
    showPositionMeaning();
}

// What the typed position means, while it is typed: the numbers and the
// locator, or why it is not a position yet.
void MyStationDialog::showPositionMeaning()
{
    const QString text = ui->PositionEdit->text();
    if (text.trimmed().isEmpty()) {
        ui->PositionMeaning->setText(tr("Not set: distances and bearings stay blank."));
        return;
    }
    const geo::PositionText parsed = geo::parsePosition(text);
    if (!parsed.position) {
        ui->PositionMeaning->setText(parsed.error);
        return;
    }
    ui->PositionMeaning->setText(tr("%1, locator %2")
                                     .arg(geo::positionText(*parsed.position), geo::toLocator(*parsed.position, 6)));
}

bool MyStationDialog::save()
{
    const QString call = ui->CallEdit->text().trimmed().toUpper();
    const QString patterns = ui->PatternsEdit->text();
    const QString position = ui->PositionEdit->text().trimmed();
    if (const std::optional<QString> error = myStationError(call, patterns, position))
        return refuse(*error);
    QStringList patternList;
    for (const QString &pattern : splitCallPatterns(patterns))
        patternList += pattern.toUpper();
    return stored(settings().setMyStation({call, patternList, position})
                  && settings().setImperialUnits(ui->UnitsBox->currentIndex() == 1));
}

} // namespace korvale
