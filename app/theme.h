// The program's visual themes, carried inside the executable.
#pragma once

#include <QRgb>
#include <QString>

namespace korvale {

inline constexpr char16_t DefaultTheme[] = u"Windows11 Light";
inline constexpr char16_t DarkTheme[] = u"Windows11 Dark";

enum class ThemeVariant { Light, Dark };

// The colours the program draws with itself, beside the palette's. Each
// foreground is meant for one of the two backgrounds: the labels sit on
// `window`, the monitor's lines on `monitorBackground`.
struct ThemeColours
{
    QRgb window;
    QRgb statusRed;   // no connection
    QRgb statusOlive; // connecting
    QRgb statusGreen; // connected
    QRgb utcClock;
    QRgb link; // the about box's web address
    QRgb monitorBackground;
    QRgb monitorHeader; // the header and hex lines
    QRgb monitorAscii;  // the "ASCII" lines
    QRgb monitorDecoded;
    QRgb monitorWarning; // flags worth a look
};

// Light keeps the colours the program always had: readable on a white
// monitor and a light grey window. Dark swaps each for a lighter shade of
// the same hue that keeps at least 4.5:1 against its dark background.
inline constexpr ThemeColours LightColours{
    .window = qRgb(0xf3, 0xf3, 0xf3),
    .statusRed = qRgb(255, 0, 0),
    .statusOlive = qRgb(128, 128, 0),
    .statusGreen = qRgb(0, 128, 0),
    .utcClock = qRgb(0, 0, 255),
    .link = qRgb(0, 0, 255),
    .monitorBackground = qRgb(255, 255, 255),
    .monitorHeader = qRgb(0, 0, 255),
    .monitorAscii = qRgb(0, 128, 0),
    .monitorDecoded = qRgb(128, 0, 128),
    .monitorWarning = qRgb(0xb3, 0x47, 0x00),
};

inline constexpr ThemeColours DarkColours{
    .window = qRgb(0x20, 0x20, 0x20),
    .statusRed = qRgb(0xff, 0x6b, 0x6b),
    .statusOlive = qRgb(0xd4, 0xc8, 0x4a),
    .statusGreen = qRgb(0x5c, 0xc8, 0x5c),
    .utcClock = qRgb(0x6e, 0xa8, 0xff),
    .link = qRgb(0x99, 0xeb, 0xff),
    .monitorBackground = qRgb(0x1e, 0x1e, 0x1e),
    .monitorHeader = qRgb(0x6e, 0xa8, 0xff),
    .monitorAscii = qRgb(0x6c, 0xc6, 0x6c),
    .monitorDecoded = qRgb(0xd1, 0x9b, 0xe6),
    .monitorWarning = qRgb(0xff, 0xa0, 0x40),
};

constexpr const ThemeColours &themeColours(ThemeVariant variant)
{
    return variant == ThemeVariant::Dark ? DarkColours : LightColours;
}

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
