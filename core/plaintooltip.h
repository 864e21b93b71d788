// Tooltips that show text from outside (the air, an engine, settings.ini)
// as it is. Qt shows a tooltip as rich text whenever it looks like markup,
// so such text could draw itself bold, link, or load a file through
// <img src=...>: a FIFO there blocks the window, /dev/zero fills memory.
#pragma once

#include <QString>

namespace korvale {

// The tooltip that shows text exactly, line breaks kept: the text escaped,
// in markup that every tooltip takes for rich text. Empty text gives an
// empty tooltip (none shown).
QString plainToolTip(const QString &text);

} // namespace korvale
