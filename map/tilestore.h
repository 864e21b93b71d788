// Where the map's tiles come from: a tile server (through an HTTP cache on
// disk that keeps each tile as long as the server's Cache-Control max-age
// or Expires allows, then asks again), a local folder of z/x/y.png tiles,
// or nowhere: then the map draws only its grid of latitudes and longitudes.
//
// Following the tile servers' usage policies: every request names Korvale
// and its version in the User-Agent, only the tiles the view shows are
// asked for (none ahead of the view), at most MaxConcurrentRequests at a
// time, and a tile that failed is not asked for again for a while.
#pragma once

#include "mercator.h"
#include "tileurl.h"

#include <QCache>
#include <QDateTime>
#include <QUrl>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace korvale::map {

class TileStore : public QObject
{
    Q_OBJECT

public:
    enum class Source { None, Folder, Server };

    static constexpr int MaxConcurrentRequests = 2;
    // Decoded tiles kept in memory: 256 tiles of 256 pixels are 64 MB.
    static constexpr int MemoryTiles = 256;
    static constexpr qint64 DiskCacheBytes = 200LL * 1024 * 1024;
    static constexpr std::chrono::seconds RetryAfter{60};
    static constexpr std::chrono::seconds RequestTimeout{20};

    explicit TileStore(QObject *parent = nullptr);
    ~TileStore() override;

    // Tiles from a folder of z/x/y.png files. Returns an error text naming
    // the folder when it is not there; the store then has no source.
    QString useFolder(const QString &folder);
    // Tiles from a server, cached in cacheFolder. Returns the template's
    // fault (the store then has no source), empty on success.
    QString useServer(const QString &urlTemplate, const QString &cacheFolder);
    // No tiles: the grid alone.
    void useNone();

    Source source() const { return m_source; }
    // The text the map must show for the tiles: the default server's
    // "© OpenStreetMap contributors", or the one set; empty without tiles.
    QString attribution() const { return m_attribution; }
    // The server's host name; empty without a server.
    QString host() const { return m_template ? m_template->host() : QString(); }
    void setAttribution(const QString &text) { m_attribution = text; }

    // The tile's image when it is at hand, a null image otherwise.
    QImage tile(TileId tile) const;
    // The tiles the view shows and does not have, nearest the view's centre
    // first. Reads them from the folder, or queues them for the server
    // (dropping queued tiles the view no longer shows).
    void request(const QList<TileId> &missing);

    // Requests sent to the server since the source was set (not counting
    // those the disk cache answered), for tests.
    int serverRequests() const { return m_serverRequests; }
    int cacheHits() const { return m_cacheHits; }

signals:
    // New tiles are at hand: the view should draw again.
    void tilesArrived();
    // The first failure since the source was set, e.g. "tile 5/17/10 from
    // tile.example.org: Host not found"; later ones are counted, not sent.
    void failed(const QString &text);

private:
    void reset(Source source);
    void startRequests();
    void finished(QNetworkReply *reply, TileId tile);
    void fail(TileId tile, const QString &text);
    // Takes a fresh tile from the disk cache; false when it has none.
    bool loadCached(TileId tile);
    void store(const QUrl &url, const QByteArray &body, const QDateTime &expiry);
    bool recentlyFailed(TileId tile) const;

    Source m_source = Source::None;
    QString m_folder;
    std::optional<TileUrlTemplate> m_template;
    QString m_attribution;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkDiskCache *m_cache = nullptr;
    QCache<TileId, QImage> m_memory{MemoryTiles};
    QList<TileId> m_queue;
    QHash<TileId, QNetworkReply *> m_inFlight;
    QHash<TileId, qint64> m_failedAt; // steady clock, ms
    int m_serverRequests = 0;
    int m_cacheHits = 0;
    bool m_reportedFailure = false;
};

} // namespace korvale::map
