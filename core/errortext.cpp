#include "errortext.h"

#include <cstring>

namespace korvale {

QString withFullStop(const QString &text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString settingText(QStringView text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            const char escaped[] = {'<', '0', 'x', Hex[u >> 4], Hex[u & 15], '>'};
            shown += QLatin1StringView(escaped, sizeof escaped);
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace korvale
