#include "settings.h"
#include "ui_settings.h"

#include "inifile.h"
#include "reporter.h"

#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>

namespace {

const QString ModemSection = QStringLiteral("MODEM1");
const QString HostKey = QStringLiteral("Modem1Host");
const QString PortKey = QStringLiteral("Modem1Port");

} // namespace

TSettingsBox::TSettingsBox(QString iniPath, korvale::Reporter &reporter, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TSettingsBox>())
    , m_iniPath(std::move(iniPath))
    , m_reporter(reporter)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    QFont font(QStringLiteral("Segoe UI"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    setFont(font);
    connect(ui->ButtonSettingsSave, &QPushButton::clicked, this, &TSettingsBox::ButtonSettingsSaveClick);
    connect(ui->ButtonSettingsCancel, &QPushButton::clicked, this, &TSettingsBox::ButtonSettingsCancelClick);
    FormCreate();
}

TSettingsBox::~TSettingsBox() = default;

QString TSettingsBox::hostText() const
{
    return ui->EditModem1Host->text();
}

QString TSettingsBox::portText() const
{
    return ui->EditModem1Port->text();
}

void TSettingsBox::keyPressEvent(QKeyEvent *event)
{
    // The dialog has no cancel button: Esc closes nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TSettingsBox::FormCreate()
{
    ReadParams();
}

void TSettingsBox::ReadParams()
{
    const korvale::IniFile ini(m_iniPath);
    ui->EditModem1Host->setText(ini.readString(ModemSection, HostKey, ui->EditModem1Host->text()));
    ui->EditModem1Port->setText(ini.readString(ModemSection, PortKey, ui->EditModem1Port->text()));
}

bool TSettingsBox::WriteParams()
{
    korvale::IniFile ini(m_iniPath);
    if (!ini.writeString(ModemSection, HostKey, ui->EditModem1Host->text())
        || !ini.writeString(ModemSection, PortKey, ui->EditModem1Port->text())) {
        m_reporter.error(QStringLiteral("Unable to write to %1").arg(m_iniPath));
        return false;
    }
    return true;
}

void TSettingsBox::ButtonSettingsSaveClick()
{
    // A failed write keeps the dialog open with the fields as typed.
    if (!WriteParams())
        return;
    m_reporter.warningNow(QStringLiteral("Внимание!"), QStringLiteral("Необходимо перезагрузить приложение!"));
    close();
}

void TSettingsBox::ButtonSettingsCancelClick()
{
    // The typed texts stay: they are the endpoint of the next attempt.
    close();
}
