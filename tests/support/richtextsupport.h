// What a reader sees of a text that Qt may take for rich text. Tooltips,
// and labels in Qt::AutoText, show a text as rich text when it looks like
// markup (Qt::mightBeRichText()); a text from outside shows as it was sent
// only when the result here is that text.
#pragma once

#include <QString>
#include <QTextDocument>

namespace korvale::test {

inline QString shownText(const QString &text, Qt::TextFormat format = Qt::AutoText)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace korvale::test
