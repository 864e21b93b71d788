// How the program shows errors and messages. Core classes never show
// anything themselves: the windows hand their reports to a Reporter.
#pragma once

#include <QString>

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

} // namespace korvale
