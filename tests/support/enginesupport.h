// Engines as the tests of the engine list write them: one line a kind,
// and failures that print the whole engine.
#pragma once

#include "enginesettings.h"

#include <QtTest>

namespace korvale {

// Failures show the engine, not just that two differed.
inline char *toString(const EngineSettings &e)
{
    using namespace Qt::StringLiterals;
    return QTest::toString(u"%1 name=%2 %3:%4 dev=%5@%6 init=%7 %8"_s
                                   .arg(engineKindWord(e.kind), e.name, e.endpoint.host, e.endpoint.port, e.device,
                                        e.speed, e.init, e.enabled ? u"on"_s : u"off"_s));
}

} // namespace korvale

namespace korvale::test {

inline EngineSettings tcp(EngineKind kind, const QString &host, const QString &port, const QString &name = {})
{
    EngineSettings e;
    e.kind = kind;
    e.endpoint = {host, port};
    e.name = name;
    return e;
}

inline EngineSettings serial(const QString &device, const QString &speed, const QString &init = {},
                             const QString &name = {})
{
    EngineSettings e;
    e.kind = EngineKind::KissSerial;
    e.device = device;
    e.speed = speed;
    e.init = init;
    e.name = name;
    return e;
}

} // namespace korvale::test
