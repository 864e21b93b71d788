// The program keeps the blocks of each read in glibc's heap, so that the
// next read reuses their pages instead of faulting fresh ones in.
#include "allocator.h"

#include <QTest>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

class TestAllocator : public QObject
{
    Q_OBJECT

private slots:
    void readSizedBlocksStayInTheHeap();
};

void TestAllocator::readSizedBlocksStayInTheHeap()
{
#if !defined(__GLIBC__)
    QSKIP("only glibc's allocator has these settings");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator stands in for glibc's");
#else
    korvale::keepFreedMemoryForReuse();
    // By default glibc maps a block of 1 MiB, as large reads make, on its
    // own and unmaps it when it is freed.
    constexpr std::size_t ReadSized = 1024 * 1024;
    const struct mallinfo2 before = mallinfo2();
    void *block = std::malloc(ReadSized);
    QVERIFY(block);
    static_cast<char *>(block)[ReadSized - 1] = 1;
    const struct mallinfo2 during = mallinfo2();
    std::free(block);
    const struct mallinfo2 after = mallinfo2();

    QCOMPARE(during.hblks, before.hblks); // not a mapping of its own
    QCOMPARE(after.arena, during.arena); // nor given back when freed
#endif
}

QTEST_APPLESS_MAIN(TestAllocator)

#include "tst_allocator.moc"
