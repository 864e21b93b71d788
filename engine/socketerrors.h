// How socket failures are numbered and worded for the operator. The numbers
// are the Windows Sockets numbers of the equivalent conditions, so the
// messages read the same on every platform.
#pragma once

#include <QAbstractSocket>
#include <QString>

namespace korvale {

// The Windows Sockets number of the condition, or Qt's own error value when
// Windows has no equivalent.
int socketErrorNumber(QAbstractSocket::SocketError error);

// Failures that only mean "no engine there right now": the link closes and
// tries again at the next tick without a message.
bool isAbsorbedSocketError(QAbstractSocket::SocketError error);

// "Windows socket error: %s (%d), on API '%s'"
QString socketErrorMessage(const QString &systemText, int number, const QString &api);
// "Asynchronous socket error %d"
QString asyncSocketErrorMessage(int number);

} // namespace korvale
