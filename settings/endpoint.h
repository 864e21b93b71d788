// The engine's endpoint as the operator gives it, and the checks that turn
// its port text into a port number.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace korvale {

// Host and port exactly as typed or stored in settings.ini; the port is
// kept as text, so a stored value that is not a number survives a Save of
// the other field.
struct Endpoint
{
    QString host = QStringLiteral("127.0.0.1");
    QString port = QStringLiteral("8000");

    friend bool operator==(const Endpoint &, const Endpoint &) = default;
};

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
