// How the program shows errors and messages. Core classes never show
// anything themselves: the windows hand their reports to a Reporter.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

#include <QMessageBox>

namespace korvale {

class Reporter
{
public:
    virtual ~Reporter() = default;
    // The error box: error icon, the application title as caption, the
    // full-stop rule. Does not wait for the user.
    virtual void error(const QString &text) = 0;
    // A plain message: no icon, the application title as caption. Does not
    // wait for the user.
    virtual void message(const QString &text) = 0;
    // The error box, returning once the user has closed it. For the last
    // words of a closing program.
    virtual void errorNow(const QString &text) = 0;
    // A warning box with its own caption, returning once it is closed.
    virtual void warningNow(const QString &caption, const QString &text) = 0;
};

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

    QPointer<QMessageBox> m_box;
    Report m_shown;
    std::deque<Report> m_waiting;
};

} // namespace korvale
