// The about box: program name, version, date, web address and people.
#pragma once

#include "urlopener.h"

#include <QDialog>
#include <memory>

namespace Ui { class TAboutBox; }

// A modal box the main window keeps for the whole run: it is hidden, not
// destroyed, between showings and comes up centred on the screen each time.
// Enter closes it; Esc is ignored so a stray key press does not dismiss it
// before it is read. The title-bar close button still closes it.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(korvale::UrlOpener opener = korvale::systemUrlOpener(),
                       QWidget *parent = nullptr);
    ~TAboutBox() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void WebSityClick();
    void fitLabelsToText();
    void centreOnScreen();

    std::unique_ptr<Ui::TAboutBox> ui;
    korvale::UrlOpener m_opener;
};
