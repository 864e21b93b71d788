#include "socketerrors.h"

namespace korvale {

int socketErrorNumber(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:         return 10061; // WSAECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:          return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:              return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError:              return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:            return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:             return 10060; // WSAETIMEDOUT
    case QAbstractSocket::DatagramTooLargeError:          return 10040; // WSAEMSGSIZE
    case QAbstractSocket::NetworkError:                   return 10051; // WSAENETUNREACH
    case QAbstractSocket::AddressInUseError:              return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045; // WSAEOPNOTSUPP
    default:                                              return int(error);
    }
}

bool isAbsorbedSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketAddressNotAvailableError:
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
