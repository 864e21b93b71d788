// The settings dialog: the engine's endpoint, checked before it is stored.
// It edits a copy of the program's settings and hands it back on Save, so
// the endpoint the program connects to is the one last saved (or loaded at
// start-up), never a half-typed text in its fields.
#pragma once

#include "endpoint.h"
#include "enginesettings.h"

#include <QList>

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TSettingsBox;
}

namespace korvale {
class ProgramSettings;
class Reporter;
}

class TSettingsBox : public QDialog
{
    Q_OBJECT

public:
    // The dialog shows and saves the endpoint of settings.
    TSettingsBox(korvale::ProgramSettings &settings, korvale::Reporter &reporter, QWidget *parent = nullptr);
    ~TSettingsBox() override;

    // The live endpoint.
    const korvale::Endpoint &endpoint() const;

    // Takes a fresh copy of the settings' engines into the fields.
    void ReadParams();
    // Hands the fields back to the settings, which store both; false (and
    // nothing more written) when a write fails.
    bool WriteParams();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void ButtonSettingsSaveClick();
    void ButtonSettingsCancelClick();
    korvale::Endpoint typedEndpoint() const;
    void showEndpoint(const korvale::Endpoint &endpoint);

    std::unique_ptr<Ui::TSettingsBox> ui;
    korvale::ProgramSettings &m_settings;
    korvale::Reporter &m_reporter;
    QList<korvale::EngineSettings> m_edited; // the copy the fields edit
};
