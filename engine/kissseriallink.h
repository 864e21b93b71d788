// KISS over a serial line: a TNC on USB or Bluetooth serial, or a
// pseudo-terminal such as Direwolf's. 8 data bits, no parity, one stop bit,
// no flow control. What waits in the device's input when it is opened is
// thrown away, as TNC programs do. A device that disappears is reopened on
// the retry schedule, its failure reported once, not on every attempt.
#pragma once

#include "kisslink.h"

#include <QSerialPort>

namespace korvale {

// Throws away what waits in the port's input: what a TNC queued while no
// one read it (the program stopped, or the engine turned off), which would
// otherwise be taken for frames heard now, the first of them torn. False,
// with the port's error, when the device refuses.
bool discardWaitingInput(QSerialPort &port);

class KissSerialLink : public KissLink
{
    Q_OBJECT

public:
    static constexpr qint32 DefaultSpeed = 9600;

    KissSerialLink(const QString &device, qint32 speed = DefaultSpeed, QObject *parent = nullptr);
    ~KissSerialLink() override;

    bool isActive() const override { return m_port != nullptr; }
    // Opens the device at once (opening a serial device does not wait), sends
    // the init bytes, and reports statusChanged(Connected); a failure reports
    // statusChanged(NotConnected), and its message once.
    void open() override;
    void close() override;

    const QString &device() const { return m_device; }
    qint32 speed() const { return m_speed; }

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void dropPort();

    QString m_device;
    qint32 m_speed = DefaultSpeed;
    QSerialPort *m_port = nullptr;
};

} // namespace korvale
