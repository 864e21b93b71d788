#include "settings.h"
#include "ui_settings.h"

#include "programsettings.h"
#include "reporter.h"
#include "uifont.h"

#include <QKeyEvent>
#include <QPushButton>

using korvale::Endpoint;

TSettingsBox::TSettingsBox(korvale::ProgramSettings &settings, korvale::Reporter &reporter, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TSettingsBox>())
    , m_settings(settings)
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
        ReadParams();
    QDialog::showEvent(event);
}

void TSettingsBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // As on every desktop, Esc leaves the dialog with Cancel's effect,
        // though neither button is its cancel button.
        if (event->modifiers() == Qt::NoModifier) {
            ButtonSettingsCancelClick();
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

const Endpoint &TSettingsBox::endpoint() const
{
    return m_settings.endpoint();
}

void TSettingsBox::ReadParams()
{
    m_edited = m_settings.engines();
    showEndpoint(m_edited.front().endpoint);
}

bool TSettingsBox::WriteParams()
{
    m_edited.front().endpoint = typedEndpoint();
    if (!m_settings.setEngines(m_edited)) {
        m_reporter.error(m_settings.writeFailureText());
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
    // The settings tell their users when the endpoint changed.
    if (WriteParams())
        close();
}

void TSettingsBox::ButtonSettingsCancelClick()
{
    ReadParams();
    close();
}
