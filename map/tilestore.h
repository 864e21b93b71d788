// Where the map's tiles come from: a tile server (through an HTTP cache on
// disk that keeps each tile as long as the server's Cache-Control max-age
// or Expires allows, then asks again), a local folder of z/x/y.png tiles,
// or nowhere: then the map draws only its grid of latitudes and longitudes.
//
// Following the tile servers' usage policies: every request names Korvale
// and its version in the User-Agent, only the tiles the view shows are
// asked for (none ahead of the view), at most MaxConcurrentRequests at a
// time, and a tile that failed is not asked for again for a while.
//
// A server may also misbehave. A reply is read up to a tile's size
// (MaxTileBytes) and no further, each tile has a deadline however the
// bytes trickle in, only one slow fetch at a time may hold a slot, and
// redirects are followed a few times at most and only on the template's
// host; a tile is cached under the URL asked for, wherever it came from.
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

// How long a tile may take: a reply still running after slowAfter is slow
// (a second one that turns slow meanwhile is given up, so that the other
// slot keeps serving), and one not complete by its deadline is given up.
struct TileTimeouts
{
    std::chrono::milliseconds slowAfter{std::chrono::seconds(5)};
    std::chrono::milliseconds deadline{std::chrono::seconds(20)};
};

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
    // Redirects one tile may follow, all on the template's host.
    static constexpr int MaxRedirects = 3;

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
    // Shorter times, for tests.
    void setTimeouts(TileTimeouts timeouts) { m_timeouts = timeouts; }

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
    // A tile being fetched: its reply (the latest, after redirects), the
    // redirects it followed, and a number that tells its timers from those
    // of an earlier fetch of the same tile.
    struct Fetch
    {
        QNetworkReply *reply = nullptr;
        int redirects = 0;
        quint64 number = 0;
    };

    void reset(Source source);
    void startRequests();
    void send(TileId tile, const QUrl &url);
    void finished(QNetworkReply *reply, TileId tile);
    void follow(TileId tile, Fetch &fetch, const QUrl &target);
    void turnedSlow(TileId tile, quint64 number);
    bool isFetching(TileId tile, quint64 number) const;
    // Ends the tile's fetch, aborting its reply, as failed.
    void giveUp(TileId tile, const QString &why);
    QString failureText(TileId tile, const QString &why) const;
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
    QHash<TileId, Fetch> m_inFlight;
    std::optional<TileId> m_slow; // the one slow fetch let run
    quint64 m_fetches = 0;        // fetches started, numbering them
    QHash<TileId, qint64> m_failedAt; // steady clock, ms
    TileTimeouts m_timeouts;
    int m_serverRequests = 0;
    int m_cacheHits = 0;
    bool m_reportedFailure = false;
};

} // namespace korvale::map
