#include "enginecapture.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace korvale::capture {

namespace {

// What the program writes of an engine's name: letters, digits, '-', '_'
// and '.'. Any other name is no engine's, and never reaches an output.
bool isEngineFileName(QStringView name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
               || c == u'_' || c == u'.';
    });
}

} // namespace

QString engineOfCapture(const QString &path)
{
    if (path == u"-")
        return {};
    const QFileInfo file(path);
    const QString name = file.fileName();
    constexpr QStringView Suffix = u".pcap";
    if (!name.endsWith(Suffix) || name.size() <= Suffix.size())
        return {};
    const QString base = name.chopped(Suffix.size());
    // A log's name holds no dot; an engine's may ("127.0.0.1_8001"): the
    // first dot that has a log before it ends the stem.
    const QDir folder = file.dir();
    for (qsizetype dot = base.indexOf(u'.'); dot > 0 && dot + 1 < base.size(); dot = base.indexOf(u'.', dot + 1)) {
        if (QFileInfo(folder.filePath(base.first(dot) + QStringLiteral(".log"))).isFile())
            return isEngineFileName(base.sliced(dot + 1)) ? base.sliced(dot + 1) : QString();
    }
    return {};
}

} // namespace korvale::capture
