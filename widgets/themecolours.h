// The colours the program draws with itself, per theme: the one table the
// windows and the monitor take them from.
#pragma once

#include <QRgb>

namespace korvale {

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
    .monitorDecoded = qRgb(0x6b, 0x2d, 0x5c),
    .monitorWarning = qRgb(0xb3, 0x3c, 0x00),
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

} // namespace korvale
