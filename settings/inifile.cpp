#include "inifile.h"

#include "strtoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

// The file is handled as bytes: lines we do not change are written back
// exactly as they were, even when they are not valid UTF-8. Only the names
// and the value being looked at are decoded.

namespace korvale {

namespace {

// Windows hands a value over in a buffer of 2048 characters, the last one
// being the terminator.
constexpr qsizetype MaxValueLength = 2047;

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Blanks are dropped around names and values. A carriage return counts as
// one so that a stray one before a line end does not end up in a value.
constexpr bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isBlank(char c)
{
    return isBlank(char16_t(uchar(c)));
}

bool isBlank(QChar c)
{
    return isBlank(c.unicode());
}

template<typename View>
View trimBlanks(View view)
{
    while (!view.isEmpty() && isBlank(view.front()))
        view = view.sliced(1);
    while (!view.isEmpty() && isBlank(view.back()))
        view.chop(1);
    return view;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

qsizetype textStart(QByteArrayView data)
{
    return data.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
}

// One line of the file: its text runs from begin to end, without the line
// terminator; the following line starts at next.
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
    bool terminated = false;
};

Line lineAt(QByteArrayView data, qsizetype begin)
{
    Line line;
    line.begin = begin;
    const qsizetype newline = data.indexOf('\n', begin);
    if (newline < 0) {
        line.end = line.next = data.size();
        return line;
    }
    line.terminated = true;
    line.next = newline + 1;
    line.end = newline > begin && data[newline - 1] == '\r' ? newline - 1 : newline;
    return line;
}

enum class LineKind { Other, Section, Entry };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QByteArrayView name; // section name or key, without the blanks around it
    qsizetype valueBegin = 0; // entries: where the text after '=' starts
};

ParsedLine parseLine(QByteArrayView data, const Line &line)
{
    ParsedLine parsed;
    QByteArrayView text = data.sliced(line.begin, line.end - line.begin);
    qsizetype lead = 0;
    while (lead < text.size() && isBlank(text[lead]))
        ++lead;
    text = text.sliced(lead);
    if (text.isEmpty())
        return parsed;

    if (text.front() == '[') {
        // A section line whose closing bracket is missing still names its
        // section, up to the end of the line, as Windows reads it. Anything
        // after the bracket is a remark.
        text = text.sliced(1);
        const qsizetype close = text.indexOf(']');
        parsed.kind = LineKind::Section;
        parsed.name = trimBlanks(close < 0 ? text : text.first(close));
        return parsed;
    }
    if (text.front() == ';' || text.front() == '#')
        return parsed;

    const qsizetype equals = text.indexOf('=');
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Entry;
    parsed.name = trimBlanks(text.first(equals));
    parsed.valueBegin = line.begin + lead + equals + 1;
    return parsed;
}

// QString::fromUtf8() drops a byte order mark at the start of what it
// decodes. The file's own mark is skipped before any line is read, so one at
// the start of a name or a value is a character (U+FEFF) that was written
// there and must read back.
QString decodeUtf8(QByteArrayView raw)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(raw);
}

bool sameName(QByteArrayView raw, QStringView wanted)
{
    // Names are nearly always ASCII; those compare without being decoded.
    const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        return raw.size() == wanted.size()
            && wanted.compare(QLatin1String(raw.data(), raw.size()), Qt::CaseInsensitive) == 0;
    }
    return wanted.compare(decodeUtf8(raw), Qt::CaseInsensitive) == 0;
}

// Where a key of a section lies in the file. Only the first section of a
// name counts and, within it, the first entry of a key, as with Windows.
struct Location
{
    bool sectionFound = false;
    bool keyFound = false;
    // A new key goes after the section's last entry, so that the comments
    // and blank lines before the next section stay in front of it.
    qsizetype insertAt = 0;
    bool insertAfterUnterminated = false;
    // The key's value: from just after '=' to the end of the line text.
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
};

Location locate(QByteArrayView data, QStringView section, QStringView key)
{
    Location where;
    auto placeAfter = [&where](const Line &line) {
        where.insertAt = line.next;
        where.insertAfterUnterminated = !line.terminated;
    };

    for (qsizetype pos = textStart(data); pos < data.size();) {
        const Line line = lineAt(data, pos);
        pos = line.next;
        const ParsedLine parsed = parseLine(data, line);
        if (parsed.kind == LineKind::Section) {
            if (where.sectionFound)
                break;
            if (sameName(parsed.name, section)) {
                where.sectionFound = true;
                placeAfter(line);
            }
        } else if (parsed.kind == LineKind::Entry && where.sectionFound) {
            placeAfter(line);
            if (sameName(parsed.name, key)) {
                where.keyFound = true;
                where.valueBegin = parsed.valueBegin;
                where.valueEnd = line.end;
                break;
            }
        }
    }
    return where;
}

QString valueText(QByteArrayView raw)
{
    raw = trimBlanks(raw);
    if (raw.size() >= 2 && isQuote(raw.front()) && raw.back() == raw.front())
        raw = raw.sliced(1, raw.size() - 2);
    QString value = decodeUtf8(raw);
    if (value.size() > MaxValueLength) {
        qsizetype keep = MaxValueLength;
        if (value.at(keep - 1).isHighSurrogate())
            --keep; // never leave half a character behind
        value.truncate(keep);
    }
    return value;
}

// Reading drops blanks and one pair of quotes around a value, so a value
// that would lose either is written inside double quotes and reads back as
// it was written. Windows itself reads such a line the same way.
QByteArray encodeValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    if (bytes.isEmpty())
        return bytes;
    const bool loses = isBlank(bytes.front()) || isBlank(bytes.back())
        || (bytes.size() >= 2 && isQuote(bytes.front()) && bytes.back() == bytes.front());
    return loses ? '"' + bytes + '"' : bytes;
}

// New lines follow the file's own line ends; a file without any gets the
// Windows ones.
QByteArray lineEnding(QByteArrayView data)
{
    const qsizetype newline = data.indexOf('\n');
    if (newline > 0 && data[newline - 1] == '\r')
        return QByteArrayLiteral("\r\n");
    return newline < 0 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

QByteArray withValue(const QByteArray &data, QStringView section, QStringView key,
                     const QByteArray &value)
{
    const Location where = locate(data, section, key);
    QByteArray result = data;
    if (where.keyFound) {
        // Keep the key as it was spelt and the blanks after '=', so a line a
        // person laid out keeps its look.
        qsizetype begin = where.valueBegin;
        while (begin < where.valueEnd && isBlank(data[begin]))
            ++begin;
        if (begin == where.valueEnd)
            begin = where.valueBegin;
        return result.replace(begin, where.valueEnd - begin, value);
    }

    const QByteArray eol = lineEnding(data);
    const QByteArray entry = key.toUtf8() + '=' + value + eol;
    if (where.sectionFound)
        return result.insert(where.insertAt, where.insertAfterUnterminated ? eol + entry : entry);

    if (result.size() > textStart(result) && !result.endsWith('\n'))
        result += eol;
    result += '[' + section.toUtf8() + ']' + eol + entry;
    return result;
}

// Where the first section of the name lies: from its heading line to the
// end of its last entry line (or of the heading when it has none); begin is
// -1 when the file has no such section.
struct SectionSpan
{
    qsizetype begin = -1;
    qsizetype end = 0;
};

SectionSpan sectionSpan(QByteArrayView data, QStringView section)
{
    SectionSpan span;
    for (qsizetype pos = textStart(data); pos < data.size();) {
        const Line line = lineAt(data, pos);
        pos = line.next;
        const ParsedLine parsed = parseLine(data, line);
        if (parsed.kind == LineKind::Section) {
            if (span.begin >= 0)
                break;
            if (sameName(parsed.name, section)) {
                span.begin = line.begin;
                span.end = line.next;
            }
        } else if (parsed.kind == LineKind::Entry && span.begin >= 0) {
            span.end = line.next;
        }
    }
    return span;
}

// Names that would read back as something else, or break the file's lines,
// are refused.
bool isWritableName(QStringView name)
{
    return !name.isEmpty() && !name.contains(u'\n') && !name.contains(u'\r');
}

bool isWritableSection(QStringView name)
{
    return isWritableName(name) && !name.contains(u']');
}

bool isWritableKey(QStringView name)
{
    return isWritableName(name) && !name.contains(u'=') && name.front() != u'['
        && name.front() != u';' && name.front() != u'#';
}

std::optional<QByteArray> readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// The new contents go to a temporary file beside the old one, which is
// renamed over it only once everything is on disk: a crash or a full disk
// leaves the old file as it was. A small file is only buffered by write():
// it meets the disk at the flush, and QSaveFile's commit() renames the
// temporary file over the old one even when that flush failed, so the
// flush is checked here first.
bool saveWhole(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

bool IniFile::hasSection(QStringView section) const
{
    section = trimBlanks(section);
    const std::optional<QByteArray> data = section.isEmpty() ? std::nullopt : readBytes(m_path);
    return data && sectionSpan(*data, section).begin >= 0;
}

bool IniFile::removeKey(QStringView section, QStringView key)
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (!QFileInfo::exists(m_path) || section.isEmpty() || key.isEmpty())
        return true;
    std::optional<QByteArray> data = readBytes(m_path);
    if (!data)
        return false;
    // Every line of the key: one written twice by hand would otherwise be
    // read once the first is gone.
    bool removed = false;
    for (Location where = locate(*data, section, key); where.keyFound; where = locate(*data, section, key)) {
        const Line line = lineAt(*data, where.valueBegin);
        qsizetype begin = where.valueBegin;
        while (begin > 0 && (*data)[begin - 1] != '\n')
            --begin;
        data->remove(begin, line.next - begin);
        removed = true;
    }
    return !removed || saveWhole(m_path, *data);
}

bool IniFile::removeSection(QStringView section)
{
    section = trimBlanks(section);
    if (!QFileInfo::exists(m_path) || section.isEmpty())
        return true;
    std::optional<QByteArray> data = readBytes(m_path);
    if (!data)
        return false;
    const SectionSpan span = sectionSpan(*data, section);
    if (span.begin < 0)
        return true;
    data->remove(span.begin, span.end - span.begin);
    return saveWhole(m_path, *data);
}

std::optional<QString> IniFile::readValue(QStringView section, QStringView key) const
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (section.isEmpty() || key.isEmpty())
        return std::nullopt;

    const std::optional<QByteArray> data = readBytes(m_path);
    if (!data)
        return std::nullopt;
    const Location where = locate(*data, section, key);
    if (!where.keyFound)
        return std::nullopt;
    return valueText(QByteArrayView(*data).sliced(where.valueBegin, where.valueEnd - where.valueBegin));
}

QString IniFile::readString(QStringView section, QStringView key, const QString &defaultValue) const
{
    return readValue(section, key).value_or(defaultValue);
}

std::optional<qint32> IniFile::readInteger(QStringView section, QStringView key) const
{
    const std::optional<QString> text = readValue(section, key);
    if (!text)
        return std::nullopt;
    QString number = *text;
    // People write hexadecimal the C way; the conversion knows "$".
    if (number.size() > 2 && number.startsWith(u"0x", Qt::CaseInsensitive))
        number.replace(0, 2, u'$');
    return strictToInt(number);
}

qint32 IniFile::readInteger(QStringView section, QStringView key, qint32 defaultValue) const
{
    return readInteger(section, key).value_or(defaultValue);
}

bool IniFile::writeString(QStringView section, QStringView key, const QString &value)
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (!isWritableSection(section) || !isWritableKey(key) || value.contains(u'\n')
        || value.contains(u'\r')) {
        return false;
    }

    QByteArray data;
    if (QFileInfo::exists(m_path)) {
        std::optional<QByteArray> old = readBytes(m_path);
        if (!old)
            return false; // never replace a file whose contents we could not see
        data = std::move(*old);
    }

    // Written even when nothing changes, so a file that cannot be written is
    // reported at every save, not only when a value differs.
    return saveWhole(m_path, withValue(data, section, key, encodeValue(value)));
}

bool IniFile::writeInteger(QStringView section, QStringView key, qint32 value)
{
    return writeString(section, key, QString::number(value));
}

} // namespace korvale
