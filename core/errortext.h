// Texts of the error box.
#pragma once

#include <QString>

namespace korvale {

// The application title: caption of every message and error box.
inline constexpr char16_t ApplicationTitle[] = u"Korvale Velmora";

// An error's text as the error box shows it: a full stop is appended to a
// non-empty text whose last character's code is above that of '.', so a
// text ending in a letter, a digit or ':' gains one and one ending in '.',
// ',', '-', ')', '!' or a blank does not.
QString withFullStop(const QString &text);

// The system's text for an errno value, as the user's locale spells it.
QString systemErrorText(int error);

// A text from settings.ini as a report quotes it: each control character
// (C0, DEL, C1) as <0xNN>, as the monitor shows them. A NUL would end the
// report's line early where it is printed, and the next report would run
// on in it; an escape sequence would steer the terminal.
QString settingText(QStringView text);

} // namespace korvale
