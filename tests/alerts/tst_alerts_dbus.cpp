// Alerts against a real D-Bus: a private bus of the test's own
// (dbus-daemon, with a configuration that starts no services) and a small
// notification service that records what it receives. The alerts reach it
// over the bus with their texts, three at most in a flood and then the
// summary; with no one owning the name, or a call that fails, they go to
// the fallback.
#include "alertcenter.h"
#include "desktopnotifications.h"
#include "watchlist.h"

#include "ax25.h"
#include "packet.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace korvale;
using namespace korvale::alerts;
using korvale::test::FakeClock;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct Received
{
    QString app;
    QString summary;
    QString body;
    int expire = 0;
};

// The service, in a thread of its own as it would be in a process of its
// own: the alerts' calls wait for its answers.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    bool markup = true;

    QList<Received> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

public slots:
    QStringList GetCapabilities() const
    {
        return markup ? QStringList{u"body"_s, u"body-markup"_s} : QStringList{u"body"_s};
    }

    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int expire)
    {
        QMutexLocker lock(&m_mutex);
        m_received << Received{app, summary, body, expire};
        return uint(m_received.size());
    }

private:
    mutable QMutex m_mutex;
    QList<Received> m_received;
};

Packet heard(const QByteArray &line)
{
    QString error;
    const QByteArray frame = ax25::encodeMonitorLine(line, &error);
    if (frame.isEmpty())
        qFatal("bad monitor line %s: %s", line.constData(), qPrintable(error));
    return Packet(DateTime{1000}, 0, frame);
}

const QString ServiceName = u"org.freedesktop.Notifications"_s;

} // namespace

class TestAlertsDbus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed (tools/install-deps.sh --test installs it)");
        QVERIFY(m_dir.isValid());
        // A bus that listens in the test's folder, lets anyone own any name
        // and knows no services to start: no notification daemon of this
        // machine's can answer in our service's place.
        QFile config(m_dir.filePath(u"bus.conf"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=%1</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n")
                             .arg(m_dir.path())
                             .toUtf8());
        config.close();
        m_daemon.start(daemon, {u"--config-file="_s + config.fileName(), u"--print-address"_s, u"--nofork"_s});
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY(m_daemon.canReadLine());
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY2(m_address.startsWith(u"unix:"), qPrintable(m_address));

        m_serviceThread.start();
        m_service.moveToThread(&m_serviceThread);
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(u"service"_s);
        if (m_serviceThread.isRunning()) {
            QMetaObject::invokeMethod(&m_service, [this] { m_serviceObject.reset(); }, Qt::BlockingQueuedConnection);
            m_serviceThread.quit();
            m_serviceThread.wait();
        }
        QDBusConnection::disconnectFromBus(u"alerts"_s);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    void init()
    {
        m_fallback.clear();
        // A new service connection and object for each test: the received
        // list starts empty and the name is owned as the test asks.
        QDBusConnection::disconnectFromBus(u"service"_s);
        QMetaObject::invokeMethod(&m_service, [this] { m_serviceObject.reset(); }, Qt::BlockingQueuedConnection);
    }

    void deliversOverTheBus_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("a server that takes markup: escaped")
                << true << u"Message to N0CALL (id 1): &lt;a href=&quot;x&quot;&gt;QSY&lt;/a&gt; &amp; 73"_s;
        QTest::newRow("a plain text server: as sent")
                << false << u"Message to N0CALL (id 1): <a href=\"x\">QSY</a> & 73"_s;
    }

    void deliversOverTheBus()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        FakeNotifications *service = startService(true);
        service->markup = markup;
        DesktopNotifications notifications(alertsBus(), [this](const Notification &n) { m_fallback << n; });
        QVERIFY(notifications.serviceAvailable());
        FakeClock clock;
        AlertCenter center(clock, notifications);
        center.setWatchList(WatchList({}, CallMatcher(u"N0CALL"_s, {}), true));
        const Packet packet = heard("W1AW>APRS::N0CALL   :<a href=\"x\">QSY</a> & 73{1");
        center.take(std::span(&packet, 1));
        QTRY_COMPARE(service->received().size(), 1);
        const Received got = service->received().first();
        QCOMPARE(got.app, u"Korvale"_s);
        QCOMPARE(got.summary, u"Message from W1AW"_s);
        QCOMPARE(got.body, body);
        QCOMPARE(got.expire, DesktopNotifications::ExpireMs);
        QCOMPARE(m_fallback.size(), 0);
    }

    // Ten stations in one burst: three notifications at once, the summary
    // when the minute is over, nothing more.
    void floodOverTheBus()
    {
        FakeNotifications *service = startService(true);
        DesktopNotifications notifications(alertsBus(), [this](const Notification &n) { m_fallback << n; });
        FakeClock clock;
        AlertCenter center(clock, notifications);
        center.setWatchList(WatchList({WatchEntry{WatchEntry::Kind::Filter, u"aprs:status"_s}}, CallMatcher(), false));
        std::vector<Packet> packets;
        for (int i = 0; i < 10; ++i)
            packets.push_back(heard("K1A" + QByteArray(1, char('A' + i)) + ">APRS:>busy"));
        center.take(packets);
        QTRY_COMPARE(service->received().size(), 3);
        clock.steady += 60s;
        center.showHeld();
        QTRY_COMPARE(service->received().size(), 4);
        QTest::qWait(200);
        const QList<Received> got = service->received();
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[0].summary, u"K1AA heard"_s);
        QCOMPARE(got[0].body, u"Watching aprs:status\nStatus: busy"_s);
        QCOMPARE(got[2].summary, u"K1AC heard"_s);
        QCOMPARE(got[3].summary, u"and 7 more alerts"_s);
        QCOMPARE(got[3].body, u"From K1AD, K1AE, K1AF, K1AG, K1AH and others"_s);
        QCOMPARE(m_fallback.size(), 0);
    }

    // No one owns the name and no one can be started for it: the fallback
    // shows the alert, and the bus carries nothing.
    void fallbackWithoutService()
    {
        FakeNotifications *service = startService(false);
        DesktopNotifications notifications(alertsBus(), [this](const Notification &n) { m_fallback << n; });
        QVERIFY(!notifications.serviceAvailable());
        QSignalSpy delivered(&notifications, &DesktopNotifications::delivered);
        notifications.show({u"W1AW heard"_s, u"Watching W1AW"_s});
        QCOMPARE(m_fallback, (QList<Notification>{{u"W1AW heard"_s, u"Watching W1AW"_s}}));
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered[0][0].toBool(), false);
        QCOMPARE(service->received().size(), 0);
    }

    // The name is owned but the call fails (no object answers at the path):
    // the alert is not lost, the fallback shows it.
    void fallbackWhenTheCallFails()
    {
        QDBusConnection service = QDBusConnection::connectToBus(m_address, u"service"_s);
        QVERIFY(service.isConnected());
        QVERIFY(service.registerService(ServiceName));
        DesktopNotifications notifications(alertsBus(), [this](const Notification &n) { m_fallback << n; });
        QVERIFY(notifications.serviceAvailable());
        notifications.show({u"W1AW heard"_s, u"Watching W1AW"_s});
        QTRY_COMPARE(m_fallback.size(), 1);
        QCOMPARE(m_fallback[0].summary, u"W1AW heard"_s);
    }

    // Without any bus (no session bus at all): the fallback.
    void fallbackWithoutBus()
    {
        DesktopNotifications notifications(QDBusConnection(u"none"_s), [this](const Notification &n) { m_fallback << n; });
        notifications.show({u"W1AW heard"_s, QString()});
        QCOMPARE(m_fallback.size(), 1);
    }

private:
    QDBusConnection alertsBus()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"alerts"_s);
        if (!bus.isConnected())
            qFatal("alerts bus: %s", qPrintable(bus.lastError().message()));
        return bus;
    }

    // A fresh service object on its own connection; owning the name when asked.
    FakeNotifications *startService(bool ownName)
    {
        QMetaObject::invokeMethod(&m_service, [this] { m_serviceObject = std::make_unique<FakeNotifications>(); },
                                  Qt::BlockingQueuedConnection);
        QDBusConnection service = QDBusConnection::connectToBus(m_address, u"service"_s);
        if (!service.isConnected())
            qFatal("service bus: %s", qPrintable(service.lastError().message()));
        service.registerObject(u"/org/freedesktop/Notifications"_s, m_serviceObject.get(),
                               QDBusConnection::ExportAllSlots);
        if (ownName && !service.registerService(ServiceName))
            qFatal("could not own %s", qPrintable(ServiceName));
        return m_serviceObject.get();
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QThread m_serviceThread;
    QObject m_service;           // lives in the service thread, makes the service objects there
    std::unique_ptr<FakeNotifications> m_serviceObject;
    QList<Notification> m_fallback;
};

QTEST_GUILESS_MAIN(TestAlertsDbus)
#include "tst_alerts_dbus.moc"
