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
    for (QNetworkReply *reply : std::as_const(m_inFlight)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_inFlight.clear();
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
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setTransferTimeout(int(std::chrono::milliseconds(RequestTimeout).count()));
    }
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
        QNetworkRequest request(m_template->url(tile));
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Korvale/%1").arg(QLatin1StringView(version::Full)));
        // The disk cache is ours to read and write, with our reading of
        // the expiry: Qt's own would keep a max-age=0 tile.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        QNetworkReply *reply = m_network->get(request);
        m_inFlight.insert(tile, reply);
        connect(reply, &QNetworkReply::finished, this, [this, reply, tile] { finished(reply, tile); });
    }
}

void TileStore::finished(QNetworkReply *reply, TileId tile)
{
    reply->deleteLater();
    m_inFlight.remove(tile);
    ++m_serverRequests;
    if (reply->error() != QNetworkReply::NoError) {
        fail(tile, QStringLiteral("tile %1 from %2: %3").arg(tileName(tile), m_template->host(), reply->errorString()));
    } else {
        const QByteArray body = reply->read(MaxTileBytes + 1);
        const TileImage decoded = decodeTile(body);
        if (decoded.image.isNull()) {
            fail(tile, QStringLiteral("tile %1 from %2: %3").arg(tileName(tile), m_template->host(), decoded.error));
        } else {
            const QByteArray cacheControl = reply->rawHeader("Cache-Control");
            const QByteArray expires = reply->rawHeader("Expires");
            const QByteArray date = reply->rawHeader("Date");
            store(reply->url(), body, tileExpiry({cacheControl, expires, date}, QDateTime::currentDateTimeUtc()));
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
