#include "journal.h"

namespace korvale::service {

QByteArray journalLine(Priority priority, const QString &text)
{
    QByteArray line = '<' + QByteArray::number(int(priority)) + '>';
    line.reserve(line.size() + text.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // C0, DEL and C1 (a terminal's CSI is C1), each byte as the monitor shows it.
        if (unit >= 0x20 && (unit < 0x7F || unit > 0x9F))
            continue;
        line += QStringView(text).sliced(plainFrom, i - plainFrom).toUtf8();
        for (const char byte : QString(text[i]).toUtf8())
            line += "<0x" + QByteArray::number(quint8(byte), 16).rightJustified(2, '0') + '>';
        plainFrom = i + 1;
    }
    line += QStringView(text).sliced(plainFrom).toUtf8();
    return line;
}

void Journal::write(Priority priority, const QString &text)
{
    const QByteArray line = journalLine(priority, text) + '\n';
    // One write per line, so that lines of two writers never mix.
    std::fwrite(line.constData(), 1, std::size_t(line.size()), m_out);
    std::fflush(m_out);
    if (priority <= Priority::Warning)
        m_lastProblem = text;
}

void Journal::error(const QString &text)
{
    write(Priority::Error, text);
}

void Journal::message(const QString &text)
{
    write(Priority::Warning, text);
}

void Journal::errorNow(const QString &text)
{
    write(Priority::Error, text);
}

void Journal::warningNow(const QString &caption, const QString &text)
{
    write(Priority::Warning, caption + QStringLiteral(": ") + text);
}

void JournalAlerts::show(const alerts::Notification &notification)
{
    m_journal.notice(QStringLiteral("Alert: %1: %2").arg(notification.summary, notification.body));
}

} // namespace korvale::service
