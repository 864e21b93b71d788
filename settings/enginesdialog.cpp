#include "enginesdialog.h"
#include "ui_enginesdialog.h"

#include "engineeditor.h"
#include "enginesmodel.h"
#include "reporter.h"
#include "uifont.h"

#include <QHeaderView>
#include <QPushButton>

namespace korvale {

EnginesDialog::EnginesDialog(const QList<EngineSettings> &engines, Reporter &reporter, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::EnginesDialog>())
    , m_reporter(reporter)
    , m_model(new EnginesModel(engines, this))
    , m_editor(new EngineEditor(reporter, this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFontTree(this, uiFont(u"Segoe UI", 12));
    // Plain buttons, as in the settings dialog, whatever icons the style has.
    for (QAbstractButton *button : ui->ButtonBox->buttons())
        button->setIcon(QIcon());
    ui->EnginesTable->setModel(m_model);
    ui->EnginesTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->EnginesTable->horizontalHeader()->setSectionResizeMode(EnginesModel::StateColumn, QHeaderView::Stretch);
    fitColumns();

    connect(ui->ButtonAdd, &QPushButton::clicked, this, &EnginesDialog::addClicked);
    connect(ui->ButtonEdit, &QPushButton::clicked, this, &EnginesDialog::editClicked);
    connect(ui->ButtonRemove, &QPushButton::clicked, this, &EnginesDialog::removeClicked);
    connect(ui->ButtonEnable, &QPushButton::clicked, this, &EnginesDialog::enableClicked);
    connect(ui->EnginesTable, &QAbstractItemView::doubleClicked, this, &EnginesDialog::editClicked);
    connect(ui->ButtonBox, &QDialogButtonBox::accepted, this, &EnginesDialog::accept);
    connect(ui->ButtonBox, &QDialogButtonBox::rejected, this, &EnginesDialog::reject);
    connect(ui->EnginesTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &EnginesDialog::updateButtons);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &EnginesDialog::updateButtons);
    connect(m_editor, &QDialog::accepted, this, &EnginesDialog::editorAccepted);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &EnginesDialog::fitColumns);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &EnginesDialog::fitColumns);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &EnginesDialog::fitColumns);
    selectRow(0);
}

EnginesDialog::~EnginesDialog() = default;

const QList<EngineSettings> &EnginesDialog::engines() const
{
    return m_model->engines();
}

void EnginesDialog::setStates(const QStringList &states)
{
    m_model->setStates(states);
}

void EnginesDialog::accept()
{
    // Nothing is handed back while any engine is unusable: the first one
    // wrong is named, and its row and the column of the field selected.
    if (std::optional<EngineProblem> problem = m_model->firstProblem()) {
        m_reporter.error(engineProblemText(*problem, m_model->engine(problem->row)));
        selectRow(problem->row, problem->field == EngineField::Init ? EnginesModel::KindColumn
                                                                    : EnginesModel::AddressColumn);
        return;
    }
    QDialog::accept();
}

// Each column as wide as its widest text and a gap, so that a name and an
// address that are the same text do not run together; the state takes the
// rest.
void EnginesDialog::fitColumns()
{
    const int gap = fontMetrics().averageCharWidth() * 2;
    for (int column = 0; column < EnginesModel::StateColumn; ++column) {
        ui->EnginesTable->resizeColumnToContents(column);
        ui->EnginesTable->setColumnWidth(column, ui->EnginesTable->columnWidth(column) + gap);
    }
}

int EnginesDialog::currentRow() const
{
    const QModelIndex current = ui->EnginesTable->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void EnginesDialog::selectRow(int row, int column)
{
    ui->EnginesTable->setCurrentIndex(m_model->index(row, column));
    ui->EnginesTable->setFocus();
    updateButtons();
}

void EnginesDialog::updateButtons()
{
    const int row = currentRow();
    const bool any = row >= 0;
    ui->ButtonEdit->setEnabled(any);
    ui->ButtonEnable->setEnabled(any);
    ui->ButtonRemove->setEnabled(any && EnginesModel::canRemove(row));
    ui->ButtonRemove->setToolTip(row == 0 ? tr("Engine 1 cannot be removed: there is always one engine, "
                                               "and File > Settings edits its host and port")
                                          : QString());
    ui->ButtonEnable->setText(any && !m_model->engine(row).enabled ? tr("Enable") : tr("Disable"));
    const bool room = m_model->engines().size() < MaxEngines;
    ui->ButtonAdd->setEnabled(room);
    ui->ButtonAdd->setToolTip(room ? QString() : tr("Korvale watches at most %1 engines").arg(MaxEngines));
}

void EnginesDialog::addClicked()
{
    m_adding = true;
    m_editor->setEngine(EngineSettings(), int(m_model->engines().size()));
    m_editor->open();
}

void EnginesDialog::editClicked()
{
    const int row = currentRow();
    if (row < 0)
        return;
    m_adding = false;
    m_editor->setEngine(m_model->engine(row), row);
    m_editor->open();
}

void EnginesDialog::removeClicked()
{
    const int row = currentRow();
    if (!m_model->removeEngine(row))
        return;
    selectRow(std::min(row, int(m_model->engines().size()) - 1));
}

void EnginesDialog::enableClicked()
{
    const int row = currentRow();
    if (row >= 0)
        m_model->setEngineEnabled(row, !m_model->engine(row).enabled);
}

void EnginesDialog::editorAccepted()
{
    int row = m_editor->row();
    if (m_adding)
        row = m_model->addEngine(m_editor->engine());
    else
        m_model->setEngine(row, m_editor->engine());
    m_adding = false;
    selectRow(row);
}

} // namespace korvale
