#include "thememenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace korvale {

ThemeMenu::ThemeMenu(QMenu &parent, ThemeVariant current)
    : QObject(&parent)
    , m_group(new QActionGroup(this))
{
    QMenu *menu = parent.addMenu(QStringLiteral("Theme"));
    for (const ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
        QAction *action = menu->addAction(themeVariantName(variant));
        action->setCheckable(true);
        action->setData(int(variant));
        action->setChecked(variant == current);
        m_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, variant] { emit chosen(variant); });
    }
}

void ThemeMenu::show(ThemeVariant variant)
{
    for (QAction *action : m_group->actions()) {
        if (action->data().toInt() == int(variant))
            action->setChecked(true);
    }
}

} // namespace korvale
