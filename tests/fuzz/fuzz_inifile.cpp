// settings.ini from fuzzer bytes: reading never fails hard, a written value
// reads back as written and every other value stays as it was.
//
// Input: the file's bytes, then optionally a NUL and what to write:
//   mode byte, section, NUL, key, NUL, value
// mode bit 0 writes an integer (the value's first four bytes, little endian)
// instead of a string; bit 1 takes the section and key from the file itself
// (mode >> 2 picks which), so that replacing a value in place comes up often.
// Without the NUL, the first key of the file gets a number.

#include "inifile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_inifile: %s\n", what);
        std::abort();
    }
}

constexpr qsizetype MaxValueLength = 2047;

struct Name
{
    QString section;
    QString key;
};

// Decodes as the file's reader does, keeping a U+FEFF at the start (which
// QString::fromUtf8() would drop), so that values starting with one come up.
QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The section and key names a reader of the file would see, roughly: which
// of them the file really resolves does not matter, as each is read before
// and after the write and the two readings are compared.
QList<Name> namesIn(QByteArrayView file)
{
    QList<Name> names;
    QString section;
    if (file.startsWith("\xEF\xBB\xBF"))
        file = file.sliced(3);
    while (!file.isEmpty() && names.size() < 64) {
        const qsizetype newline = file.indexOf('\n');
        QByteArrayView line = trimmed(newline < 0 ? file : file.first(newline));
        file = newline < 0 ? QByteArrayView() : file.sliced(newline + 1);
        if (line.startsWith('[')) {
            line = line.sliced(1);
            const qsizetype close = line.indexOf(']');
            section = decode(trimmed(close < 0 ? line : line.first(close)));
        } else if (!line.startsWith(';') && !line.startsWith('#') && line.contains('=')) {
            const QString key = decode(trimmed(line.first(line.indexOf('='))));
            if (!section.isEmpty() && !key.isEmpty())
                names.append({section, key});
        }
    }
    return names;
}

// Names match as the file's reader matches them: blanks around them dropped,
// case ignored.
QStringView trimmed(QStringView text)
{
    auto blank = [](QChar c) { return c.unicode() < 0x80 && isBlank(char(c.unicode())); };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

bool sameName(QStringView a, QStringView b)
{
    return trimmed(a).compare(trimmed(b), Qt::CaseInsensitive) == 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the test file");
    check(file.write(bytes.data(), bytes.size()) == bytes.size(), "cannot write the test file");
}

// Every write ends in an fsync(), which on a disk costs twenty times the
// rest of a run: a memory file system, where there is one, keeps the
// fuzzer quick.
QTemporaryDir *makeTemporaryDir()
{
    const QString name = QStringLiteral("/korvale-fuzz-XXXXXX");
    auto *dir = new QTemporaryDir(QStringLiteral("/dev/shm") + name);
    if (!dir->isValid()) {
        delete dir;
        dir = new QTemporaryDir(QDir::tempPath() + name);
    }
    check(dir->isValid(), "no temporary folder");
    return dir;
}

const QString &iniPath()
{
    static const std::unique_ptr<QTemporaryDir> dir(makeTemporaryDir());
    static const QString path = dir->filePath(QStringLiteral("settings.ini"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArrayView file = nul < 0 ? input : input.first(nul);
    QByteArrayView rest = nul < 0 ? QByteArrayView() : input.sliced(nul + 1);

    const QString &path = iniPath();
    writeFile(path, file);
    korvale::IniFile ini(path);

    // Reading whatever is there.
    const QList<Name> names = namesIn(file);
    QList<std::optional<QString>> before;
    for (const Name &name : names)
        before.append(ini.readValue(name.section, name.key));
    ini.readString(u"MODEM1", u"Modem1Host", QStringLiteral("127.0.0.1"));
    ini.readInteger(u"MODEM1", u"Modem1Port", 8000);
    for (const Name &name : names)
        ini.readInteger(name.section, name.key);

    // What to write.
    int mode = 2;
    Name target{QStringLiteral("MODEM1"), QStringLiteral("Modem1Port")};
    QByteArrayView valueBytes;
    if (!rest.isEmpty()) {
        mode = uchar(rest.front());
        rest = rest.sliced(1);
        const qsizetype endSection = rest.indexOf('\0');
        const qsizetype endKey = endSection < 0 ? -1 : rest.indexOf('\0', endSection + 1);
        target.section = decode(endSection < 0 ? rest : rest.first(endSection));
        if (endSection >= 0) {
            const qsizetype keyEnd = endKey < 0 ? rest.size() : endKey;
            target.key = decode(rest.sliced(endSection + 1, keyEnd - endSection - 1));
            if (endKey >= 0)
                valueBytes = rest.sliced(endKey + 1);
        }
    }
    if ((mode & 2) && !names.isEmpty())
        target = names[(mode >> 2) % names.size()];
    // A name the file holds is written back unless a carriage return inside
    // it would split the line.
    const bool fromFile = (mode & 2) && !names.isEmpty() && !target.section.contains(u'\r')
        && !target.key.contains(u'\r');

    const QByteArray old = fileBytes(path);
    bool written = false;
    if (mode & 1 || nul < 0) {
        qint32 number = qint32(size);
        if (nul >= 0) {
            quint32 bits = 0;
            for (qsizetype i = 0; i < std::min<qsizetype>(4, valueBytes.size()); ++i)
                bits |= quint32(uchar(valueBytes[i])) << (8 * i);
            number = qint32(bits);
        }
        written = ini.writeInteger(target.section, target.key, number);
        if (fromFile)
            check(written, "writeInteger refused a key of the file");
        if (written) {
            check(ini.readInteger(target.section, target.key) == number, "an integer did not read back");
            check(ini.readValue(target.section, target.key) == QString::number(number),
                  "an integer did not read back as its text");
        }
    } else {
        const QString value = decode(valueBytes);
        const bool breaksLine = value.contains(u'\n') || value.contains(u'\r');
        written = ini.writeString(target.section, target.key, value);
        if (breaksLine)
            check(!written, "writeString took a line break");
        else if (fromFile)
            check(written, "writeString refused a key of the file");
        if (written) {
            // Values are cut to 2047 characters, never inside a character.
            qsizetype keep = std::min(value.size(), MaxValueLength);
            if (keep < value.size() && value.at(keep - 1).isHighSurrogate())
                --keep;
            check(ini.readValue(target.section, target.key) == value.left(keep),
                  "a string did not read back");
        }
    }

    if (!written) {
        check(fileBytes(path) == old, "a refused write changed the file");
        return 0;
    }

    // Only the written key changed. Later entries of a key and later
    // sections of a name are never read, so they need no care here.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (sameName(names[i].section, target.section) && sameName(names[i].key, target.key))
            continue;
        check(ini.readValue(names[i].section, names[i].key) == before[i], "another value changed");
    }
    return 0;
}
