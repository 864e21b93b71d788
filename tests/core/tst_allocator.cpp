// The program keeps the blocks of each read in glibc's heap, so that the
// next read reuses their pages instead of faulting fresh ones in.
#include "allocator.h"

#include <QTest>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

class TestAllocator : public QObject
{
    Q_OBJECT

private slots:
    void readSizedBlocksStayInTheHeap();
    void heapFaultedInAhead();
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

// Blocks made after faultInHeap() lie in pages already in memory: writing
// them faults none in.
void TestAllocator::heapFaultedInAhead()
{
#if !defined(__GLIBC__)
    QSKIP("only glibc's allocator has these settings");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator stands in for glibc's");
#else
    const auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    korvale::keepFreedMemoryForReuse();
    korvale::faultInHeap(8 * 1024 * 1024);

    constexpr std::size_t Size = 2 * 1024 * 1024; // 512 pages of 4 KiB
    const long before = minorFaults();
    auto *block = static_cast<volatile char *>(std::malloc(Size));
    QVERIFY(block);
    for (std::size_t at = 0; at < Size; at += 4096)
        block[at] = 1;
    const long faults = minorFaults() - before;
    std::free(const_cast<char *>(block));
    QVERIFY2(faults < 16, qPrintable(QStringLiteral("%1 pages faulted in").arg(faults)));
#endif
}

QTEST_APPLESS_MAIN(TestAllocator)

#include "tst_allocator.moc"
