// A reporter for the dialog tests, which ask only what the operator was
// told and in which order, whatever the kind of box.
#pragma once

#include "reporter.h"

#include <QStringList>

namespace korvale::test {

// Every notice's text in one list, in the order given; a warning's
// caption is left out.
class CollectingReporter final : public Reporter
{
public:
    QStringList errors;
    void error(const QString &text) override { errors << text; }
    void message(const QString &text) override { errors << text; }
    void errorNow(const QString &text) override { errors << text; }
    void warningNow(const QString &, const QString &text) override { errors << text; }
};

} // namespace korvale::test
