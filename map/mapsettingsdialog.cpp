#include "mapsettingsdialog.h"
#include "ui_mapsettingsdialog.h"

#include "programsettings.h"
#include "tileurl.h"

#include <QPushButton>

namespace korvale::map {

namespace {

QString sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

std::optional<QString> tileUrlProblem(const QString &text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QString error;
    if (!TileUrlTemplate::parse(text.trimmed(), &error))
        return sentence(error);
    return std::nullopt;
}

MapSettingsDialog::MapSettingsDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent)
    : SettingsFormDialog(settings, reporter, parent)
    , ui(std::make_unique<Ui::MapSettingsDialog>())
{
    ui->setupUi(this);
    ui->AttributionEdit->setPlaceholderText(DefaultAttribution.toString());
    connect(ui->TileUrlEdit, &QLineEdit::textChanged, this, &MapSettingsDialog::showUrlMeaning);
    connect(ui->DefaultButton, &QPushButton::clicked, this, [this] {
        ui->TileUrlEdit->setText(DefaultTileUrl.toString());
        ui->AttributionEdit->clear();
    });
    connectButtons(*ui->Buttons);
    readSettings();
}

MapSettingsDialog::~MapSettingsDialog() = default;

void MapSettingsDialog::readSettings()
{
    const MapSettings &map = settings().map();
    ui->TileUrlEdit->setText(map.tileUrl.value_or(DefaultTileUrl.toString()));
    ui->AttributionEdit->setText(map.attribution);
    ui->FolderNote->setVisible(!map.tileFolder.isEmpty());
    ui->FolderNote->setText(tr("Tiles come from the folder %1 ([MAP] TileFolder in settings.ini), which wins "
                               "over the URL while it is set.")
                                    .arg(map.tileFolder));
    showUrlMeaning();
}

// What the typed template means, while it is typed: the server asked, or
// why it would not be used.
void MapSettingsDialog::showUrlMeaning()
{
    const QString text = ui->TileUrlEdit->text().trimmed();
    if (text.isEmpty()) {
        ui->TileUrlMeaning->setText(tr("No tiles: the map draws its grid of latitudes and longitudes."));
        return;
    }
    QString error;
    const std::optional<TileUrlTemplate> parsed = TileUrlTemplate::parse(text, &error);
    ui->TileUrlMeaning->setText(parsed ? tr("Tiles from %1.").arg(parsed->host()) : sentence(error));
}

bool MapSettingsDialog::save()
{
    const QString url = ui->TileUrlEdit->text().trimmed();
    if (const std::optional<QString> problem = tileUrlProblem(url))
        return refuse(tr("The tile URL is not one the map can use: %1").arg(*problem));
    return stored(settings().setMapTiles(url, ui->AttributionEdit->text().trimmed()));
}

} // namespace korvale::map
