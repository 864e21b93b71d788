// What the engine link tests share: the link status as a signal argument,
// and the statuses a spy on statusChanged saw.
#pragma once

#include "enginelink.h"

#include <QList>
#include <QSignalSpy>

Q_DECLARE_METATYPE(korvale::EngineLink::Status)

namespace korvale::test {

// The statuses of spy's statusChanged emissions, in order.
inline QList<EngineLink::Status> statuses(const QSignalSpy &spy)
{
    QList<EngineLink::Status> result;
    for (const auto &args : spy)
        result << args.at(0).value<EngineLink::Status>();
    return result;
}

} // namespace korvale::test
