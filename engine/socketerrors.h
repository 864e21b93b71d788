// How socket failures are numbered and worded for the operator. The numbers
// are the Windows Sockets numbers of the equivalent conditions, so the
// messages read the same on every platform.
#pragma once

#include <QAbstractSocket>
#include <QString>

namespace korvale {

// The Windows Sockets number of the condition, or Qt's own error value when
// Windows has no equivalent. Qt reports several conditions as one
// NetworkError and tells them apart only in its text (the system's message
// for errno, or Qt's own wording for a failed connect): the text refines
// the number where it names a known condition.
int socketErrorNumber(QAbstractSocket::SocketError error, const QString &errorText = {});

// The five conditions that only mean "no engine there right now" (timed
// out, refused, aborted locally, network unreachable, address not
// available): the link closes and tries again at the next tick without a
// message.
bool isAbsorbedSocketError(int windowsNumber);

// "Windows socket error: %s (%d), on API '%s'"
QString socketErrorMessage(const QString &systemText, int number, const QString &api);
// "Asynchronous socket error %d"
QString asyncSocketErrorMessage(int number);

} // namespace korvale
