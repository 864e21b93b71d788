#include "settingsformdialog.h"

#include "programsettings.h"
#include "reporter.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShowEvent>

namespace korvale {

SettingsFormDialog::SettingsFormDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_reporter(reporter)
{
}

void SettingsFormDialog::connectButtons(const QDialogButtonBox &buttons)
{
    connect(buttons.button(QDialogButtonBox::Save), &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(&buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool SettingsFormDialog::refuse(const QString &fault)
{
    m_reporter.error(fault);
    return false;
}

bool SettingsFormDialog::stored(bool written)
{
    return written || refuse(m_settings.writeFailureText());
}

void SettingsFormDialog::showEvent(QShowEvent *event)
{
    // A window shown again by the system (restored, another desktop) keeps
    // what is typed; a new showing starts from what is stored.
    if (!event->spontaneous())
        readSettings();
    QDialog::showEvent(event);
}

} // namespace korvale
