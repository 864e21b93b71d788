#include "endpoint.h"

#include "errortext.h"
#include "inifile.h"
#include "strtoint.h"

namespace korvale {

Endpoint readEndpoint(const IniFile &ini, const Endpoint &defaults)
{
    return {ini.readString(EndpointSection, EndpointHostKey, defaults.host),
            ini.readString(EndpointSection, EndpointPortKey, defaults.port)};
}

PortNumber portNumber(const QString &portText)
{
    const std::optional<qint32> value = strictToInt(portText);
    if (!value)
        return {std::nullopt, QStringLiteral("'%1' is not a valid integer value").arg(settingText(portText))};
    if (*value < 1 || *value > 65535)
        return {std::nullopt, QStringLiteral("Port %1 is out of range 1..65535").arg(*value)};
    return {quint16(*value), {}};
}

std::optional<QString> endpointError(const Endpoint &endpoint)
{
    if (endpoint.host.isEmpty())
        return QStringLiteral("No address specified");
    if (PortNumber port = portNumber(endpoint.port); !port.port)
        return port.error;
    return std::nullopt;
}

} // namespace korvale
