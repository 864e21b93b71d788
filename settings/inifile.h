// settings.ini: Windows INI form with the rules of the Windows profile
// functions. Every call opens and releases the file; nothing is cached.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace korvale {

class IniFile
{
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    // The value of key in section, or nullopt when the file, the section or
    // the key is missing or the file cannot be read. Names match without
    // regard to case; blanks around the value and one pair of matching
    // quotes around the whole value are dropped; the value is cut to 2047
    // characters.
    std::optional<QString> readValue(QStringView section, QStringView key) const;
    QString readString(QStringView section, QStringView key, const QString &defaultValue) const;
    // nullopt when missing, empty or not an integer (strictToInt, with a
    // leading "0x" taken as "$").
    std::optional<qint32> readInteger(QStringView section, QStringView key) const;
    qint32 readInteger(QStringView section, QStringView key, qint32 defaultValue) const;

    // Replaces the value in place, or adds the key at the end of its section,
    // or the section at the end of the file; every other line is kept. The
    // whole file is written to a temporary file beside it and renamed over
    // the old one. Returns false when the file could not be written; the old
    // file is then untouched.
    bool writeString(QStringView section, QStringView key, const QString &value);
    bool writeInteger(QStringView section, QStringView key, qint32 value);

    // True when the file holds the section (even an empty one).
    bool hasSection(QStringView section) const;
    // Remove the key's lines (every one in the section that is read, should
    // a person have written it twice), or the first section of the name
    // from its heading to its last entry (the comments and blank lines
    // before the next section stay: they may belong to it). Nothing is written when the
    // key or section is missing (true); false when the file could not be
    // read or written, the old file then untouched.
    bool removeKey(QStringView section, QStringView key);
    bool removeSection(QStringView section);

private:
    QString m_path;
};

} // namespace korvale
