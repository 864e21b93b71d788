// The desktop's keyboard conventions for the menus: every entry gets an
// access letter (Alt+letter), chosen the way KDE's accelerator manager
// does, so entries added by any part of the program get one too.
#pragma once

#include <QStringList>

class QAction;
class QMenu;
class QWidget;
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

// The desktop's standard keys, shown beside their commands: open, quit,
// and F1 for help. An entry of the menu bar itself shows no shortcut and
// takes none, so help's is also given to window.
void useStandardKeys(QAction &open, QAction &quit, QAction &help, QWidget &window);

} // namespace korvale
