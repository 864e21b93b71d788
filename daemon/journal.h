// The service's messages, one line each on standard error with the
// priority prefix of sd-daemon(3) ("<3>" error, "<4>" warning, "<5>"
// notice, "<6>" info), which the journal reads as the line's priority. A
// line is never broken: control characters, which text from the air or a
// file name may hold, show as <0xNN>, so that no message can forge another.
#pragma once

#include "alertcenter.h"
#include "reporter.h"

#include <QString>

#include <cstdio>
#include <functional>

namespace korvale::service {

enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// "<4>text" with every control character as <0xNN>, no line end.
QByteArray journalLine(Priority priority, const QString &text);

class Journal final : public Reporter
{
public:
    // Lines go to out (standard error unless a test gives another).
    explicit Journal(std::FILE *out = stderr) : m_out(out) {}

    void write(Priority priority, const QString &text);
    void info(const QString &text) { write(Priority::Info, text); }
    void notice(const QString &text) { write(Priority::Notice, text); }

    // The run's problems: an engine's error, a file that cannot be
    // written, the database.
    void error(const QString &text) override;
    void message(const QString &text) override;
    void errorNow(const QString &text) override;
    void warningNow(const QString &caption, const QString &text) override;

    // The last error or warning, for the service's status; empty before one.
    const QString &lastProblem() const { return m_lastProblem; }
    void clearLastProblem() { m_lastProblem.clear(); }

private:
    std::FILE *m_out;
    QString m_lastProblem;
};

// The watch list's alerts, to the journal: one notice line each, after the
// same limits as on a desktop (the alert centre applies them).
class JournalAlerts final : public alerts::AlertOutput
{
public:
    explicit JournalAlerts(Journal &journal) : m_journal(journal) {}
    void show(const alerts::Notification &notification) override;

private:
    Journal &m_journal;
};

} // namespace korvale::service
