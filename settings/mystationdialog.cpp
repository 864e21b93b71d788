#include "mystationdialog.h"
#include "ui_mystationdialog.h"

#include "callpattern.h"
#include "geo.h"
#include "positiontext.h"
#include "reporter.h"

#include <QPushButton>
#include <QShowEvent>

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
    : QDialog(parent)
    , ui(std::make_unique<Ui::MyStationDialog>())
    , m_settings(settings)
    , m_reporter(reporter)
{
    ui->setupUi(this);
    connect(ui->PositionEdit, &QLineEdit::textChanged, this, &MyStationDialog::showPositionMeaning);
    connect(ui->Buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    readSettings();
}

MyStationDialog::~MyStationDialog() = default;

void MyStationDialog::showEvent(QShowEvent *event)
{
    // Each showing starts from what is stored, so Cancel leaves it as it was.
    if (!event->spontaneous())
        readSettings();
    QDialog::showEvent(event);
}

void MyStationDialog::readSettings()
{
    const MyStationSettings &station = m_settings.myStation();
    ui->CallEdit->setText(station.call);
    ui->PatternsEdit->setText(station.patterns.join(QStringLiteral(", ")));
    ui->PositionEdit->setText(station.position);
    ui->UnitsBox->setCurrentIndex(m_settings.view().imperialUnits ? 1 : 0);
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
    if (const std::optional<QString> error = myStationError(call, patterns, position)) {
        m_reporter.error(*error);
        return false;
    }
    QStringList patternList;
    for (const QString &pattern : splitCallPatterns(patterns))
        patternList += pattern.toUpper();
    const bool written = m_settings.setMyStation({call, patternList, position})
            && m_settings.setImperialUnits(ui->UnitsBox->currentIndex() == 1);
    if (!written) {
        m_reporter.error(m_settings.writeFailureText());
        return false;
    }
    return true;
}

} // namespace korvale
