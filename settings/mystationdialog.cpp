#include "mystationdialog.h"
#include "ui_mystationdialog.h"

#include "callpattern.h"
#include "geo.h"
#include "positiontext.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>

namespace korvale {

namespace {

// Keeps a field at least as wide as its example text, whatever font and
// scale it gets: the example shows every form a position may take, and a
// fixed width cut it off at twice the scale.
class PlaceholderWidth : public QObject
{
public:
    explicit PlaceholderWidth(QLineEdit &edit)
        : QObject(&edit)
    {
        edit.installEventFilter(this);
        fit(edit);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::Polish)
            fit(*static_cast<QLineEdit *>(watched));
        return false;
    }

private:
    // As QLineEdit sizes itself: the text, its margins, then the frame the
    // style draws round it; and a pixel for the cursor.
    static void fit(QLineEdit &edit)
    {
        const QMargins text = edit.textMargins();
        const QMargins contents = edit.contentsMargins();
        const int width = edit.fontMetrics().horizontalAdvance(edit.placeholderText()) + 2 * 2 + 1 + text.left()
                + text.right() + contents.left() + contents.right();
        QStyleOptionFrame option;
        option.initFrom(&edit);
        option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
        const QSize size = edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                          QSize(width, edit.fontMetrics().height()), &edit);
        edit.setMinimumWidth(size.width());
    }
};

} // namespace

std::optional<QString> myStationError(const QString &call, const QString &patterns, const QString &position)
{
    if (!call.trimmed().isEmpty()) {
        if (std::optional<QString> error = callError(call.trimmed()))
            return error;
    }
    for (const QString &pattern : splitCallPatterns(patterns)) {
        if (std::optional<QString> error = callPatternError(pattern))
            return error;
    }
    if (!position.trimmed().isEmpty()) {
        const geo::PositionText parsed = geo::parsePosition(position);
        if (!parsed.position)
            return QStringLiteral("The position is not one: %1").arg(parsed.error);
    }
    return std::nullopt;
}

MyStationDialog::MyStationDialog(ProgramSettings &settings, Reporter &reporter, QWidget *parent)
    : SettingsFormDialog(settings, reporter, parent)
    , ui(std::make_unique<Ui::MyStationDialog>())
{
    ui->setupUi(this);
    new PlaceholderWidth(*ui->PositionEdit);
    connect(ui->PositionEdit, &QLineEdit::textChanged, this, &MyStationDialog::showPositionMeaning);
    connectButtons(*ui->Buttons);
    readSettings();
}

MyStationDialog::~MyStationDialog() = default;

void MyStationDialog::readSettings()
{
    const MyStationSettings &station = settings().myStation();
    ui->CallEdit->setText(station.call);
    ui->PatternsEdit->setText(station.patterns.join(QStringLiteral(", ")));
    ui->PositionEdit->setText(station.position);
    ui->UnitsBox->setCurrentIndex(settings().view().imperialUnits ? 1 : 0);
    showPositionMeaning();
}

// What the typed position means, while it is typed: the numbers and the
// locator, or why it is not a position yet.
void MyStationDialog::showPositionMeaning()
{
    const QString text = ui->PositionEdit->text();
    if (text.trimmed().isEmpty()) {
        ui->PositionMeaning->setText(tr("Not set: distances and bearings stay blank."));
        return;
    }
    const geo::PositionText parsed = geo::parsePosition(text);
    if (!parsed.position) {
        ui->PositionMeaning->setText(parsed.error);
        return;
    }
    ui->PositionMeaning->setText(tr("%1, locator %2")
                                     .arg(geo::positionText(*parsed.position), geo::toLocator(*parsed.position, 6)));
}

bool MyStationDialog::save()
{
    const QString call = ui->CallEdit->text().trimmed().toUpper();
    const QString patterns = ui->PatternsEdit->text();
    const QString position = ui->PositionEdit->text().trimmed();
    if (const std::optional<QString> error = myStationError(call, patterns, position))
        return refuse(*error);
    QStringList patternList;
    for (const QString &pattern : splitCallPatterns(patterns))
        patternList += pattern.toUpper();
    return stored(settings().setMyStation({call, patternList, position})
                  && settings().setImperialUnits(ui->UnitsBox->currentIndex() == 1));
}

} // namespace korvale
