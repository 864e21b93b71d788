// An --engine text from the command line, and the engine sections of
// settings.ini: a text either gives a usable engine or says why not, and
// the engine it gives is given again by the text written back from its
// fields; an engine list written to a file reads back as it was. Each
// engine, as its link takes it, either has a problem or fields a link can
// use.
//
// Input: the text as UTF-8 up to the first '\n', then the bytes of a
// settings.ini.

#include "enginedescriptions.h"
#include "enginesettings.h"
#include "inifile.h"
#include "kiss.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvale;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_enginespec: %s\n", what);
        std::abort();
    }
}

QString specOf(const EngineSettings &engine)
{
    const QString kind = engineKindWord(engine.kind).toString() + u':';
    if (engine.isSerial())
        return kind + engine.device + u'@' + engine.speed;
    const QString host = engine.endpoint.host.contains(u':') ? u'[' + engine.endpoint.host + u']' : engine.endpoint.host;
    return kind + host + u':' + engine.endpoint.port;
}

// A link opens nothing of an engine with a problem, and what it opens is
// what the operator gave.
void checkDescription(const EngineSettings &engine)
{
    const EngineDescription described = engineDescription(engine);
    const bool initReads = !engine.isKiss() || kiss::decodeInitText(engine.init).has_value();
    check(described.problem.isEmpty() == (!engineError(engine) && initReads), "a problem that is none, or none told");
    check(engineDescription(engine) == described, "one engine described two ways");
    if (!described.problem.isEmpty())
        return;
    if (engine.isSerial())
        check(described.device == engine.device && described.speed >= 1, "a serial line other than the one given");
    else
        check(described.host == engine.endpoint.host && described.port != 0, "a TCP engine other than the one given");
}

void checkSpec(const QString &text)
{
    const EngineSpec parsed = parseEngineSpec(text);
    check(parsed.engine.has_value() == parsed.error.isEmpty(), "a text with both an engine and an error, or neither");
    if (!parsed.engine)
        return;
    check(!engineError(*parsed.engine), "a text gives an engine its own check refuses");
    check(!parsed.engine->displayName().isEmpty() || parsed.engine->isSerial(), "a TCP engine without a name");
    checkDescription(*parsed.engine);
    const EngineSpec again = parseEngineSpec(specOf(*parsed.engine));
    check(again.engine && *again.engine == *parsed.engine, "the text of an engine gives another engine");
}

void checkFile(QByteArrayView bytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(bytes.data(), bytes.size());
    file.close();
    IniFile ini(path);
    QStringList problems;
    const QList<EngineSettings> engines = readEngines(ini, &problems);
    check(!engines.isEmpty(), "no engine read");
    for (const EngineSettings &engine : engines)
        checkDescription(engine);
    if (!writeEngines(ini, engines))
        return; // a value the file cannot hold (a line break) is refused, not written
    QList<EngineSettings> again = readEngines(ini);
    // What a kind does not use is not stored.
    for (qsizetype i = 0; i < std::min(engines.size(), again.size()); ++i) {
        if (!engines[i].isSerial()) {
            again[i].device = engines[i].device;
            again[i].speed = engines[i].speed;
        } else if (i > 0) {
            again[i].endpoint = engines[i].endpoint;
        }
        if (!engines[i].isKiss() || engines[i].init.isEmpty())
            again[i].init = engines[i].init;
    }
    check(again == engines, "an engine list read back differs from the one written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    checkSpec(QString::fromUtf8(newline < 0 ? input : input.first(newline)));
    if (newline >= 0)
        checkFile(input.sliced(newline + 1));
    return 0;
}
