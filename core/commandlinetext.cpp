#include "commandlinetext.h"

#include "version.h"

#include <QCommandLineParser>

using namespace Qt::StringLiterals;

namespace korvale::commandline {

void addHelpAndVersionOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {{u"h"_s, HelpOption.toString()}, u"Show this help and exit."_s},
        {{u"v"_s, VersionOption.toString()}, u"Show the version and exit."_s},
    });
}

QString helpText(const QCommandLineParser &parser, QStringView program)
{
    // Qt's first line is "Usage: <the path it was started by> [options] ...".
    const QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(u'\n');
    QString first = text.first(lineEnd < 0 ? text.size() : lineEnd);
    const qsizetype options = first.indexOf(u" [options]"_s);
    return u"Usage: "_s + program.toString() + (options < 0 ? QString() : first.sliced(options)) + text.sliced(first.size());
}

QString versionText(QStringView program)
{
    return program.toString() + u' ' + version::Full + u'\n';
}

QString usageErrorText(QStringView program, const QString &message)
{
    return message + u"\nSee "_s + program.toString() + u" --help.\n"_s;
}

} // namespace korvale::commandline
