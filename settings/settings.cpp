#include "settings.h"
#include "ui_settings.h"

#include "inifile.h"
#include "reporter.h"
#include "uifont.h"

#include <QKeyEvent>
#include <QPushButton>

using korvale::Endpoint;

TSettingsBox::TSettingsBox(QString iniPath, korvale::Reporter &reporter, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TSettingsBox>())
    , m_iniPath(std::move(iniPath))
    , m_reporter(reporter)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Every control draws in the dialog's font, also under a style sheet,
    // which stops fonts from passing from parent to child.
    korvale::setFontTree(this, korvale::uiFont(u"Segoe UI", 12));
    korvale::fitLabelsToText({ui->Label1, ui->Label2});
    connect(ui->ButtonSettingsSave, &QPushButton::clicked, this, &TSettingsBox::ButtonSettingsSaveClick);
    connect(ui->ButtonSettingsCancel, &QPushButton::clicked, this, &TSettingsBox::ButtonSettingsCancelClick);
    FormCreate();
}

TSettingsBox::~TSettingsBox() = default;

void TSettingsBox::showEvent(QShowEvent *event)
{
    // Each showing starts from the live endpoint, so Cancel leaves it as it was.
    if (!event->spontaneous())
        showEndpoint(m_endpoint);
    QDialog::showEvent(event);
}

void TSettingsBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // The dialog has no cancel button: Esc closes nothing.
        if (event->modifiers() == Qt::NoModifier) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Neither button is the default: Enter presses a button only while
        // that button has the focus.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        event->accept();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void TSettingsBox::FormCreate()
{
    ReadParams();
}

Endpoint TSettingsBox::typedEndpoint() const
{
    return {ui->EditModem1Host->text(), ui->EditModem1Port->text()};
}

void TSettingsBox::showEndpoint(const Endpoint &endpoint)
{
    ui->EditModem1Host->setText(endpoint.host);
    ui->EditModem1Port->setText(endpoint.port);
}

void TSettingsBox::ReadParams()
{
    m_endpoint = korvale::readEndpoint(korvale::IniFile(m_iniPath), typedEndpoint());
    showEndpoint(m_endpoint);
}

bool TSettingsBox::WriteParams()
{
    korvale::IniFile ini(m_iniPath);
    if (!ini.writeString(korvale::EndpointSection, korvale::EndpointHostKey, ui->EditModem1Host->text())
        || !ini.writeString(korvale::EndpointSection, korvale::EndpointPortKey, ui->EditModem1Port->text())) {
        m_reporter.error(QStringLiteral("Unable to write to %1").arg(m_iniPath));
        return false;
    }
    return true;
}

void TSettingsBox::ButtonSettingsSaveClick()
{
    // A broken endpoint or a failed write keeps the dialog open with the
    // fields as typed; the live endpoint stays as it was.
    const Endpoint typed = typedEndpoint();
    if (const std::optional<QString> error = korvale::endpointError(typed)) {
        m_reporter.error(*error);
        return;
    }
    if (!WriteParams())
        return;
    const bool changed = typed != m_endpoint;
    m_endpoint = typed;
    close();
    if (changed)
        emit endpointChanged(m_endpoint);
}

void TSettingsBox::ButtonSettingsCancelClick()
{
    showEndpoint(m_endpoint);
    close();
}
