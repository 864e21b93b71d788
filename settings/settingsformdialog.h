// What the dialogs that edit one part of the stored settings share (File >
// My station..., File > Alerts...): each showing starts from what is stored,
// so that Cancel leaves it as it was; Save checks the fields and closes the
// dialog only once they are stored; a fault is reported and the fields stay
// as typed.
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QShowEvent;

namespace korvale {

class ProgramSettings;
class Reporter;

class SettingsFormDialog : public QDialog
{
    Q_OBJECT

public:
    // Takes the stored values into the fields.
    virtual void readSettings() = 0;
    // Checks the fields and stores them: false, with the fault reported and
    // the fields kept as typed, when one is wrong or a write failed.
    virtual bool save() = 0;

protected:
    SettingsFormDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent);

    // Save saves and closes, Cancel closes; for the form's button box once
    // it is set up.
    void connectButtons(const QDialogButtonBox &buttons);
    // For save(): reports fault, returns false.
    bool refuse(const QString &fault);
    // For save(): true when written; otherwise the settings file's failure
    // is reported.
    bool stored(bool written);

    ProgramSettings &settings() const { return m_settings; }
    Reporter &reporter() const { return m_reporter; }

    void showEvent(QShowEvent *event) override;

private:
    ProgramSettings &m_settings;
    Reporter &m_reporter;
};

} // namespace korvale
