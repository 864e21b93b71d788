// View > Theme: Light or Dark, one of them checked.
#pragma once

#include "theme.h"

#include <QObject>

class QActionGroup;
class QMenu;

namespace korvale {

class ThemeMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the submenu at the end of parent, with current checked.
    ThemeMenu(QMenu &parent, ThemeVariant current);

    // Checks variant's item without telling of a choice.
    void show(ThemeVariant variant);

signals:
    // The operator picked variant.
    void chosen(korvale::ThemeVariant variant);

private:
    QActionGroup *m_group = nullptr;
};

} // namespace korvale
