// The simulator's end of a pseudo-terminal: it plays a serial TNC whose
// host opens the other end by its path. A QIODevice with a write queue, so
// that a client session serves it as it serves a TCP socket. Like a cable
// with nobody at the other end, it takes nothing while no host has the
// terminal open: hostChanged() tells when one opens or closes it.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QTimer>

class QSocketNotifier;

namespace korvale::enginesim {

class PtyChannel : public QIODevice
{
    Q_OBJECT

public:
    explicit PtyChannel(QObject *parent = nullptr);
    ~PtyChannel() override;

    // Creates the pseudo-terminal (raw, 8 bits) and opens this device on
    // its master side. On failure errorString() tells why.
    bool create();
    // The path a host opens, e.g. /dev/pts/3.
    const QString &devicePath() const { return m_path; }

    bool hostPresent() const { return m_hostPresent; }

    bool isSequential() const override { return true; }
    qint64 bytesToWrite() const override { return m_queue.size(); }
    qint64 bytesAvailable() const override { return m_incoming.size() + QIODevice::bytesAvailable(); }
    // Hands what is queued to the terminal as far as it takes it now.
    bool flush();
    void close() override;

signals:
    void hostChanged(bool present);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void onWritable();
    void onReadable();
    void checkHost();

    int m_master = -1;
    bool m_hostPresent = false;
    QTimer m_hostCheck;
    QString m_path;
    QByteArray m_queue;    // written, not yet taken by the terminal
    QByteArray m_incoming; // sent by the host, not yet read
    QSocketNotifier *m_writeNotifier = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
};

} // namespace korvale::enginesim
