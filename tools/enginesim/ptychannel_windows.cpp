// Windows has no pseudo-terminals: there --pty is refused with the reason,
// and a serial KISS test needs a pair of COM ports joined by a null-modem
// driver instead.
#include "ptychannel.h"

namespace korvale::enginesim {

PtyChannel::PtyChannel(QObject *parent)
    : QIODevice(parent)
{
}

PtyChannel::~PtyChannel() = default;

bool PtyChannel::create()
{
    setErrorString(QStringLiteral("cannot create a pseudo-terminal: Windows has none; join two COM ports with a "
                                  "null-modem driver instead"));
    return false;
}

void PtyChannel::close()
{
    QIODevice::close();
}

bool PtyChannel::flush()
{
    return false;
}

void PtyChannel::onWritable() {}
void PtyChannel::onReadable() {}
void PtyChannel::checkHost() {}

qint64 PtyChannel::readData(char *, qint64)
{
    return -1;
}

qint64 PtyChannel::writeData(const char *, qint64)
{
    return -1;
}

} // namespace korvale::enginesim
