#include "tilestore.h"

#include "tileexpiry.h"
#include "tileimage.h"
#include "version.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace korvale::map {

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

QString tileName(TileId tile)
{
    return QStringLiteral("%1/%2/%3").arg(tile.z).arg(tile.x).arg(tile.y);
}

} // namespace

TileStore::TileStore(QObject *parent) : QObject(parent) {}

TileStore::~TileStore()
{
    reset(Source::None);
}

void TileStore::reset(Source source)
{
    for (const Fetch &fetch : std::as_const(m_inFlight)) {
        fetch.reply->disconnect(this);
        fetch.reply->abort();
        fetch.reply->deleteLater();
    }
    m_inFlight.clear();
    m_slow.reset();
    m_queue.clear();
    m_memory.clear();
    m_failedAt.clear();
    m_template.reset();
    m_folder.clear();
    m_attribution.clear();
    m_serverRequests = 0;
    m_cacheHits = 0;
    m_reportedFailure = false;
    m_source = source;
}

void TileStore::useNone()
{
    reset(Source::None);
}

QString TileStore::useFolder(const QString &folder)
{
    reset(Source::None);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the tile folder \"%1\" is not a folder").arg(folder);
    m_source = Source::Folder;
    m_folder = folder;
    return {};
}

QString TileStore::useServer(const QString &urlTemplate, const QString &cacheFolder)
{
    reset(Source::None);
    QString error;
    m_template = TileUrlTemplate::parse(urlTemplate, &error);
    if (!m_template)
        return error;
    m_source = Source::Server;
    if (urlTemplate == DefaultTileUrl)
        m_attribution = DefaultAttribution.toString();
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    delete m_cache;
    m_cache = new QNetworkDiskCache(this);
    m_cache->setCacheDirectory(cacheFolder);
    m_cache->setMaximumCacheSize(DiskCacheBytes);
    return {};
}

QImage TileStore::tile(TileId tile) const
{
    const QImage *image = m_memory.object(tile);
    return image ? *image : QImage();
}

bool TileStore::recentlyFailed(TileId tile) const
{
    const auto it = m_failedAt.constFind(tile);
    return it != m_failedAt.constEnd()
            && steadyMs() - *it < std::chrono::milliseconds(RetryAfter).count();
}

void TileStore::request(const QList<TileId> &missing)
{
    if (m_source == Source::Folder) {
        bool any = false;
        for (const TileId &tile : missing) {
            if (!isValid(tile) || recentlyFailed(tile) || m_memory.contains(tile))
                continue;
            QFile file(QDir(m_folder).filePath(tileName(tile) + QStringLiteral(".png")));
            // A tile the folder lacks is an ordinary gap, not a fault.
            if (!file.open(QIODevice::ReadOnly)) {
                m_failedAt.insert(tile, steadyMs());
                continue;
            }
            const TileImage decoded = decodeTile(file.read(MaxTileBytes + 1));
            if (decoded.image.isNull()) {
                fail(tile, QStringLiteral("tile %1: %2").arg(file.fileName(), decoded.error));
                continue;
            }
            m_memory.insert(tile, new QImage(decoded.image));
            any = true;
        }
        if (any)
            emit tilesArrived();
        return;
    }
    if (m_source != Source::Server)
        return;
    // Only what the view now shows stays queued: nothing ahead of the view.
    m_queue.clear();
    bool fromDisk = false;
    for (const TileId &tile : missing) {
        if (!isValid(tile) || m_inFlight.contains(tile) || m_memory.contains(tile) || recentlyFailed(tile))
            continue;
        if (loadCached(tile))
            fromDisk = true;
        else
            m_queue.append(tile);
    }
    startRequests();
    if (fromDisk)
        emit tilesArrived();
}

void TileStore::startRequests()
{
    while (m_inFlight.size() < MaxConcurrentRequests && !m_queue.isEmpty()) {
        const TileId tile = m_queue.takeFirst();
        const quint64 number = ++m_fetches;
        m_inFlight.insert(tile, Fetch{.number = number});
        send(tile, m_template->url(tile));
        // Bytes that keep trickling in would hold the slot for good: the
        // time counts from the first request, not from the last byte.
        QTimer::singleShot(m_timeouts.slowAfter, this, [this, tile, number] { turnedSlow(tile, number); });
        QTimer::singleShot(m_timeouts.deadline, this, [this, tile, number] {
            if (isFetching(tile, number)) {
                giveUp(tile, QStringLiteral("not complete after %1 s")
                                     .arg(double(m_timeouts.deadline.count()) / 1000));
            }
        });
    }
}

void TileStore::send(TileId tile, const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Korvale/%1").arg(QLatin1StringView(version::Full)));
    // The disk cache is ours to read and write, with our reading of the
    // expiry: Qt's own would keep a max-age=0 tile.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are ours to follow (follow()): Qt's own go to any host,
    // fifty times over.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QVariant::fromValue(QNetworkRequest::ManualRedirectPolicy));
    QNetworkReply *reply = m_network->get(request);
    // A body that goes on past a tile's size waits unread, rather than
    // filling memory, until the check below gives it up.
    reply->setReadBufferSize(2 * MaxTileBytes);
    ++m_serverRequests;
    m_inFlight[tile].reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, tile] { finished(reply, tile); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, tile] {
        if (reply->bytesAvailable() > MaxTileBytes)
            giveUp(tile, QStringLiteral("the reply is longer than a tile may be (%1 bytes)").arg(MaxTileBytes));
    });
}

bool TileStore::isFetching(TileId tile, quint64 number) const
{
    const auto it = m_inFlight.constFind(tile);
    return it != m_inFlight.constEnd() && it->number == number;
}

// One slow fetch may run to its deadline; a second would leave no slot
// for the tiles a working server answers at once.
void TileStore::turnedSlow(TileId tile, quint64 number)
{
    if (!isFetching(tile, number))
        return;
    if (m_slow && m_inFlight.contains(*m_slow))
        giveUp(tile, QStringLiteral("too slow, with another slow tile still loading"));
    else
        m_slow = tile;
}

// Only on the template's host, and never from https down to http: a
// redirect must not take the requests, and what is cached from them, to a
// host the user never named.
void TileStore::follow(TileId tile, Fetch &fetch, const QUrl &target)
{
    const QUrl asked = m_template->url(tile);
    if (++fetch.redirects > MaxRedirects)
        giveUp(tile, QStringLiteral("more than %1 redirects").arg(MaxRedirects));
    else if (target.host().compare(asked.host(), Qt::CaseInsensitive) != 0)
        giveUp(tile, QStringLiteral("redirected to another host, %1").arg(target.host()));
    else if (target.scheme() != u"https" && (asked.scheme() == u"https" || target.scheme() != u"http"))
        giveUp(tile, QStringLiteral("redirected to %1://").arg(target.scheme()));
    else
        send(tile, target);
}

void TileStore::giveUp(TileId tile, const QString &why)
{
    const auto it = m_inFlight.find(tile);
    if (it == m_inFlight.end())
        return;
    QNetworkReply *reply = it->reply;
    m_inFlight.erase(it);
    if (m_slow == tile)
        m_slow.reset();
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    fail(tile, failureText(tile, why));
    startRequests();
}

QString TileStore::failureText(TileId tile, const QString &why) const
{
    return QStringLiteral("tile %1 from %2: %3").arg(tileName(tile), m_template->host(), why);
}

void TileStore::finished(QNetworkReply *reply, TileId tile)
{
    reply->deleteLater();
    const auto it = m_inFlight.find(tile);
    if (it == m_inFlight.end() || it->reply != reply)
        return;
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (reply->error() == QNetworkReply::NoError && target.isValid()) {
        follow(tile, *it, reply->url().resolved(target.toUrl()));
        return;
    }
    m_inFlight.erase(it);
    if (m_slow == tile)
        m_slow.reset();
    if (reply->error() != QNetworkReply::NoError) {
        fail(tile, failureText(tile, reply->errorString()));
    } else {
        const QByteArray body = reply->read(MaxTileBytes + 1);
        const TileImage decoded = decodeTile(body);
        if (decoded.image.isNull()) {
            fail(tile, failureText(tile, decoded.error));
        } else {
            const QByteArray cacheControl = reply->rawHeader("Cache-Control");
            const QByteArray expires = reply->rawHeader("Expires");
            const QByteArray date = reply->rawHeader("Date");
            // Under the URL asked for, where the next look finds it, not
            // the one a redirect led to.
            store(m_template->url(tile), body,
                  tileExpiry({cacheControl, expires, date}, QDateTime::currentDateTimeUtc()));
            m_memory.insert(tile, new QImage(decoded.image));
            emit tilesArrived();
        }
    }
    startRequests();
}

bool TileStore::loadCached(TileId tile)
{
    if (!m_cache)
        return false;
    const QUrl url = m_template->url(tile);
    const QNetworkCacheMetaData meta = m_cache->metaData(url);
    if (!meta.isValid() || !meta.expirationDate().isValid()
        || meta.expirationDate() <= QDateTime::currentDateTimeUtc())
        return false;
    std::unique_ptr<QIODevice> data(m_cache->data(url));
    if (!data)
        return false;
    const TileImage decoded = decodeTile(data->read(MaxTileBytes + 1));
    if (decoded.image.isNull()) {
        m_cache->remove(url);
        return false;
    }
    m_memory.insert(tile, new QImage(decoded.image));
    ++m_cacheHits;
    return true;
}

void TileStore::store(const QUrl &url, const QByteArray &body, const QDateTime &expiry)
{
    if (!m_cache)
        return;
    if (expiry <= QDateTime::currentDateTimeUtc()) {
        m_cache->remove(url); // stale at once: keeping it would serve nothing
        return;
    }
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setExpirationDate(expiry);
    meta.setSaveToDisk(true);
    if (QIODevice *device = m_cache->prepare(meta)) {
        device->write(body);
        m_cache->insert(device);
    }
}

void TileStore::fail(TileId tile, const QString &text)
{
    m_failedAt.insert(tile, steadyMs());
    if (!std::exchange(m_reportedFailure, true))
        emit failed(text);
}

} // namespace korvale::map
