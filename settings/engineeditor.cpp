#include "engineeditor.h"
#include "ui_engineeditor.h"

#include "endpoint.h"
#include "reporter.h"
#include "uifont.h"

#include <QComboBox>
#include <QPushButton>

namespace korvale {

namespace {

constexpr EngineKind Kinds[] = {EngineKind::Agwpe, EngineKind::KissTcp, EngineKind::KissSerial};

// The port a new engine of the kind starts with: AGWPE's 8000, KISS's 8001.
QString defaultPort(EngineKind kind)
{
    return kind == EngineKind::KissTcp ? EngineSettings::DefaultKissPort.toString() : Endpoint().port;
}

} // namespace

EngineEditor::EngineEditor(Reporter &reporter, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::EngineEditor>())
    , m_reporter(reporter)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFontTree(this, uiFont(u"Segoe UI", 12));
    for (QAbstractButton *button : ui->ButtonBox->buttons())
        button->setIcon(QIcon());
    for (EngineKind kind : Kinds)
        ui->ComboKind->addItem(engineKindText(kind), int(kind));
#ifdef Q_OS_WIN
    ui->EditDevice->setPlaceholderText(QStringLiteral("COM3")); // a serial line is a COM port there
#endif
    connect(ui->ButtonBox, &QDialogButtonBox::accepted, this, &EngineEditor::accept);
    connect(ui->ButtonBox, &QDialogButtonBox::rejected, this, &EngineEditor::reject);
    connect(ui->ComboKind, &QComboBox::currentIndexChanged, this, &EngineEditor::kindChosen);
    for (QLineEdit *edit : {ui->EditHost, ui->EditPort, ui->EditDevice, ui->EditSpeed})
        connect(edit, &QLineEdit::textChanged, this, &EngineEditor::updateNamePlaceholder);
    setEngine(EngineSettings(), 0);
}

EngineEditor::~EngineEditor() = default;

void EngineEditor::setEngine(const EngineSettings &engine, int row)
{
    m_engine = engine;
    m_row = row;
    setWindowTitle(tr("Engine %1").arg(row + 1));
    {
        const QSignalBlocker blocker(ui->ComboKind);
        ui->ComboKind->setCurrentIndex(ui->ComboKind->findData(int(engine.kind)));
    }
    ui->EditName->setText(engine.name);
    ui->EditHost->setText(engine.endpoint.host);
    ui->EditPort->setText(engine.endpoint.port);
    ui->EditDevice->setText(engine.device);
    ui->EditSpeed->setText(engine.speed);
    ui->EditInit->setText(engine.init);
    showFieldsOfKind();
    ui->ComboKind->setFocus();
    if (std::optional<EngineProblem> problem = engineProblem(engine, row))
        selectField(problem->field);
}

EngineSettings EngineEditor::engine() const
{
    EngineSettings typed = m_engine;
    typed.kind = chosenKind();
    typed.name = ui->EditName->text();
    typed.endpoint = {ui->EditHost->text(), ui->EditPort->text()};
    typed.device = ui->EditDevice->text();
    typed.speed = ui->EditSpeed->text();
    typed.init = ui->EditInit->text();
    return typed;
}

void EngineEditor::selectField(EngineField field)
{
    QLineEdit *edit = fieldEdit(field);
    edit->setFocus();
    edit->selectAll();
}

void EngineEditor::accept()
{
    // The same check as the Engines window's Save, so an engine that leaves
    // the editor can be saved.
    const EngineSettings typed = engine();
    if (std::optional<EngineProblem> problem = engineProblem(typed, m_row)) {
        m_reporter.error(engineProblemText(*problem, typed));
        selectField(problem->field);
        return;
    }
    QDialog::accept();
}

EngineKind EngineEditor::chosenKind() const
{
    return EngineKind(ui->ComboKind->currentData().toInt());
}

void EngineEditor::showFieldsOfKind()
{
    const EngineKind kind = chosenKind();
    const bool serial = kind == EngineKind::KissSerial;
    ui->FieldsLayout->setRowVisible(ui->EditHost, !serial);
    ui->FieldsLayout->setRowVisible(ui->EditPort, !serial);
    ui->FieldsLayout->setRowVisible(ui->EditDevice, serial);
    ui->FieldsLayout->setRowVisible(ui->EditSpeed, serial);
    ui->FieldsLayout->setRowVisible(ui->EditInit, kind != EngineKind::Agwpe);
    updateNamePlaceholder();
}

void EngineEditor::kindChosen()
{
    // A port left at a TCP kind's default follows the new kind: AGWPE
    // engines listen on 8000, KISS TCP ones on 8001. A serial line hides the
    // port and leaves it as it is.
    const EngineKind kind = chosenKind();
    const QString port = ui->EditPort->text();
    if (kind != EngineKind::KissSerial
        && (port == defaultPort(EngineKind::Agwpe) || port == defaultPort(EngineKind::KissTcp)))
        ui->EditPort->setText(defaultPort(kind));
    showFieldsOfKind();
}

void EngineEditor::updateNamePlaceholder()
{
    EngineSettings typed = engine();
    typed.name.clear();
    ui->EditName->setPlaceholderText(typed.displayName());
}

QLineEdit *EngineEditor::fieldEdit(EngineField field) const
{
    switch (field) {
    case EngineField::Host:
        return ui->EditHost;
    case EngineField::Port:
        return ui->EditPort;
    case EngineField::Device:
        return ui->EditDevice;
    case EngineField::Speed:
        return ui->EditSpeed;
    case EngineField::Init:
        return ui->EditInit;
    }
    return ui->EditHost;
}

} // namespace korvale
