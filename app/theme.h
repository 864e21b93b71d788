// The program's visual themes, carried inside the executable.
#pragma once

#include <QString>

namespace korvale {

inline constexpr char16_t DefaultTheme[] = u"Windows11 Light";

// Activates the theme of that name for the whole application. Returns false,
// changing nothing, when the program carries no theme of that name.
bool TrySetStyle(const QString &name);

// Where the Windows fonts the windows name are missing, similar fonts
// stand in, those with the same metrics first, so texts fit their places.
void substituteMissingFonts();

// "Style '%s' not found"
QString styleNotFoundMessage(const QString &name);

} // namespace korvale
