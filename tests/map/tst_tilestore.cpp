// The tile store against servers that misbehave: a body that never ends,
// a reply that trickles, redirects to another host or in a loop. Each
// costs a bounded time, memory and number of requests, and a slow server
// never holds every download slot.
#include "tilestore.h"
#include "tileurl.h"

#include "platformsupport.h"
#include "tileserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale::map;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString firstText(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.first().first().toString();
}

} // namespace

class TestTileStore : public QObject
{
    Q_OBJECT

private slots:
    // Reading stops at the tile size limit: the reply is given up, the
    // connection closed long before the server's 64 MiB are sent.
    void endlessBodyIsCut()
    {
        TileServer server;
        QTemporaryDir cache;
        TileStore store;
        QCOMPARE(store.useServer(server.urlTemplate(u"/endless"_s), cache.path()), QString());
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{3, 2, 1}});
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY2(firstText(failed).contains(u"tile 3/2/1 from 127.0.0.1: the reply is longer than a tile"_s),
                 qPrintable(firstText(failed)));
        // Wine does not always tell a server that is still writing that its
        // peer has gone (seen in one full suite run in four); there the bytes
        // sent, far under the cap, show that the reading stopped.
        if (!korvale::test::underWine())
            QTRY_COMPARE_WITH_TIMEOUT(server.connectionsClosed, 1, 10000);
        QVERIFY(server.endlessBytesSent < TileServer::EndlessCap);
        QVERIFY(store.tile({3, 2, 1}).isNull());
    }

    // A reply that keeps trickling in is given up at the tile's deadline.
    void trickleMeetsTheDeadline()
    {
        TileServer server;
        QTemporaryDir cache;
        TileStore store;
        store.setTimeouts({200ms, 600ms});
        QCOMPARE(store.useServer(server.urlTemplate(u"/slow"_s), cache.path()), QString());
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{4, 0, 1}});
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY2(firstText(failed).contains(u"tile 4/0/1 from 127.0.0.1: not complete after 0.6 s"_s),
                 qPrintable(firstText(failed)));
        QTRY_COMPARE(server.connectionsClosed, 1);
    }

    // Two slow tiles would hold both slots: the second to turn slow is
    // given up, so the fast tile behind them loads while the first still
    // trickles (its deadline is a minute away).
    void slowTilesLeaveASlot()
    {
        TileServer server;
        QTemporaryDir cache;
        TileStore store;
        store.setTimeouts({200ms, 60s});
        QCOMPARE(store.useServer(server.urlTemplate(u"/slowfirst"_s), cache.path()), QString());
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{4, 0, 1}, {4, 1, 1}, {4, 2, 1}});
        QTRY_VERIFY(!store.tile({4, 2, 1}).isNull());
        QCOMPARE(failed.size(), 1);
        QVERIFY2(firstText(failed).contains(u"slow"_s), qPrintable(firstText(failed)));
        QCOMPARE(server.paths.size(), 3);
        QTRY_COMPARE(server.connectionsClosed, 2); // the one given up, and the fast one closed by the server
        // The slow tile given up is not asked for again at once.
        store.request({{4, 0, 1}, {4, 1, 1}});
        QTest::qWait(50);
        QCOMPARE(server.paths.size(), 3);
    }

    void redirectStaysOnTheHost()
    {
        TileServer server;
        TileServer other(QHostAddress(u"127.0.0.2"_s));
        server.redirectTarget = other.base();
        QTemporaryDir cache;
        TileStore store;
        QCOMPARE(store.useServer(server.urlTemplate(u"/away"_s), cache.path()), QString());
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{3, 2, 0}});
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY2(firstText(failed).contains(u"tile 3/2/0 from 127.0.0.1: redirected to another host, 127.0.0.2"_s),
                 qPrintable(firstText(failed)));
        QTest::qWait(50);
        QCOMPARE(other.paths, QStringList());
        QVERIFY(store.tile({3, 2, 0}).isNull());
    }

    // Fifty-one requests before: now the first and MaxRedirects more.
    void redirectLoopEndsSoon()
    {
        TileServer server;
        QTemporaryDir cache;
        TileStore store;
        QCOMPARE(store.useServer(server.urlTemplate(u"/loop"_s), cache.path()), QString());
        QSignalSpy failed(&store, &TileStore::failed);
        store.request({{3, 2, 0}});
        QTRY_COMPARE(failed.size(), 1);
        QTest::qWait(50);
        QCOMPARE(server.paths, QStringList(1 + TileStore::MaxRedirects, u"/loop/3/2/0.png"_s));
        QVERIFY2(firstText(failed).contains(u"more than 3 redirects"_s), qPrintable(firstText(failed)));
    }

    // A tile moved on the same server is kept under the URL the store
    // asks for, so the next run finds it in the cache.
    void redirectedTileIsCachedUnderItsUrl()
    {
        TileServer server;
        QTemporaryDir cache;
        {
            TileStore store;
            QCOMPARE(store.useServer(server.urlTemplate(u"/redirect"_s), cache.path()), QString());
            QSignalSpy arrived(&store, &TileStore::tilesArrived);
            store.request({{3, 2, 0}});
            QTRY_COMPARE(arrived.size(), 1);
        }
        QCOMPARE(server.paths, (QStringList{u"/redirect/3/2/0.png"_s, u"/3/2/0.png"_s}));
        TileStore again;
        QCOMPARE(again.useServer(server.urlTemplate(u"/redirect"_s), cache.path()), QString());
        QSignalSpy arrived(&again, &TileStore::tilesArrived);
        again.request({{3, 2, 0}});
        QCOMPARE(arrived.size(), 1);
        QCOMPARE(again.cacheHits(), 1);
        QCOMPARE(server.paths.size(), 2);
    }
};

QTEST_MAIN(TestTileStore)
#include "tst_tilestore.moc"
