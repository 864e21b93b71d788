#include "agwpereplies.h"

namespace korvale::agwpe {

QString EngineVersion::text() const
{
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

std::optional<EngineVersion> parseVersionReply(QByteArrayView, QString *)
{
    return std::nullopt;
}

std::optional<PortList> parsePortListReply(QByteArrayView, QString *)
{
    return std::nullopt;
}

} // namespace korvale::agwpe
