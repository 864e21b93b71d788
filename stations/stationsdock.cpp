#include "stationsdock.h"

#include "stationdelegate.h"
#include "stationdetailstext.h"
#include "stationmodel.h"
#include "stationstore.h"
#include "storedstationmodel.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvale::stations {

namespace {

// The list's table, which holds its rows where they are from a press of
// the left button to its release: what was under the pointer at the press
// is what the click takes.
class StationTable : public QTableView
{
public:
    using QTableView::QTableView;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        hold(event, true);
        QTableView::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        hold(event, true);
        QTableView::mouseDoubleClickEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QTableView::mouseReleaseEvent(event);
        hold(event, false);
    }
    // A press whose release goes elsewhere (another window took the
    // pointer) holds nothing once the table loses the focus.
    void focusOutEvent(QFocusEvent *event) override
    {
        QTableView::focusOutEvent(event);
        hold(false);
    }

private:
    void hold(QMouseEvent *event, bool held)
    {
        if (event->button() == Qt::LeftButton)
            hold(held);
    }
    // Only this run's list moves under the pointer; "All time" shows a
    // model of its own.
    void hold(bool held)
    {
        if (auto *stations = qobject_cast<StationModel *>(model()))
            stations->setHeld(held);
    }
};

// Widths from sample texts: measuring the rows themselves would read every
// row of a long list.
void setColumnWidths(QTableView *view)
{
    const QFontMetrics metrics(view->font());
    const int padding = 2 * metrics.averageCharWidth();
    // The view needs its model before this runs, since the header texts come from it. With an
    // average character of 7 pixels padding is 14, so a 30-pixel sample under a 40-pixel header
    // gives max(30, 40 + 28) + 14 = 82. Columns not set below keep the width they have.
    const auto width = [&](const QString &sample, int column) {
        const QString header = view->model()->headerData(column, Qt::Horizontal).toString();
        // The header also holds the sort arrow.
        return std::max(metrics.horizontalAdvance(sample), metrics.horizontalAdvance(header) + 2 * padding) + padding;
    };
    view->setColumnWidth(StationModel::Station, width(QStringLiteral("WWWWWW-15"), StationModel::Station));
    view->setColumnWidth(StationModel::Port, width(QStringLiteral("256"), StationModel::Port));
    view->setColumnWidth(StationModel::Packets, width(QStringLiteral("1000000"), StationModel::Packets));
    view->setColumnWidth(StationModel::Bytes, width(QStringLiteral("100000000"), StationModel::Bytes));
    const QString time = QStringLiteral("2026-12-31 23:59:59");
    view->setColumnWidth(StationModel::FirstHeard, width(time, StationModel::FirstHeard));
    view->setColumnWidth(StationModel::LastHeard, width(time, StationModel::LastHeard));
    view->setColumnWidth(StationModel::HeardVia, width(QStringLiteral("WWWWWW-15"), StationModel::HeardVia));
    view->setColumnWidth(StationModel::LastPath, width(QStringLiteral("WIDE1-1*,WIDE2-1"), StationModel::LastPath));
    view->setColumnWidth(StationModel::Symbol, width(QStringLiteral("WW digipeater"), StationModel::Symbol));
    view->setColumnWidth(StationModel::Position, width(QStringLiteral("49\u00B003.50'N 172\u00B001.75'W"), StationModel::Position));
    view->setColumnWidth(StationModel::Comment, width(QStringLiteral("WWWWWWWWWWWWWWWWWWWW"), StationModel::Comment));
}

} // namespace

StationsDock::StationsDock(StationModel *model, QWidget *parent)
    : QDockWidget(tr("Stations"), parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("StationsDock"));

    auto *content = new QWidget(this);
    m_view = new StationTable(content);
    m_view->setModel(model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAlternatingRowColors(true);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    // Most recently heard first, as an operator watching the band expects.
    m_view->horizontalHeader()->setSortIndicator(StationModel::LastHeard, Qt::DescendingOrder);
    m_view->setSortingEnabled(true);
    m_view->setItemDelegate(new StationDelegate(m_view));
    // The counts stay first, in view at the dock's usual width; the APRS
    // columns follow, and the operator may drag any column elsewhere.
    m_view->horizontalHeader()->setSectionsMovable(true);
    m_fittedToValue.assign(StationModel::ColumnCount, false);
    m_sizedByHand.assign(StationModel::ColumnCount, false);
    m_fitting = true;
    setColumnWidths(m_view);
    m_fitting = false;
    connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (!m_fitting && !m_showsAllTime && column < int(m_sizedByHand.size()))
            m_sizedByHand[size_t(column)] = true;
    });

    m_details = new QTextBrowser(content);
    m_details->setObjectName(QStringLiteral("stationDetails"));
    m_details->setOpenLinks(false);
    m_details->setPlaceholderText(tr("Select a station to see its last packets, paths and positions."));
    m_splitter = new QSplitter(Qt::Vertical, content);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_view);
    m_splitter->addWidget(m_details);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);

    m_exportAction = new QAction(tr("Export stations..."), this);
    m_exportAction->setObjectName(QStringLiteral("exportStationsAction"));
    connect(m_exportAction, &QAction::triggered, this, &StationsDock::askAndExport);
    auto *exportButton = new QToolButton(content);
    exportButton->setDefaultAction(m_exportAction);

    m_note = new QLabel(content);
    m_note->setObjectName(QStringLiteral("stationsNote"));
    m_note->setWordWrap(true);

    // The note has a row of its own: beside the buttons of a narrow dock
    // even "33 stations" would wrap.
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(exportButton);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(m_buttonRow);
    layout->addWidget(m_note);
    setWidget(content);

    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        emit stationActivated(index.data(StationModel::CallRole).toString());
    });
    watchModel();
    followSelection();
    updateNote();
}

void StationsDock::watchModel()
{
    StationModel *model = m_model;
    connect(model, &QAbstractItemModel::rowsInserted, this, &StationsDock::updateNote);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &StationsDock::updateNote);
    connect(model, &QAbstractItemModel::modelReset, this, &StationsDock::updateNote);
    connect(model, &StationModel::droppedStationsChanged, this, &StationsDock::updateNote);
    // The selected station's details follow its frames, at the list's pace.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &first, const QModelIndex &last) {
        const int row = m_showsAllTime ? -1 : selectedRow();
        if (row >= first.row() && row <= last.row())
            showDetails();
    });
    connect(model, &QAbstractItemModel::modelReset, this, &StationsDock::showDetails);
    connect(model, &QAbstractItemModel::rowsInserted, this, &StationsDock::fitColumns);
    connect(model, &QAbstractItemModel::modelReset, this, &StationsDock::fitColumns);
    connect(model, &QAbstractItemModel::dataChanged, this, &StationsDock::fitColumns);
    connect(model, &QAbstractItemModel::layoutChanged, this, &StationsDock::fitColumns);
    // The port column reads "VHF 1" once engines have names: wider.
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation, int first, int last) {
        for (int column = first; column <= last; ++column)
            m_fittedToValue[size_t(column)] = false;
        fitColumns();
    });
    followRowMoves(model);
}

void StationsDock::setModel(StationModel *model)
{
    if (model == m_model)
        return;
    m_model->disconnect(this);
    m_model = model;
    m_fittedToValue.assign(StationModel::ColumnCount, false);
    watchModel();
    if (!m_showsAllTime) {
        m_view->setModel(model);
        followSelection();
        const QHeaderView *header = m_view->horizontalHeader();
        m_view->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    }
    updateNote();
}

// Rows move as a list re-sorts and drops stations: the selected one stays
// where it is on screen, as far as the list's ends allow.
void StationsDock::followRowMoves(const QAbstractItemModel *model)
{
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this, model] { rememberSelectedPlace(model); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this, model] { keepSelectedInPlace(model); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this, model] { rememberSelectedPlace(model); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this, model] { keepSelectedInPlace(model); });
}

void StationsDock::rememberSelectedPlace(const QAbstractItemModel *model)
{
    m_placed = QPersistentModelIndex();
    if (m_view->model() != model || !isVisible())
        return;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const int top = m_view->rowViewportPosition(rows.first().row());
    // Only a row in view is kept there: one scrolled away stays away.
    if (top < 0 || top >= m_view->viewport()->height())
        return;
    m_placed = rows.first();
    m_placedTop = top;
}

void StationsDock::keepSelectedInPlace(const QAbstractItemModel *model)
{
    if (m_view->model() != model || !m_placed.isValid())
        return;
    const int row = m_placed.row();
    m_placed = QPersistentModelIndex();
    // The view lays its rows out later; the scroll bar's range must be
    // today's for the row's place to be.
    m_view->doItemsLayout();
    const int shift = m_view->rowViewportPosition(row) - m_placedTop;
    if (shift == 0)
        return;
    QScrollBar *bar = m_view->verticalScrollBar();
    const bool perItem = m_view->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
    bar->setValue(bar->value() + (perItem ? shift / std::max(1, m_view->rowHeight(row)) : shift));
}

void StationsDock::showEvent(QShowEvent *event)
{
    // Rows that came while the dock was hidden left the columns unfitted, as fitColumns() returns
    // early then; each show gives it another chance.
    QDockWidget::showEvent(event);
    fitColumns();
}

// Widths for the texts shown, once, when the dock first shows with rows:
// the sample widths set at first keep every column readable but together
// are wider than the dock, which hides the last ones. After that the
// operator's widths stay, and a column widens only when it first shows a
// value.
void StationsDock::fitColumns()
{
    if (m_showsAllTime) {
        // Measured on screen, once there are rows: a hidden view measures nothing.
        if (!m_allTimeFitted && isVisible() && m_allTime->rowCount() > 0) {
            m_view->resizeColumnsToContents();
            m_allTimeFitted = true;
        }
        return;
    }
    if (!isVisible() || m_model->rowCount() == 0)
        return;
    if (m_fittedToRows) {
        fitNewContent();
        return;
    }
    m_fitting = true;
    m_view->resizeColumnsToContents();
    // Room for the longest call with an SSID, which later rows may bring.
    const QFontMetrics metrics(m_view->font());
    const int call = metrics.horizontalAdvance(QStringLiteral("KE0KLM-15")) + 2 * metrics.averageCharWidth();
    for (const int column : {StationModel::Station, StationModel::HeardVia})
        m_view->setColumnWidth(column, std::max(m_view->columnWidth(column), call));
    // Symbol names and kinds that later rows may bring, with the badge.
    const int badge = metrics.height() + metrics.averageCharWidth();
    m_view->setColumnWidth(StationModel::Symbol,
                           std::max(m_view->columnWidth(StationModel::Symbol),
                                    metrics.horizontalAdvance(QStringLiteral("Red Cross")) + badge + call / 4));
    m_view->setColumnWidth(StationModel::Kind,
                           std::max(m_view->columnWidth(StationModel::Kind),
                                    metrics.horizontalAdvance(QStringLiteral("object, killed")) + call / 4));
    m_fitting = false;
    m_fittedToRows = true;
    for (int column = 0; column < StationModel::ColumnCount; ++column)
        m_fittedToValue[size_t(column)] = showsContent(column);
}

// A column that shows its first value is sized to what it shows, once:
// speeds, positions and the engines' names come after the first rows, and
// would be cut to the width of their title.
void StationsDock::fitNewContent()
{
    for (int column = 0; column < StationModel::ColumnCount; ++column) {
        const auto at = size_t(column);
        if (m_fittedToValue[at] || m_sizedByHand[at] || m_view->isColumnHidden(column) || !showsContent(column))
            continue;
        // Wider only: a title wider than the first value keeps its room.
        const int before = m_view->columnWidth(column);
        m_fitting = true;
        m_view->resizeColumnToContents(column);
        m_view->setColumnWidth(column, std::max(before, m_view->columnWidth(column)));
        m_fitting = false;
        m_fittedToValue[at] = true;
    }
}

// Whether a row on screen has a value in the column.
bool StationsDock::showsContent(int column) const
{
    const int first = std::max(0, m_view->rowAt(0));
    int last = m_view->rowAt(m_view->viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        if (!m_model->index(row, column).data().toString().isEmpty())
            return true;
    }
    return false;
}

void StationsDock::setAllTime(StoredStationModel *allTime, StationStore *store)
{
    m_allTime = allTime;
    m_store = store;
    m_shown = new QComboBox(m_note->parentWidget());
    m_shown->setObjectName(QStringLiteral("stationsShown"));
    m_shown->addItem(tr("This run"));
    m_shown->addItem(tr("All time"));
    m_shown->setToolTip(tr("This run: the stations heard since the start. All time: every station the station "
                           "database keeps, with this run's."));
    m_buttonRow->insertWidget(0, m_shown);
    // A file of more stations than one page: the next pages by time heard.
    m_newer = new QToolButton(m_note->parentWidget());
    m_newer->setObjectName(QStringLiteral("stationsNewer"));
    m_newer->setText(tr("Newer"));
    m_older = new QToolButton(m_note->parentWidget());
    m_older->setObjectName(QStringLiteral("stationsOlder"));
    m_older->setText(tr("Older"));
    const QString pages = tr("The list holds %1 stations of the station database at a time, the most recently "
                             "heard first; a sort orders those.")
                                  .arg(QLocale().toString(allTime->pageSize()));
    m_newer->setToolTip(pages);
    m_older->setToolTip(pages);
    m_buttonRow->insertWidget(1, m_newer);
    m_buttonRow->insertWidget(2, m_older);
    connect(m_newer, &QToolButton::clicked, this, [this] {
        m_allTime->showNewer();
        updateNote();
    });
    connect(m_older, &QToolButton::clicked, this, [this] {
        m_allTime->showOlder();
        updateNote();
    });
    connect(allTime, &StoredStationModel::pageShown, this, &StationsDock::updateNote);
    updateNote();
    connect(m_shown, &QComboBox::activated, this, [this](int index) {
        showAllTime(index == 1);
        emit allTimeChosen(index == 1);
    });
    connect(allTime, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_showsAllTime)
            updateNote();
    });
    // The file has been read: columns for its texts, once. Queued: these
    // connections come before the view's, which must know the rows first.
    connect(allTime, &QAbstractItemModel::modelReset, this, [this] {
        if (m_showsAllTime)
            updateNote();
    });
    connect(allTime, &QAbstractItemModel::modelReset, this, &StationsDock::fitColumns, Qt::QueuedConnection);
    followRowMoves(allTime);
    connect(allTime, &QAbstractItemModel::rowsInserted, this, &StationsDock::fitColumns, Qt::QueuedConnection);
    const auto noteProblem = [this] {
        if (m_showsAllTime)
            updateNote();
    };
    connect(store, &StationStore::problem, this, noteProblem);
    connect(store, &StationStore::problemTextChanged, this, noteProblem);
}

void StationsDock::showAllTime(bool allTime)
{
    if (!m_allTime || allTime == m_showsAllTime)
        return;
    m_showsAllTime = allTime;
    const QSignalBlocker block(m_shown);
    m_shown->setCurrentIndex(allTime ? 1 : 0);
    if (allTime) {
        m_model->setHeld(false);
        if (!std::exchange(m_allTimeLoaded, true) && m_store->inUse())
            m_allTime->load();
        m_view->setModel(m_allTime);
        followSelection();
        m_view->horizontalHeader()->setSortIndicator(StoredStationModel::LastHeard, Qt::DescendingOrder);
        fitColumns();
    } else {
        m_view->setModel(m_model);
        followSelection();
        m_view->horizontalHeader()->setSortIndicator(StationModel::LastHeard, Qt::DescendingOrder);
        m_fitting = true;
        setColumnWidths(m_view);
        m_fitting = false;
        m_fittedToRows = false;
        m_fittedToValue.assign(StationModel::ColumnCount, false);
        m_sizedByHand.assign(StationModel::ColumnCount, false);
        fitColumns();
    }
    updateNote();
}

// The row belongs to whichever model the view shows, so it may index m_model only while
// m_showsAllTime is false. Single selection leaves at most one row; -1 means none.
int StationsDock::selectedRow() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Each model the view shows comes with a selection model of its own.
void StationsDock::followSelection()
{
    // The unique connection keeps a repeated call on the same selection model from running
    // showDetails() twice per change. The direct call below clears the details of the former list,
    // as a new selection model starts empty.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &StationsDock::showDetails,
            Qt::UniqueConnection);
    showDetails();
}

// Searches this run's model row by row, whichever list is shown. A call heard on two ports has two
// rows, and the one higher in the shown order is returned; -1 means no match.
int StationsDock::rowOfCall(const QString &call) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->index(row, StationModel::Station).data(StationModel::CallRole).toString() == call)
            return row;
    }
    return -1;
}

void StationsDock::showDetails()
{
    int row = selectedRow();
    if (row < 0) {
        m_details->clear();
        return;
    }
    // "All time" rows: the details this run keeps for the same call.
    if (m_showsAllTime) {
        // From here row changes its meaning: it was a row of the stored list and becomes the row
        // of the same call in m_model, which details() below expects.
        const QString call = m_view->model()->index(row, 0).data(StationModel::CallRole).toString();
        row = rowOfCall(call);
        if (row < 0) {
            // Names are escaped because an object's may hold characters such as "<". Passing both
            // texts to one arg() call also keeps a "%2" inside a name from being replaced.
            m_details->setHtml(QStringLiteral("<h3>%1</h3><p>%2</p>")
                                   .arg(call.toHtmlEscaped(), tr("Not heard in this run: details are kept for "
                                                                 "the stations of this run only.")));
            return;
        }
    }
    // The operator's place in a long details text stays across updates.
    const int scroll = m_details->verticalScrollBar()->value();
    m_details->setHtml(detailsHtml(m_model->details(row), m_layout));
    // Setting the text moves the view back to the top. setValue() limits the old value to the
    // bar's range, so 400 becomes 250 when the new text scrolls only that far.
    m_details->verticalScrollBar()->setValue(scroll);
}

void StationsDock::setBlockLayout(const BlockLayout &layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    showDetails();
}

bool StationsDock::selectStation(const QString &call)
{
    // rowOfCall() gives rows of this run's model, which would select some other station in the
    // stored list; there the answer is false, as for an unknown call.
    const int row = m_showsAllTime ? -1 : rowOfCall(call);
    if (row < 0)
        return false;
    m_view->selectRow(row);
    m_view->scrollTo(m_model->index(row, StationModel::Station));
    return true;
}

void StationsDock::updateNote()
{
    const QLocale locale;
    if (m_allTime) {
        const bool paged = m_allTime->hasNewer() || m_allTime->hasOlder();
        m_newer->setVisible(m_showsAllTime && paged);
        m_older->setVisible(m_showsAllTime && paged);
        m_newer->setEnabled(!m_allTime->isLoading() && m_allTime->hasNewer());
        m_older->setEnabled(!m_allTime->isLoading() && m_allTime->hasOlder());
    }
    if (m_showsAllTime) {
        const int stored = m_allTime->rowCount();
        const qint64 first = m_allTime->firstShown();
        QString text = m_allTime->isLoading() ? tr("Reading the station database...")
                : m_allTime->hasNewer() || m_allTime->hasOlder()
                ? tr("%1 to %2 of %3 stations, all time, the most recently heard first")
                          .arg(locale.toString(first + 1), locale.toString(first + m_allTime->pageRows()),
                               locale.toString(m_allTime->total()))
                : stored == 1 ? tr("1 station, all time")
                              : tr("%1 stations, all time").arg(locale.toString(stored));
        if (!m_store->problemText().isEmpty())
            text += QLatin1Char('\n') + m_store->problemText();
        m_note->setText(text);
        return;
    }
    const int shown = m_model->rowCount();
    QString text = shown == 1 ? tr("1 station") : tr("%1 stations").arg(locale.toString(shown));
    if (m_model->droppedStations() > 0) {
        text += QLatin1Char('\n')
                + tr("The list keeps %1 stations: %2 least recently heard dropped.")
                      .arg(locale.toString(m_model->maxStations()), locale.toString(m_model->droppedStations()));
    }
    if (m_model->framesWithoutSource() > 0) {
        text += QLatin1Char('\n')
                + tr("%1 frames without a source address are not listed.")
                      .arg(locale.toString(m_model->framesWithoutSource()));
    }
    m_note->setText(text);
}

QString StationsDock::exportTo(const QString &fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QString error = m_showsAllTime ? m_allTime->writeCsv(file) : m_model->writeCsv(file);
    // A short list is only buffered by the write: it meets the disk at the
    // flush, whose failure commit() would not stop from replacing the file.
    if (error.isEmpty() && !file.flush())
        error = file.errorString();
    if (!error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

void StationsDock::askAndExport()
{
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Export stations"), QStringLiteral("stations.csv"),
                                                          tr("CSV files (*.csv);;All files (*)"));
    // An empty name means the dialog was cancelled, which is no error and needs no message.
    if (fileName.isEmpty())
        return;
    const QString error = exportTo(fileName);
    if (!error.isEmpty()) {
        QMessageBox::warning(this, tr("Export stations"),
                             tr("The stations could not be written to %1: %2").arg(fileName, error));
    }
}

} // namespace korvale::stations
