// The program's visual themes, carried inside the executable.
#pragma once

#include "themecolours.h"

#include <QString>

namespace korvale {

inline constexpr char16_t DefaultTheme[] = u"Windows11 Light";
inline constexpr char16_t DarkTheme[] = u"Windows11 Dark";

// The name a variant is stored under in settings ("Light", "Dark"), and
// back; an unknown name gives the default, Light.
QString themeVariantName(ThemeVariant variant);
ThemeVariant themeVariantFromName(QStringView name);

// The contrast ratio of two colours as WCAG 2 defines it, from 1 (equal
// luminance) to 21 (black on white); the order of the colours is free.
double contrastRatio(QRgb a, QRgb b);

// Sets Fusion, the variant's palette and its style sheet for the whole
// application. Returns false, changing nothing, when there is no
// QApplication or the style sheet is missing from the resources.
bool applyTheme(ThemeVariant variant);

// Activates the theme of that name ("Windows11 Light", "Windows11 Dark")
// for the whole application. Returns false, changing nothing, when the
// program carries no theme of that name.
bool TrySetStyle(const QString &name);

// Where the Windows fonts the windows name are missing, similar fonts
// stand in, those with the same metrics first, so texts fit their places.
void substituteMissingFonts();

// "Style '%s' not found"
QString styleNotFoundMessage(const QString &name);

} // namespace korvale
