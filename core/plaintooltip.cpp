#include "plaintooltip.h"

namespace korvale {

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Escaped text without a tag would be shown as plain text, entities
    // and all: the paragraph makes it rich text for certain.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

} // namespace korvale
