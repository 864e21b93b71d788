#include "enginedescriptions.h"

#include "kiss.h"
#include "strtoint.h"

namespace korvale {

namespace {

EngineDescription::Kind linkKind(EngineKind kind)
{
    switch (kind) {
    case EngineKind::KissTcp: return EngineDescription::Kind::KissTcp;
    case EngineKind::KissSerial: return EngineDescription::Kind::KissSerial;
    case EngineKind::Agwpe: break;
    }
    return EngineDescription::Kind::Agwpe;
}

// What keeps the engine's link from opening, empty when nothing does.
QString fieldProblem(const EngineSettings &engine)
{
    if (!engine.isSerial()) {
        if (const PortNumber port = portNumber(engine.endpoint.port); !port.port)
            return port.error;
    }
    return engineError(engine).value_or(QString());
}

} // namespace

EngineDescription engineDescription(const EngineSettings &engine)
{
    EngineDescription description;
    description.kind = linkKind(engine.kind);
    description.enabled = engine.enabled;
    description.problem = fieldProblem(engine);
    if (engine.isSerial()) {
        description.device = engine.device;
        description.speed = strictToInt(engine.speed).value_or(EngineDescription::DefaultSpeed);
    } else {
        description.host = engine.endpoint.host;
        description.port = portNumber(engine.endpoint.port).port.value_or(0);
    }
    if (engine.isKiss()) {
        QString error;
        const std::optional<QByteArray> init = kiss::decodeInitText(engine.init, &error);
        if (init)
            description.init = *init;
        else if (description.problem.isEmpty())
            description.problem = QStringLiteral("Init text: ") + error;
    }
    return description;
}

QList<EngineDescription> engineDescriptions(const QList<EngineSettings> &engines)
{
    QList<EngineDescription> descriptions;
    descriptions.reserve(engines.size());
    for (const EngineSettings &engine : engines)
        descriptions << engineDescription(engine);
    return descriptions;
}

} // namespace korvale
