// The settings dialog. Its two fields are the live engine endpoint: the
// engine link reads them at every connection attempt.
#pragma once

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
    // iniPath is settings.ini beside the executable; the endpoint is loaded
    // from it once, here.
    TSettingsBox(QString iniPath, korvale::Reporter &reporter, QWidget *parent = nullptr);
    ~TSettingsBox() override;

    // The live endpoint, as typed (saved or not).
    QString hostText() const;
    QString portText() const;

    void ReadParams();
    // Stores both fields; false (and nothing more written) when a write fails.
    bool WriteParams();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void ButtonSettingsSaveClick();
    void ButtonSettingsCancelClick();

    std::unique_ptr<Ui::TSettingsBox> ui;
    QString m_iniPath;
    korvale::Reporter &m_reporter;
};
