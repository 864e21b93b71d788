#include "socketerrors.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace korvale {

namespace {

constexpr int WsaTimedOut = 10060;
constexpr int WsaConnRefused = 10061;
constexpr int WsaConnAborted = 10053;
constexpr int WsaNetUnreach = 10051;
constexpr int WsaAddrNotAvail = 10049;

struct Condition
{
    int errnoValue;
    const char *qtText; // Qt's own wording where it uses one (on Windows always)
    int windowsNumber;
};

// The conditions Qt folds into NetworkError.
constexpr std::array networkConditions{
    Condition{ETIMEDOUT, "Connection timed out", WsaTimedOut},
    Condition{ECONNABORTED, nullptr, WsaConnAborted},
    Condition{ENETUNREACH, "Network unreachable", WsaNetUnreach},
    Condition{EADDRNOTAVAIL, "The address is not available", WsaAddrNotAvail},
    Condition{EHOSTUNREACH, "Host unreachable", 10065},   // WSAEHOSTUNREACH
    Condition{ENETDOWN, nullptr, 10050},                 // WSAENETDOWN
    Condition{ENETRESET, "Network dropped connection on reset", 10052}, // WSAENETRESET
    Condition{ECONNRESET, "The remote host closed the connection", 10054}, // WSAECONNRESET, as Windows' Qt reads it
    Condition{EPIPE, nullptr, 10058},                    // WSAESHUTDOWN: sent after the peer shut down
    Condition{ENOBUFS, nullptr, 10055},                  // WSAENOBUFS
#ifdef EHOSTDOWN // not in Windows' C library
    Condition{EHOSTDOWN, nullptr, 10064},                // WSAEHOSTDOWN
#endif
};

// The C library's text for the number, as Qt reports it on Linux. Windows'
// Qt words every socket failure itself, and its C library calls most of
// these numbers "Unknown error", which must match none of them.
QString systemText(int errnoValue)
{
#ifdef Q_OS_WIN
    Q_UNUSED(errnoValue);
    return {};
#else
    return QString::fromLocal8Bit(std::strerror(errnoValue));
#endif
}

int networkErrorNumber(const QString &text)
{
    for (const Condition &c : networkConditions) {
        const QString system = systemText(c.errnoValue);
        if ((!system.isEmpty() && text == system) || (c.qtText && text == QLatin1String(c.qtText)))
            return c.windowsNumber;
    }
    return int(QAbstractSocket::NetworkError);
}

} // namespace

int socketErrorNumber(QAbstractSocket::SocketError error, const QString &errorText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:         return WsaConnRefused;
    case QAbstractSocket::RemoteHostClosedError:          return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:              return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError:              return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:            return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:             return WsaTimedOut;
    case QAbstractSocket::DatagramTooLargeError:          return 10040; // WSAEMSGSIZE
    case QAbstractSocket::NetworkError:                   return networkErrorNumber(errorText);
    case QAbstractSocket::AddressInUseError:              return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError: return WsaAddrNotAvail;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045; // WSAEOPNOTSUPP
    default:                                              return int(error);
    }
}

bool isAbsorbedSocketError(int windowsNumber)
{
    switch (windowsNumber) {
    case WsaTimedOut:
    case WsaConnRefused:
    case WsaConnAborted:
    case WsaNetUnreach:
    case WsaAddrNotAvail:
        return true;
    default:
        return false;
    }
}

QString socketErrorMessage(const QString &systemText, int number, const QString &api)
{
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(systemText, QString::number(number), api);
}

QString asyncSocketErrorMessage(int number)
{
    return QStringLiteral("Asynchronous socket error %1").arg(number);
}

} // namespace korvale
