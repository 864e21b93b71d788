// The desktop's keyboard conventions for the menus: every entry gets an
// access letter (Alt+letter), chosen the way KDE's accelerator manager
// does, so entries added by any part of the program get one too.
#pragma once

#include <QStringList>

class QMenu;
class QMenuBar;

namespace korvale {

// The texts with an & before one letter each, no letter used twice: a text
// that already has one keeps it when it is free; otherwise the first free
// letter that starts a word, then any free letter or digit. A text with no
// free letter is left without. A literal & ("&&") stays as it is.
QStringList withMnemonics(const QStringList &texts);

// Gives the bar's entries access letters now, and each menu's entries (of
// submenus too) now and whenever the menu opens, since some entries change
// their text as the program runs.
void installMnemonics(QMenuBar &bar);

} // namespace korvale
