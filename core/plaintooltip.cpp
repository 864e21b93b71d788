#include "plaintooltip.h"

namespace korvale {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped text without a tag would be shown as plain text, entities
    // and all: the paragraph makes it rich text for certain. "pre" keeps
    // blanks and lays the lines out as a plain tooltip does, unwrapped.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre\">") + escaped + QStringLiteral("</p>");
}

} // namespace korvale
