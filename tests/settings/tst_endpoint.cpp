// The port text becomes a port number only when it is one: the strict
// conversion, then the range a TCP port can have.
#include "endpoint.h"
#include "inifile.h"

#include <QtTest>

using namespace korvale;

class TestEndpoint : public QObject
{
    Q_OBJECT

private slots:
    // What is stored wins, each value on its own; what is missing comes
    // from the defaults, which the dialog takes from its fields.
    void readEndpoint_data()
    {
        QTest::addColumn<QByteArray>("settings"); // null: no file
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("no file") << QByteArray() << "10.0.0.9" << "8123";
        QTest::newRow("host only") << QByteArray("[MODEM1]\r\nModem1Host=192.168.1.2\r\n") << "192.168.1.2"
                                   << "8123";
        QTest::newRow("port only, kept as text") << QByteArray("[modem1]\nmodem1port=$1F40\n") << "10.0.0.9"
                                                 << "$1F40";
        QTest::newRow("empty values are values") << QByteArray("[MODEM1]\nModem1Host=\nModem1Port=\n") << ""
                                                 << "";
        QTest::newRow("other section") << QByteArray("[MODEM2]\nModem1Host=h\nModem1Port=1\n") << "10.0.0.9"
                                       << "8123";
    }

    void readEndpoint()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("settings.ini"));
        if (!settings.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        const Endpoint defaults{QStringLiteral("10.0.0.9"), QStringLiteral("8123")};
        QCOMPARE(korvale::readEndpoint(IniFile(path), defaults), (Endpoint{host, port}));
        if (settings.isNull())
            QCOMPARE(korvale::readEndpoint(IniFile(path)), Endpoint());
    }

    void portNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");      // 0: no port
        QTest::addColumn<QString>("error");
        const QString notInteger = QStringLiteral("'%1' is not a valid integer value");
        const QString outOfRange = QStringLiteral("Port %1 is out of range 1..65535");
        QTest::newRow("decimal") << "8000" << 8000 << QString();
        QTest::newRow("leading spaces") << "   8000" << 8000 << QString();
        QTest::newRow("dollar hex") << "$1F40" << 8000 << QString();
        QTest::newRow("0x hex") << "0x1F40" << 8000 << QString();
        QTest::newRow("plus sign") << "+8000" << 8000 << QString();
        QTest::newRow("lowest") << "1" << 1 << QString();
        QTest::newRow("highest") << "65535" << 65535 << QString();
        QTest::newRow("trailing space") << "8000 " << 0 << notInteger.arg("8000 ");
        QTest::newRow("letters") << "abc" << 0 << notInteger.arg("abc");
        // A NUL would cut the report short where it is printed.
        QTest::newRow("NUL and ESC") << QString::fromUtf16(u"80\0\x1b", 4) << 0 << notInteger.arg("80<0x00><0x1b>");
        QTest::newRow("empty") << "" << 0 << notInteger.arg("");
        QTest::newRow("beyond 32 bits") << "4294967296" << 0 << notInteger.arg("4294967296");
        // Taken modulo 65536 these would reach port 0 and port 8000.
        QTest::newRow("65536") << "65536" << 0 << outOfRange.arg(65536);
        QTest::newRow("73536") << "73536" << 0 << outOfRange.arg(73536);
        QTest::newRow("zero") << "0" << 0 << outOfRange.arg(0);
        QTest::newRow("negative") << "-1" << 0 << outOfRange.arg(-1);
        QTest::newRow("hex pattern negative") << "$FFFFFFFF" << 0 << outOfRange.arg(-1);
    }

    void portNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QFETCH(QString, error);
        const PortNumber result = korvale::portNumber(text);
        QCOMPARE(result.port.value_or(0), port);
        QCOMPARE(result.error, error);
    }

    void endpointError_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("error");
        QTest::newRow("usable") << "engine.local" << "8001" << QString();
        QTest::newRow("host with blanks is looked up as typed") << " localhost " << "8000" << QString();
        QTest::newRow("empty host") << "" << "8000" << "No address specified";
        QTest::newRow("empty host comes first") << "" << "abc" << "No address specified";
        QTest::newRow("bad port") << "localhost" << "80 00" << "'80 00' is not a valid integer value";
        QTest::newRow("port out of range") << "localhost" << "70000" << "Port 70000 is out of range 1..65535";
    }

    void endpointError()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, error);
        QCOMPARE(korvale::endpointError({host, port}).value_or(QString()), error);
    }
};

QTEST_GUILESS_MAIN(TestEndpoint)
#include "tst_endpoint.moc"
