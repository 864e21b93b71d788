// Message boxes for the program's reports.
#pragma once

#include "reporter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

#include <QMessageBox>

namespace korvale {

// Shows reports in message boxes, one at a time. Reports keep arriving while
// a box is open (the engine retries every few seconds, the log may fail for
// every packet), so they wait in a short queue: a report whose text is
// already open or waiting is dropped, and so is anything past the queue's
// limit, so boxes can never pile up.
class MessageBoxReporter : public QObject, public Reporter
{
    Q_OBJECT

public:
    static constexpr std::size_t MaxWaiting = 8;

    explicit MessageBoxReporter(QObject *parent = nullptr);
    ~MessageBoxReporter() override;

    void error(const QString &text) override;
    void message(const QString &text) override;
    void errorNow(const QString &text) override;
    void warningNow(const QString &caption, const QString &text) override;

    // From now on every report goes to standard error and no box opens: for
    // a shutdown that no one at the window asked for (SIGTERM, SIGINT, the
    // session ending), where a box would wait for a click that never comes.
    // A box already open or waiting is closed, its text printed.
    void reportToStandardError();
    bool reportsToStandardError() const { return m_toStandardError; }

    // The box on screen, if any (for tests and shutdown).
    QMessageBox *openBox() const { return m_box; }
    std::size_t waiting() const { return m_waiting.size(); }

private:
    struct Report
    {
        bool isError = true;
        QString text;
        friend bool operator==(const Report &, const Report &) = default;
    };

    void enqueue(Report report);
    void showNext();
    static void print(const Report &report);

    QPointer<QMessageBox> m_box;
    Report m_shown;
    std::deque<Report> m_waiting;
    bool m_toStandardError = false;
};

} // namespace korvale
