#include "desktopnotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace korvale::alerts {

namespace {

constexpr QLatin1StringView Interface{"org.freedesktop.Notifications"};

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Fallback fallback, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_fallback(std::move(fallback))
{
}

bool DesktopNotifications::serviceAvailable() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    if (m_bus.interface()->isServiceRegistered(QString(Service)).value())
        return true;
    const QDBusReply<QStringList> activatable = m_bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(QString(Service));
}

// A server that takes markup in the body reads "<b>" as bold and "&amp;"
// as "&"; one that does not shows the text as it is. Text from the air is
// escaped only for the first, so it never turns into markup (a link, an
// image) and still reads as sent on the second.
bool DesktopNotifications::serviceTakesMarkup()
{
    const QString owner = m_bus.interface()->serviceOwner(QString(Service)).value();
    if (owner != m_owner || !m_markup) {
        m_owner = owner;
        const QDBusMessage call = QDBusMessage::createMethodCall(QString(Service), QString(Path), QString(Interface),
                                                                 QStringLiteral("GetCapabilities"));
        const QDBusReply<QStringList> capabilities = m_bus.call(call, QDBus::Block, 2000);
        // Unanswered: escaped, the safe side.
        m_markup = !capabilities.isValid() || capabilities.value().contains(QStringLiteral("body-markup"));
    }
    return *m_markup;
}

void DesktopNotifications::show(const Notification &notification)
{
    if (!serviceAvailable()) {
        m_fallback(notification);
        emit delivered(false);
        return;
    }
    const QString body = serviceTakesMarkup() ? notification.body.toHtmlEscaped() : notification.body;
    QDBusMessage call = QDBusMessage::createMethodCall(QString(Service), QString(Path), QString(Interface),
                                                       QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("korvale")},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    call << QStringLiteral("Korvale") << quint32(0) << QStringLiteral("korvale") << notification.summary << body
         << QStringList() << hints << qint32(ExpireMs);
    // Not waited for: a slow service never holds up the window.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notification](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> reply = *w;
        if (reply.isError()) {
            m_markup.reset();
            m_fallback(notification);
            emit delivered(false);
            return;
        }
        emit delivered(true);
    });
}

} // namespace korvale::alerts
