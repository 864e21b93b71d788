// KISS over a serial line: a TNC on USB or Bluetooth serial, or a
// pseudo-terminal such as Direwolf's. 8 data bits, no parity, one stop bit,
// no flow control. A device that disappears is reopened on the retry
// schedule, its failure reported once, not on every attempt.
#pragma once

#include "kisslink.h"

#include <QSerialPort>

namespace korvale {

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
