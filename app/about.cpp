#include "about.h"
#include "ui_about.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

TAboutBox::TAboutBox(korvale::UrlOpener opener, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TAboutBox>())
    , m_opener(std::move(opener))
{
    ui->setupUi(this);

    // Title bar with a close button only; the box keeps the size it was drawn at.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The box is laid out for Tahoma at 11 px; where Tahoma is missing the
    // style hint picks the system's sans serif. Children inherit it, and
    // ProductName adds only its bold weight.
    QFont boxFont(QStringLiteral("Tahoma"));
    boxFont.setPixelSize(11);
    boxFont.setStyleHint(QFont::SansSerif);
    setFont(boxFont);

    ui->WebSity->setText(QString::fromUtf16(korvale::WebAddress));
    ui->WebSity->installEventFilter(this);
    fitLabelsToText();

    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show from the window system (restoring a minimised box) keeps the
    // place the operator left it at.
    if (!event->spontaneous())
        centreOnScreen();
}

void TAboutBox::keyPressEvent(QKeyEvent *event)
{
    // Esc would reject the dialog; this box closes only by OK, Enter or its
    // close button.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    // Like a button, the link acts when the left button is released over it.
    if (watched == ui->WebSity && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && ui->WebSity->rect().contains(mouse->position().toPoint()))
            WebSityClick();
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::WebSityClick()
{
    if (m_opener)
        m_opener(QUrl(QString::fromUtf16(korvale::WebAddress)));
}

// The geometry in the form fits the texts in Tahoma. A wider fallback font
// would clip them, so each label grows to its text; none shrinks. A
// word-wrapped label first widens up to the panel's right margin and wraps
// only beyond that, so a long name does not run into the line below.
void TAboutBox::fitLabelsToText()
{
    constexpr int panelMargin = 8; // as left of the picture
    const auto labels = ui->Panel1->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label == ui->ProgramIcon)
            continue;
        label->ensurePolished(); // the link's style sheet sets its metrics
        QSize size = label->size();
        if (label->wordWrap()) {
            const int room = ui->Panel1->width() - panelMargin - label->x();
            const int oneLine = label->fontMetrics().horizontalAdvance(label->text()) + 1;
            size.setWidth(qMax(size.width(), qMin(oneLine, room)));
            size.setHeight(qMax(size.height(), label->heightForWidth(size.width())));
        } else {
            size = size.expandedTo(label->sizeHint());
        }
        label->resize(size);
    }
}

void TAboutBox::centreOnScreen()
{
    const QScreen *target = screen();
    if (!target)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}
