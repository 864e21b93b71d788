#include "inifile.h"
#include "platformsupport.h"
#include "scratchfilesystem.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using korvale::IniFile;
using namespace Qt::StringLiterals;
using namespace korvale::test;

namespace {

const QByteArray Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Bytes of a literal that may hold a NUL.
template<qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readValue_data();
    void readValue();
    void readCutsLongValues_data();
    void readCutsLongValues();
    void readMissingFile();
    void readInteger_data();
    void readInteger();
    void readSeesChangesMadeMeanwhile();

    void write_data();
    void write();
    void writeNewFile();
    void remove_data();
    void remove();
    void writeSectionsInOrderFirstWritten();
    void writeInteger();
    void writeRefusesWhatCannotReadBack_data();
    void writeRefusesWhatCannotReadBack();
    void roundTrip_data();
    void roundTrip();
    void roundTripInteger_data();
    void roundTripInteger();

    void garbageFile();
    void largeFile();

    void failedWriteMissingFolder();
    void failedWriteReadOnlyFolder();
    void failedWriteReadOnlyFile();
    void failedWriteUnreadableFile();
    void failedWriteOnFolder();
    void failedWriteFullDisk_data();
    void failedWriteFullDisk();

private:
    QString iniPath() const { return m_dir->filePath(u"settings.ini"_s); }
    void putFile(const QByteArray &contents) const;
    QByteArray fileContents() const;
    QStringList dirEntries() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestIniFile::cleanup()
{
    // Give back any write permission a test took away, so the folder can go.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner);
    m_dir.reset();
}

void TestIniFile::putFile(const QByteArray &contents) const
{
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(contents), contents.size());
}

QByteArray TestIniFile::fileContents() const
{
    QFile file(iniPath());
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList TestIniFile::dirEntries() const
{
    return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// ---------------------------------------------------------------- reading

void TestIniFile::readValue_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expected");

    const QByteArray modem = "[MODEM1]\r\nModem1Host=radio.local\r\nModem1Port=8000\r\n";

    QTest::newRow("exact names") << modem << u"MODEM1"_s << u"Modem1Host"_s << true << u"radio.local"_s;
    QTest::newRow("names in other case") << modem << u"modem1"_s << u"MODEM1HOST"_s << true << u"radio.local"_s;
    QTest::newRow("second key") << modem << u"MODEM1"_s << u"Modem1Port"_s << true << u"8000"_s;
    QTest::newRow("blanks around names in file")
        << QByteArray("  [ MODEM1 ]  \n \t Modem1Host \t= x\n") << u"MODEM1"_s << u"Modem1Host"_s << true << u"x"_s;
    QTest::newRow("blanks around names asked")
        << modem << u" MODEM1 "_s << u"\tModem1Host "_s << true << u"radio.local"_s;
    QTest::newRow("blanks around value dropped")
        << QByteArray("[A]\nk= \t a b \t \n") << u"A"_s << u"k"_s << true << u"a b"_s;
    QTest::newRow("double quotes dropped")
        << QByteArray("[A]\nk=\" a b \"\n") << u"A"_s << u"k"_s << true << u" a b "_s;
    QTest::newRow("single quotes dropped")
        << QByteArray("[A]\nk='a'\n") << u"A"_s << u"k"_s << true << u"a"_s;
    QTest::newRow("quotes outside blanks")
        << QByteArray("[A]\nk=  \"a\"  \n") << u"A"_s << u"k"_s << true << u"a"_s;
    QTest::newRow("only one pair dropped")
        << QByteArray("[A]\nk=\"\"a\"\"\n") << u"A"_s << u"k"_s << true << u"\"a\""_s;
    QTest::newRow("mismatched quotes kept")
        << QByteArray("[A]\nk=\"a'\n") << u"A"_s << u"k"_s << true << u"\"a'"_s;
    QTest::newRow("opening quote only kept")
        << QByteArray("[A]\nk=\"a\n") << u"A"_s << u"k"_s << true << u"\"a"_s;
    QTest::newRow("lone quote kept")
        << QByteArray("[A]\nk=\"\n") << u"A"_s << u"k"_s << true << u"\""_s;
    QTest::newRow("quotes inside kept")
        << QByteArray("[A]\nk=a \"b\" c\n") << u"A"_s << u"k"_s << true << u"a \"b\" c"_s;
    QTest::newRow("empty quotes")
        << QByteArray("[A]\nk=\"\"\n") << u"A"_s << u"k"_s << true << QString();
    QTest::newRow("empty value is not the default")
        << QByteArray("[A]\nk=\nm=1\n") << u"A"_s << u"k"_s << true << QString();
    QTest::newRow("blank value is empty")
        << QByteArray("[A]\nk=   \t\r\n") << u"A"_s << u"k"_s << true << QString();
    QTest::newRow("equals sign in value")
        << QByteArray("[A]\nk=a=b\n") << u"A"_s << u"k"_s << true << u"a=b"_s;
    QTest::newRow("semicolon in value is not a remark")
        << QByteArray("[A]\nk=a ; b\n") << u"A"_s << u"k"_s << true << u"a ; b"_s;
    QTest::newRow("non-ASCII names and value")
        << QByteArray("[Mödem]\nSchlüssel=Grüße\n") << u"MÖDEM"_s << u"SCHLÜSSEL"_s << true << u"Grüße"_s;
    QTest::newRow("last line without line end")
        << QByteArray("[A]\nk=v") << u"A"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("byte-order mark skipped")
        << Bom + "[MODEM1]\r\nModem1Host=x\r\n" << u"MODEM1"_s << u"Modem1Host"_s << true << u"x"_s;
    QTest::newRow("LF line ends")
        << QByteArray("[A]\nk=v\n") << u"A"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("section line without bracket")
        << QByteArray("[MODEM1\r\nModem1Host=x\r\n") << u"MODEM1"_s << u"Modem1Host"_s << true << u"x"_s;
    QTest::newRow("remark after section line")
        << QByteArray("[MODEM1] ; first modem\nModem1Host=x\n") << u"MODEM1"_s << u"Modem1Host"_s << true << u"x"_s;
    QTest::newRow("first of two equal keys wins")
        << QByteArray("[A]\nk=first\nK=second\n") << u"A"_s << u"k"_s << true << u"first"_s;
    QTest::newRow("first of two equal sections wins")
        << QByteArray("[A]\nk=first\n[B]\nk=b\n[a]\nk=second\n") << u"A"_s << u"k"_s << true << u"first"_s;
    QTest::newRow("key in a later section of the same name")
        << QByteArray("[A]\nx=1\n[A]\nk=v\n") << u"A"_s << u"k"_s << false << QString();
    QTest::newRow("comment lines skipped")
        << QByteArray("[A]\n;k=semicolon\n#k=hash\n  ; k=indented\nk=v\n") << u"A"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("lines without equals skipped")
        << QByteArray("[A]\nk\njust words\nk=v\n") << u"A"_s << u"k"_s << true << u"v"_s;
    QTest::newRow("key name must match fully")
        << QByteArray("[A]\nkey=v\n") << u"A"_s << u"k"_s << false << QString();
    QTest::newRow("missing key") << modem << u"MODEM1"_s << u"Modem1Other"_s << false << QString();
    QTest::newRow("missing section") << modem << u"MODEM2"_s << u"Modem1Host"_s << false << QString();
    QTest::newRow("key of another section")
        << QByteArray("[A]\nx=1\n[B]\nk=v\n") << u"A"_s << u"k"_s << false << QString();
    QTest::newRow("key before any section")
        << QByteArray("k=v\n[A]\nx=1\n") << u"A"_s << u"k"_s << false << QString();
    QTest::newRow("commented-out section")
        << QByteArray(";[A]\nk=v\n") << u"A"_s << u"k"_s << false << QString();
    QTest::newRow("empty file") << QByteArray() << u"A"_s << u"k"_s << false << QString();
    QTest::newRow("empty section name asked")
        << QByteArray("[]\nk=v\n") << QString() << u"k"_s << false << QString();
    QTest::newRow("empty key asked")
        << QByteArray("[A]\n=v\n") << u"A"_s << QString() << false << QString();
}

void TestIniFile::readValue()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, found);
    QFETCH(QString, expected);

    putFile(contents);
    const IniFile ini(iniPath());
    const std::optional<QString> value = ini.readValue(section, key);
    QCOMPARE(value.has_value(), found);
    if (found) {
        QCOMPARE(*value, expected);
        QCOMPARE(ini.readString(section, key, u"default"_s), expected);
    } else {
        QCOMPARE(ini.readString(section, key, u"default"_s), u"default"_s);
    }
}

void TestIniFile::readCutsLongValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    const QString fits(2047, u'a');
    QTest::newRow("2047 kept") << ("k=" + fits.toUtf8()) << fits;
    QTest::newRow("2048 cut") << ("k=" + fits.toUtf8() + "b") << fits;
    QTest::newRow("5000 cut") << ("k=" + QByteArray(5000, 'c')) << QString(2047, u'c');
    QTest::newRow("cut after quotes dropped")
        << ("k=\"" + QByteArray(3000, 'q') + "\"") << QString(2047, u'q');
    // The cut counts characters, not bytes, and never splits one.
    QTest::newRow("multibyte characters")
        << ("k=" + QString(3000, u'ü').toUtf8()) << QString(2047, u'ü');
    const QString clef = u"\U0001D11E"_s;
    QTest::newRow("surrogate pair at the edge")
        << ("k=" + QString(2046, u'a').toUtf8() + clef.toUtf8()) << QString(2046, u'a');
}

void TestIniFile::readCutsLongValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);

    putFile("[A]\r\n" + line + "\r\n");
    QCOMPARE(IniFile(iniPath()).readValue(u"A", u"k"), expected);
}

void TestIniFile::readMissingFile()
{
    const IniFile missing(iniPath());
    QCOMPARE(missing.readValue(u"A", u"k"), std::nullopt);
    QCOMPARE(missing.readString(u"A", u"k", u"fallback"_s), u"fallback"_s);
    QCOMPARE(missing.readInteger(u"A", u"k"), std::nullopt);
    QCOMPARE(missing.readInteger(u"A", u"k", 8000), 8000);

    // A folder where the file should be reads like a missing file.
    QVERIFY(QDir(m_dir->path()).mkdir(u"settings.ini"_s));
    const IniFile folder(iniPath());
    QCOMPARE(folder.readValue(u"A", u"k"), std::nullopt);
    QCOMPARE(folder.readInteger(u"A", u"k", 7), 7);
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<qint32>>("expected");

    using Result = std::optional<qint32>;
    QTest::newRow("decimal") << QByteArray("k=8000") << Result(8000);
    QTest::newRow("negative") << QByteArray("k=-42") << Result(-42);
    QTest::newRow("blanks around") << QByteArray("k=  42  ") << Result(42);
    QTest::newRow("quoted") << QByteArray("k=\"42\"") << Result(42);
    QTest::newRow("0x") << QByteArray("k=0x78") << Result(120);
    QTest::newRow("0X") << QByteArray("k=0X78") << Result(120);
    QTest::newRow("dollar") << QByteArray("k=$1F40") << Result(8000);
    QTest::newRow("all ones") << QByteArray("k=0xFFFFFFFF") << Result(-1);
    QTest::newRow("highest") << QByteArray("k=2147483647") << Result(std::numeric_limits<qint32>::max());
    QTest::newRow("lowest") << QByteArray("k=-2147483648") << Result(std::numeric_limits<qint32>::min());
    QTest::newRow("too large") << QByteArray("k=2147483648") << Result();
    QTest::newRow("digits then letters") << QByteArray("k=12abc") << Result();
    QTest::newRow("bare 0x") << QByteArray("k=0x") << Result();
    QTest::newRow("empty") << QByteArray("k=") << Result();
    QTest::newRow("words") << QByteArray("k=eight thousand") << Result();
    QTest::newRow("missing") << QByteArray("other=1") << Result();
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<qint32>, expected);

    putFile("[A]\r\n" + line + "\r\n");
    const IniFile ini(iniPath());
    QCOMPARE(ini.readInteger(u"A", u"k"), expected);
    QCOMPARE(ini.readInteger(u"A", u"k", 12345), expected.value_or(12345));
}

void TestIniFile::readSeesChangesMadeMeanwhile()
{
    // A person may edit the file while the program runs.
    putFile("[A]\r\nk=old\r\n");
    const IniFile ini(iniPath());
    QCOMPARE(ini.readValue(u"A", u"k"), u"old"_s);
    putFile("[A]\r\nk=new\r\n");
    QCOMPARE(ini.readValue(u"A", u"k"), u"new"_s);
    QVERIFY(QFile::remove(iniPath()));
    QCOMPARE(ini.readValue(u"A", u"k"), std::nullopt);
}

// ---------------------------------------------------------------- writing

void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new key at end of its section, remarks stay before next section")
        << QByteArray("; settings\n[A]\nx=1\n; about B\n\n[B]\ny=2\n")
        << u"A"_s << u"z"_s << u"3"_s
        << QByteArray("; settings\n[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\n");
    QTest::newRow("new key before trailing hash remark")
        << QByteArray("[A]\nx=1\n# note=see below\n\n[B]\n")
        << u"A"_s << u"z"_s << u"3"_s
        << QByteArray("[A]\nx=1\nz=3\n# note=see below\n\n[B]\n");
    QTest::newRow("new key in last section")
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n\r\n")
        << u"B"_s << u"z"_s << u"3"_s
        << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\nz=3\r\n\r\n");
    QTest::newRow("new key in section without entries")
        << QByteArray("[A]\n\n[B]\ny=2\n")
        << u"A"_s << u"z"_s << u"3"_s
        << QByteArray("[A]\nz=3\n\n[B]\ny=2\n");
    QTest::newRow("new key after last line without line end")
        << QByteArray("[A]\nx=1")
        << u"A"_s << u"z"_s << u"3"_s
        << QByteArray("[A]\nx=1\nz=3\n");
    QTest::newRow("new key goes to the first section of a name")
        << QByteArray("[A]\nx=1\n[B]\n[A]\ny=2\n")
        << u"a"_s << u"z"_s << u"3"_s
        << QByteArray("[A]\nx=1\nz=3\n[B]\n[A]\ny=2\n");
    QTest::newRow("new section at end")
        << QByteArray("; remark\r\n[A]\r\nx=1\r\n")
        << u"B"_s << u"z"_s << u"3"_s
        << QByteArray("; remark\r\n[A]\r\nx=1\r\n[B]\r\nz=3\r\n");
    QTest::newRow("new section after last line without line end")
        << QByteArray("[A]\nx=1")
        << u"B"_s << u"z"_s << u"3"_s
        << QByteArray("[A]\nx=1\n[B]\nz=3\n");
    QTest::newRow("file without line ends gets CRLF")
        << QByteArray("; only a remark")
        << u"A"_s << u"k"_s << u"v"_s
        << QByteArray("; only a remark\r\n[A]\r\nk=v\r\n");
    QTest::newRow("value replaced in place")
        << QByteArray("; c\r\n[A]\r\nx=1\r\ny=2\r\n; end\r\n")
        << u"A"_s << u"x"_s << u"5"_s
        << QByteArray("; c\r\n[A]\r\nx=5\r\ny=2\r\n; end\r\n");
    QTest::newRow("replacement keeps spelling and layout of the key")
        << QByteArray("[a]\n  Port = 1  \n")
        << u"A"_s << u"PORT"_s << u"8000"_s
        << QByteArray("[a]\n  Port = 8000\n");
    QTest::newRow("empty value replaced")
        << QByteArray("[A]\nx=\ny=2\n")
        << u"A"_s << u"x"_s << u"5"_s
        << QByteArray("[A]\nx=5\ny=2\n");
    QTest::newRow("value emptied")
        << QByteArray("[A]\nx=1\n")
        << u"A"_s << u"x"_s << QString()
        << QByteArray("[A]\nx=\n");
    QTest::newRow("first of two equal keys replaced")
        << QByteArray("[A]\nx=1\nx=2\n")
        << u"A"_s << u"x"_s << u"5"_s
        << QByteArray("[A]\nx=5\nx=2\n");
    QTest::newRow("last line without line end replaced")
        << QByteArray("[A]\nx=1")
        << u"A"_s << u"x"_s << u"5"_s
        << QByteArray("[A]\nx=5");
    QTest::newRow("byte-order mark kept")
        << Bom + "[A]\r\nx=1\r\n"
        << u"A"_s << u"x"_s << u"5"_s
        << Bom + "[A]\r\nx=5\r\n";
    QTest::newRow("file holding only a byte-order mark")
        << Bom
        << u"A"_s << u"x"_s << u"5"_s
        << Bom + "[A]\r\nx=5\r\n";
    QTest::newRow("section line without bracket")
        << QByteArray("[MODEM1\nModem1Host=a\n")
        << u"MODEM1"_s << u"Modem1Port"_s << u"1"_s
        << QByteArray("[MODEM1\nModem1Host=a\nModem1Port=1\n");
    QTest::newRow("commented-out key stays")
        << QByteArray("[A]\n;x=old\n")
        << u"A"_s << u"x"_s << u"5"_s
        << QByteArray("[A]\nx=5\n;x=old\n");
    QTest::newRow("other bytes kept as they are")
        << bytes("\x01\xFF\xFE garbage\n[A]\nx=1\n\xC3(\0\n")
        << u"A"_s << u"x"_s << u"5"_s
        << bytes("\x01\xFF\xFE garbage\n[A]\nx=5\n\xC3(\0\n");
    QTest::newRow("names written without surrounding blanks")
        << QByteArray()
        << u" A "_s << u"\tk "_s << u"v"_s
        << QByteArray("[A]\r\nk=v\r\n");
    QTest::newRow("non-ASCII written as UTF-8")
        << QByteArray()
        << u"Mödem"_s << u"Grüße"_s << u"Ærø"_s
        << QByteArray("[Mödem]\r\nGrüße=Ærø\r\n");
    QTest::newRow("value that would lose blanks is quoted")
        << QByteArray()
        << u"A"_s << u"k"_s << u" v "_s
        << QByteArray("[A]\r\nk=\" v \"\r\n");
    QTest::newRow("value that would lose quotes is quoted")
        << QByteArray()
        << u"A"_s << u"k"_s << u"'v'"_s
        << QByteArray("[A]\r\nk=\"'v'\"\r\n");
    QTest::newRow("quotes inside not quoted")
        << QByteArray()
        << u"A"_s << u"k"_s << u"\"v"_s
        << QByteArray("[A]\r\nk=\"v\r\n");
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    if (!before.isNull())
        putFile(before);
    IniFile ini(iniPath());
    QVERIFY(ini.writeString(section, key, value));
    QCOMPARE(fileContents(), after);
    QCOMPARE(ini.readValue(section, key), value);
    QCOMPARE(dirEntries(), QStringList{u"settings.ini"_s}); // no temporary file left behind
}

// Removing a key takes its whole line, every line of it; removing a section
// takes its heading and entries, and leaves the remarks before the next
// section. What is not there leaves the file unwritten.
void TestIniFile::remove_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key"); // empty: the section
    QTest::addColumn<QByteArray>("after");

    const QByteArray file = "; top\r\n[A]\r\nx=1\r\n  Y = 2 \r\n; about B\r\n\r\n[B]\r\nz=3";
    QTest::newRow("key, any case") << file << u"a"_s << u"y"_s
                                   << QByteArray("; top\r\n[A]\r\nx=1\r\n; about B\r\n\r\n[B]\r\nz=3");
    QTest::newRow("last key without a line end") << file << u"B"_s << u"z"_s
                                                 << QByteArray("; top\r\n[A]\r\nx=1\r\n  Y = 2 \r\n; about B\r\n\r\n[B]\r\n");
    QTest::newRow("section keeps the next one's remarks") << file << u"A"_s << QString()
                                                          << QByteArray("; top\r\n; about B\r\n\r\n[B]\r\nz=3");
    QTest::newRow("last section") << file << u"B"_s << QString()
                                  << QByteArray("; top\r\n[A]\r\nx=1\r\n  Y = 2 \r\n; about B\r\n\r\n");
    QTest::newRow("only the first of a name") << QByteArray("[A]\nx=1\n[B]\n[A]\nx=2\n") << u"A"_s << QString()
                                              << QByteArray("[B]\n[A]\nx=2\n");
    // The second line of a key would be read once the first is gone.
    QTest::newRow("every line of a key") << QByteArray("[A]\nx=\ny=2\nX=1\n[B]\nx=3\n") << u"A"_s << u"x"_s
                                         << QByteArray("[A]\ny=2\n[B]\nx=3\n");
    QTest::newRow("missing key") << file << u"A"_s << u"q"_s << file;
    QTest::newRow("missing section") << file << u"C"_s << QString() << file;
}

void TestIniFile::remove()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    putFile(before);
    IniFile ini(iniPath());
    const bool hadSection = ini.hasSection(section);
    QVERIFY(key.isEmpty() ? ini.removeSection(section) : ini.removeKey(section, key));
    QTEST(fileContents(), "after");
    if (key.isEmpty() && hadSection)
        QCOMPARE(ini.hasSection(section), section == u"A"_s && before.count("[A]") > 1);
    else if (!key.isEmpty())
        QCOMPARE(ini.readValue(section, key), std::nullopt);
}

void TestIniFile::writeNewFile()
{
    IniFile ini(iniPath());
    QVERIFY(ini.writeString(u"MODEM1", u"Modem1Host", u"localhost"_s));
    QVERIFY(ini.writeInteger(u"MODEM1", u"Modem1Port", 8000));
    QCOMPARE(fileContents(), QByteArray("[MODEM1]\r\nModem1Host=localhost\r\nModem1Port=8000\r\n"));
}

void TestIniFile::writeSectionsInOrderFirstWritten()
{
    IniFile ini(iniPath());
    QVERIFY(ini.writeString(u"MODEM1", u"Modem1Host", u"a"_s));
    QVERIFY(ini.writeString(u"WINDOW", u"Left", u"10"_s));
    QVERIFY(ini.writeString(u"MODEM1", u"Modem1Port", u"8000"_s));
    QVERIFY(ini.writeString(u"WINDOW", u"Top", u"20"_s));
    QVERIFY(ini.writeString(u"MODEM1", u"Modem1Host", u"b"_s));
    QCOMPARE(fileContents(), QByteArray("[MODEM1]\r\nModem1Host=b\r\nModem1Port=8000\r\n"
                                        "[WINDOW]\r\nLeft=10\r\nTop=20\r\n"));
}

void TestIniFile::writeInteger()
{
    IniFile ini(iniPath());
    QVERIFY(ini.writeInteger(u"A", u"n", -42));
    QVERIFY(ini.writeInteger(u"A", u"m", std::numeric_limits<qint32>::min()));
    QCOMPARE(fileContents(), QByteArray("[A]\r\nn=-42\r\nm=-2147483648\r\n"));
}

void TestIniFile::writeRefusesWhatCannotReadBack_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("line feed in value") << u"A"_s << u"k"_s << u"a\nb"_s;
    QTest::newRow("carriage return in value") << u"A"_s << u"k"_s << u"a\rb"_s;
    QTest::newRow("empty section") << u" "_s << u"k"_s << u"v"_s;
    QTest::newRow("bracket in section") << u"A]B"_s << u"k"_s << u"v"_s;
    QTest::newRow("line feed in section") << u"A\nB"_s << u"k"_s << u"v"_s;
    QTest::newRow("empty key") << u"A"_s << QString() << u"v"_s;
    QTest::newRow("equals sign in key") << u"A"_s << u"k=x"_s << u"v"_s;
    QTest::newRow("key like a remark") << u"A"_s << u";k"_s << u"v"_s;
    QTest::newRow("key like a section") << u"A"_s << u"[k"_s << u"v"_s;
    QTest::newRow("line feed in key") << u"A"_s << u"k\nx"_s << u"v"_s;
}

void TestIniFile::writeRefusesWhatCannotReadBack()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QByteArray before = "[A]\r\nk=old\r\n";
    putFile(before);
    IniFile ini(iniPath());
    QVERIFY(!ini.writeString(section, key, value));
    QCOMPARE(fileContents(), before);
}

void TestIniFile::roundTrip_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("host") << u"radio.example.org"_s;
    QTest::newRow("address") << u"127.0.0.1"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("leading blank") << u" lead"_s;
    QTest::newRow("trailing blank") << u"trail "_s;
    QTest::newRow("only blanks") << u" \t "_s;
    QTest::newRow("double-quoted") << u"\"quoted\""_s;
    QTest::newRow("single-quoted") << u"'quoted'"_s;
    QTest::newRow("two quotes") << u"\"\""_s;
    QTest::newRow("one quote") << u"\""_s;
    QTest::newRow("quote and blank") << u" \""_s;
    QTest::newRow("equals sign") << u"a=b"_s;
    QTest::newRow("like a remark") << u"; not a remark"_s;
    QTest::newRow("like a section") << u"[MODEM1]"_s;
    QTest::newRow("non-ASCII") << u"Grüße, Ærø 日本"_s;
    QTest::newRow("longest") << QString(2047, u'x');
}

void TestIniFile::roundTrip()
{
    QFETCH(QString, value);

    IniFile ini(iniPath());
    QVERIFY(ini.writeString(u"A", u"before", u"1"_s));
    QVERIFY(ini.writeString(u"A", u"k", value));
    QVERIFY(ini.writeString(u"A", u"after", u"2"_s));
    QCOMPARE(ini.readValue(u"A", u"k"), value);

    // Replacing must read back too, and leave the neighbours alone.
    QVERIFY(ini.writeString(u"A", u"k", u"x"_s));
    QVERIFY(ini.writeString(u"A", u"k", value));
    QCOMPARE(ini.readValue(u"A", u"k"), value);
    QCOMPARE(ini.readValue(u"A", u"before"), u"1"_s);
    QCOMPARE(ini.readValue(u"A", u"after"), u"2"_s);
}

void TestIniFile::roundTripInteger_data()
{
    QTest::addColumn<qint32>("value");

    QTest::newRow("port") << qint32(8000);
    QTest::newRow("zero") << qint32(0);
    QTest::newRow("minus one") << qint32(-1);
    QTest::newRow("highest") << std::numeric_limits<qint32>::max();
    QTest::newRow("lowest") << std::numeric_limits<qint32>::min();
}

void TestIniFile::roundTripInteger()
{
    QFETCH(qint32, value);

    IniFile ini(iniPath());
    QVERIFY(ini.writeInteger(u"A", u"n", value));
    QCOMPARE(ini.readInteger(u"A", u"n"), value);
    QCOMPARE(ini.readValue(u"A", u"n"), QString::number(value));
}

// ------------------------------------------------------- files of any kind

void TestIniFile::garbageFile()
{
    // Random bytes with enough line ends, brackets and equals signs to make
    // the reader meet broken section lines and entries everywhere.
    QRandomGenerator random(20240601);
    const char alphabet[] = "[]=;#\r\n \t\"'\xEF\xBB\xBF\xC3\xFF\x80";
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    for (char &c : garbage) {
        c = random.bounded(4) == 0 ? alphabet[random.bounded(int(sizeof alphabet))]
                                   : char(random.bounded(256));
    }
    putFile(garbage);

    IniFile ini(iniPath());
    QCOMPARE(ini.readValue(u"Korvale test section", u"key"), std::nullopt);
    ini.readValue(u"A", u"k"); // whatever it finds, it must not crash

    QVERIFY(ini.writeString(u"Korvale test section", u"key", u"value"_s));
    QCOMPARE(ini.readValue(u"Korvale test section", u"key"), u"value"_s);
    QVERIFY(fileContents().startsWith(garbage));

    QVERIFY(ini.writeInteger(u"Korvale test section", u"key", 73536));
    QCOMPARE(ini.readInteger(u"Korvale test section", u"key"), 73536);
    QVERIFY(fileContents().startsWith(garbage));
}

void TestIniFile::largeFile()
{
    // About 10 MB of sections, the one we want in the middle and at the end.
    QByteArray contents;
    contents.reserve(11 * 1024 * 1024);
    const QByteArray filler = QByteArray(80, 'f');
    int section = 0;
    while (contents.size() < 10 * 1024 * 1024) {
        contents += "[S" + QByteArray::number(section++) + "]\r\n";
        for (int i = 0; i < 20; ++i)
            contents += "Key" + QByteArray::number(i) + '=' + filler + "\r\n";
    }
    contents += "[Last]\r\nk=end\r\n";
    putFile(contents);

    IniFile ini(iniPath());
    QCOMPARE(ini.readValue(u"Last", u"k"), u"end"_s);
    QCOMPARE(ini.readValue(u"S100", u"Key19"), QString::fromLatin1(filler));

    QVERIFY(ini.writeString(u"S100", u"Key5", u"x"_s));
    QVERIFY(ini.writeString(u"Last", u"n", u"2"_s));
    QCOMPARE(ini.readValue(u"S100", u"Key5"), u"x"_s);
    QCOMPARE(ini.readValue(u"Last", u"n"), u"2"_s);
    QCOMPARE(ini.readValue(u"S101", u"Key5"), QString::fromLatin1(filler));
    QCOMPARE(fileContents().size(), contents.size() - filler.size() + 1 + qsizetype(sizeof "n=2\r\n") - 1);
}

// ---------------------------------------------------------- failed writes

void TestIniFile::failedWriteMissingFolder()
{
    IniFile ini(m_dir->filePath(u"no such folder/settings.ini"_s));
    QVERIFY(!ini.writeString(u"A", u"k", u"v"_s));
    QCOMPARE(dirEntries(), QStringList());
}

void TestIniFile::failedWriteReadOnlyFolder()
{
    if (const QString why = whyPermissionIsIgnored(Permission::ReadOnlyFolder); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QByteArray before = "; kept\r\n[A]\r\nk=old\r\n";
    putFile(before);
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    IniFile ini(iniPath());
    QVERIFY(!ini.writeString(u"A", u"k", u"new"_s));
    QVERIFY(!ini.writeString(u"B", u"k", u"new"_s));
    QCOMPARE(fileContents(), before);
    QCOMPARE(ini.readValue(u"A", u"k"), u"old"_s);
    QCOMPARE(dirEntries(), QStringList{u"settings.ini"_s});
}

void TestIniFile::failedWriteReadOnlyFile()
{
    if (runningAsRoot())
        QSKIP("root may write anywhere");
    const QByteArray before = "[A]\r\nk=old\r\n";
    putFile(before);
    QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::ReadOwner));

    IniFile ini(iniPath());
    QVERIFY(!ini.writeString(u"A", u"k", u"new"_s));
    QCOMPARE(fileContents(), before);
    QCOMPARE(dirEntries(), QStringList{u"settings.ini"_s});
}

void TestIniFile::failedWriteUnreadableFile()
{
    if (const QString why = whyPermissionIsIgnored(Permission::UnreadableFile); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Writing means rebuilding the whole file; one that cannot be read must
    // not be replaced by a file holding only the new entry.
    const QByteArray before = "[A]\r\nk=old\r\n";
    putFile(before);
    QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::WriteOwner));

    IniFile ini(iniPath());
    QCOMPARE(ini.readValue(u"A", u"k"), std::nullopt);
    QVERIFY(!ini.writeString(u"B", u"k", u"new"_s));
    QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(fileContents(), before);
}

void TestIniFile::failedWriteOnFolder()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"settings.ini"_s));
    IniFile ini(iniPath());
    QVERIFY(!ini.writeString(u"A", u"k", u"v"_s));
    QVERIFY(QFileInfo(iniPath()).isDir());
}

void TestIniFile::failedWriteFullDisk_data()
{
    QTest::addColumn<int>("sections");
    // A small file goes to the disk only as the temporary file is closed; a
    // large one already while it is written.
    QTest::newRow("small file") << 4;
    QTest::newRow("large file") << 400;
}

// With the disk full no write may replace the file: it keeps every section,
// and nothing is left beside it.
void TestIniFile::failedWriteFullDisk()
{
    QFETCH(int, sections);
    korvale::test::ScratchFileSystem fileSystem;
    if (const QString failure = fileSystem.mount(m_dir->path(), u"256k"_s); !failure.isEmpty())
        QSKIP(qPrintable(failure));
    QByteArray before = "; kept\r\n[MODEM1]\r\nModem1Host=radio\r\nModem1Port=8000\r\n";
    for (int i = 0; i < sections; ++i)
        before += "[S" + QByteArray::number(i) + "]\r\nKey=" + QByteArray(40, 'v') + "\r\n";
    putFile(before);
    QVERIFY(korvale::test::fillUp(m_dir->path()));

    IniFile ini(iniPath());
    QVERIFY(!ini.writeString(u"VIEW", u"Width", u"800"_s));
    QVERIFY(!ini.writeString(u"MODEM1", u"Modem1Host", u"other"_s));
    QVERIFY(!ini.removeKey(u"MODEM1", u"Modem1Port"));
    QVERIFY(!ini.removeSection(u"S1"));
    QCOMPARE(fileContents(), before);
    QCOMPARE(dirEntries(), (QStringList{u"filler"_s, u"settings.ini"_s}));

    // Room again: the next write goes through.
    QVERIFY(QFile::remove(m_dir->filePath(u"filler"_s)));
    QVERIFY(ini.writeString(u"VIEW", u"Width", u"800"_s));
    QCOMPARE(fileContents(), before + "[VIEW]\r\nWidth=800\r\n");
}

QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
