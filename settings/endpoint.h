// The engine's endpoint as the operator gives it, and the checks that turn
// its port text into a port number.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace korvale {

class IniFile;

// Where settings.ini keeps the endpoint.
inline constexpr QStringView EndpointSection = u"MODEM1";
inline constexpr QStringView EndpointHostKey = u"Modem1Host";
inline constexpr QStringView EndpointPortKey = u"Modem1Port";

// Host and port exactly as typed or stored in settings.ini; the port is
// kept as text, so a stored value that is not a number survives a Save of
// the other field.
struct Endpoint
{
    QString host = QStringLiteral("127.0.0.1");
    QString port = QStringLiteral("8000");

    friend bool operator==(const Endpoint &, const Endpoint &) = default;
};

// The endpoint stored in ini; a value missing from the file (or a file that
// cannot be read) is taken from defaults. The settings dialog and the
// simulator's --print-endpoint read it through here, so scripts see what
// the program uses.
Endpoint readEndpoint(const IniFile &ini, const Endpoint &defaults = {});

// A port number, or the message that says why the text is none.
struct PortNumber
{
    std::optional<quint16> port;
    QString error;
};

// The strict integer conversion, then the range 1..65535: a value outside it
// would reach another service than the one asked for.
PortNumber portNumber(const QString &portText);

// The first thing wrong with an endpoint, for a dialog that must not store a
// broken one; nullopt when it is usable.
std::optional<QString> endpointError(const Endpoint &endpoint);

} // namespace korvale
