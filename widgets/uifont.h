// Fonts and text-sized labels for windows laid out in fixed pixels.
#pragma once

#include <QFont>
#include <QList>
#include <QStringView>

class QLabel;
class QWidget;

namespace korvale {

// A font of the given family and character height in pixels. The style
// hint picks a look-alike where the family is missing.
QFont uiFont(QStringView family, int pixelSize, bool bold = false);

// Gives widget and every widget below it this font. A style sheet on the
// application stops Qt from passing a parent's font down to its children,
// so each one gets its own; set the exceptions afterwards.
void setFontTree(QWidget *widget, const QFont &font);

// Labels size themselves to their text. Where a look-alike font is wider
// than the one the window was laid out for, a label would run under the
// control beside it: the controls from that one's left edge rightwards
// (the whole column) move right by the overflow, keeping the gap the layout
// had, and the parents grow by what then passes their right edge. Where
// every text fits, the layout stays exactly as designed.
void fitLabelsToText(const QList<QLabel *> &labels);

} // namespace korvale
