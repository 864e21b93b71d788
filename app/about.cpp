#include "about.h"
#include "ui_about.h"

#include "uifont.h"
#include "version.h"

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
    // style hint picks the system's sans serif. Each control gets the font
    // itself, as the theme's style sheet stops it from passing down;
    // ProductName adds its bold weight and the link its underline.
    korvale::setFontTree(this, korvale::uiFont(u"Tahoma", 11));
    ui->ProductName->setFont(korvale::uiFont(u"Tahoma", 11, true));
    QFont linkFont = korvale::uiFont(u"Tahoma", 11);
    linkFont.setUnderline(true);
    ui->WebSity->setFont(linkFont);

    ui->WebSity->setText(QString::fromUtf16(korvale::WebAddress));
    ui->WebSity->installEventFilter(this);
    // The release stage is not part of project(VERSION), so "alpha" stays
    // here until a release drops it.
    ui->VersionLabel->setText(QStringLiteral("Версия: %1 alpha").arg(korvale::version::Short));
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

// The geometry in the form fits the texts in Tahoma. With a wider fallback
// font each label grows to its text and what follows it on its row moves
// aside. The word-wrapped credit first widens up to the panel's right
// margin and wraps only beyond that, so a long name does not run into the
// line below.
void TAboutBox::fitLabelsToText()
{
    korvale::fitLabelsToText({ui->ProductName, ui->VersionLabel, ui->dateLabel, ui->webLabel, ui->WebSity,
                              ui->contributorLabel});
    constexpr int panelMargin = 8; // as left of the picture
    QLabel *label = ui->authorLabel;
    const int room = ui->Panel1->width() - panelMargin - label->x();
    const int oneLine = label->fontMetrics().horizontalAdvance(label->text()) + 1;
    QSize size = label->size();
    size.setWidth(qMax(size.width(), qMin(oneLine, room)));
    size.setHeight(qMax(size.height(), label->heightForWidth(size.width())));
    label->resize(size);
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
