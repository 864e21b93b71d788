#include "kissseriallink.h"

namespace korvale {

bool discardWaitingInput(QSerialPort &port)
{
    return port.clear(QSerialPort::Input);
}

KissSerialLink::KissSerialLink(const QString &device, qint32 speed, QObject *parent)
    : KissLink(parent)
    , m_device(device)
    , m_speed(speed)
{
}

KissSerialLink::~KissSerialLink()
{
    if (m_port) {
        m_port->disconnect(this);
        delete m_port;
    }
}

void KissSerialLink::open()
{
    if (m_port)
        return;
    if (m_device.isEmpty()) {
        emit statusChanged(Status::NotConnected);
        reportOnce(QStringLiteral("No serial device specified"));
        return;
    }
    auto *port = new QSerialPort(m_device, this);
    port->setBaudRate(m_speed);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // Open applies speed and framing, and fails when the device refuses them.
    if (!port->open(QIODevice::ReadWrite)) {
        const QString message = QStringLiteral("Cannot open serial device %1: %2").arg(m_device, port->errorString());
        delete port;
        emit statusChanged(Status::NotConnected); // as for a refused connection: the attempt is over
        reportOnce(message);
        return;
    }
    // Reported, not fatal: the old frames then come through, and the first
    // FEND still keeps a torn one out.
    const QString notDiscarded = discardWaitingInput(*port)
            ? QString()
            : QStringLiteral("Serial device %1: what waited in it could not be thrown away: %2")
                      .arg(m_device, port->errorString());
    m_port = port;
    resetStream();
    opened();
    if (!notDiscarded.isEmpty())
        reportOnce(notDiscarded);
    connect(m_port, &QIODevice::readyRead, this, &KissSerialLink::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &KissSerialLink::onError);
    if (!initBytes().isEmpty())
        m_port->write(initBytes());
    if (m_port)
        emit statusChanged(Status::Connected);
}

void KissSerialLink::close()
{
    const bool wasOpen = m_port != nullptr;
    dropPort();
    if (wasOpen)
        emit statusChanged(Status::NotConnected);
}

void KissSerialLink::dropPort()
{
    resetStream();
    if (!m_port)
        return;
    QSerialPort *old = std::exchange(m_port, nullptr);
    old->disconnect(this);
    old->close();
    old->deleteLater();
}

void KissSerialLink::onReadyRead()
{
    if (isDraining() || !m_port)
        return;
    const QSerialPort *port = m_port;
    if (!takeChunk(*m_port))
        return;
    if (m_port == port && port->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this, port] {
            if (m_port == port)
                onReadyRead();
        });
}

void KissSerialLink::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || !m_port)
        return;
    if (error == QSerialPort::TimeoutError)
        return; // only for blocking waits, which the link never makes
    const QString message = QStringLiteral("Serial device %1: %2").arg(m_device, m_port->errorString());
    // Whole frames already read count; the device is then given up until
    // the next attempt (an unplugged adapter reports a resource error).
    while (m_port && !isDraining() && m_port->bytesAvailable() > 0 && takeChunk(*m_port)) {
    }
    close();
    reportOnce(message);
}

} // namespace korvale
