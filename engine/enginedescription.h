// An engine as its link takes it: the kind of link, where the engine is
// in numbers the link can use, and the bytes a KISS TNC is sent on opening.
// The settings (or a command line) say the same thing in the operator's
// words; they are translated into this before any link sees them, so a
// link never reads a text it would have to check.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace korvale {

struct EngineDescription
{
    enum class Kind { Agwpe, KissTcp, KissSerial };
    static constexpr qint32 DefaultSpeed = 9600;

    Kind kind = Kind::Agwpe;
    QString host;           // the TCP kinds
    quint16 port = 0;
    QString device;         // a serial line: /dev/ttyUSB0, /dev/pts/3, COM3
    qint32 speed = DefaultSpeed;
    QByteArray init;        // KISS: sent once on every opening
    bool enabled = true;
    // Why the engine cannot be reached as described, in the words the
    // operator sees ("No address specified", "Init text: ..."): its link
    // reports this instead of opening. Empty when it can be.
    QString problem;

    bool isKiss() const { return kind != Kind::Agwpe; }

    friend bool operator==(const EngineDescription &, const EngineDescription &) = default;
};

} // namespace korvale
