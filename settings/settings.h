// The settings dialog: the engine's endpoint, checked before it is stored.
// The endpoint the program connects to is the one the dialog last saved
// (or loaded at start-up), never a half-typed text in its fields.
#pragma once

#include "endpoint.h"

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TSettingsBox;
}

namespace korvale {
class Reporter;
}

class TSettingsBox : public QDialog
{
    Q_OBJECT

public:
    // iniPath is the settings file; the endpoint is loaded from it once, here.
    TSettingsBox(QString iniPath, korvale::Reporter &reporter, QWidget *parent = nullptr);
    ~TSettingsBox() override;

    // The live endpoint.
    const korvale::Endpoint &endpoint() const { return m_endpoint; }

    void ReadParams();
    // Stores both fields; false (and nothing more written) when a write fails.
    bool WriteParams();

signals:
    // Save stored an endpoint other than the live one.
    void endpointChanged(const korvale::Endpoint &endpoint);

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
    QString m_iniPath;
    korvale::Reporter &m_reporter;
    korvale::Endpoint m_endpoint;
};
