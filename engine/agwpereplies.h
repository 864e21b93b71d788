// The engine's answers to the 'R' (version) and 'G' (port list) requests.
// Both take the data part of the reply (the bytes after the 36-byte header)
// and accept any bytes: a result, or nothing and a message saying what is
// wrong and where.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace korvale::agwpe {

// Two 32-bit little-endian integers; direwolf answers 2005 and 127.
inline constexpr qsizetype VersionReplySize = 8;

struct EngineVersion
{
    quint32 major = 0;
    quint32 minor = 0;

    // "2005.127"
    QString text() const;

    friend bool operator==(const EngineVersion &, const EngineVersion &) = default;
};

struct RadioPort
{
    // 0 for the first radio port: the port byte of the AGWPE header. People
    // count from 1 ("Port1").
    int index = 0;
    // The entry as the engine sent it, e.g. "Port1 first soundcard mono".
    QString entry;
    // The entry without a leading "Port<index + 1>" and spaces,
    // e.g. "first soundcard mono"; may be empty.
    QString description;

    friend bool operator==(const RadioPort &, const RadioPort &) = default;
};

struct PortList
{
    // The count the engine put first. Engines count only their real ports
    // while listing placeholders too, so it need not match ports.size().
    int announcedCount = 0;
    // The real ports in the order listed: entry k of the reply is radio port
    // k. Placeholders some engines list for ports they do not have
    // ("Port2 INVALID CHANNEL", "Port2 Disabled") and empty entries are left
    // out without shifting the others.
    QList<RadioPort> ports;

    friend bool operator==(const PortList &, const PortList &) = default;
};

std::optional<EngineVersion> parseVersionReply(QByteArrayView data, QString *errorMessage = nullptr);

// "N;Port1 description;Port2 description;...", usually ending in a NUL.
std::optional<PortList> parsePortListReply(QByteArrayView data, QString *errorMessage = nullptr);

// What the operator is told of the engine, one line each: "Engine version
// 2005.127", then "Port 1: first soundcard mono" per port; empty when the
// engine has said nothing.
QString describeEngine(const std::optional<EngineVersion> &version, const QList<RadioPort> &ports);

} // namespace korvale::agwpe
