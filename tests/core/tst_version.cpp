// The generated version header against CMake's project(VERSION) and the
// compiler's own idea of the target processor.
#include "version.h"

#include <QTest>

using namespace korvale;

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void versionsComeFromTheProject()
    {
        const QString project = QStringLiteral(KORVALE_PROJECT_VERSION);
        QCOMPARE(QString(version::Full), project);
        QCOMPARE(QString(version::Short), project.section(u'.', 0, 1));
    }

    void architectureIsTheCompilers()
    {
        // Qt's processor macros come from the compiler's predefined macros,
        // not from CMake, so they check the name CMake picked.
#if defined(Q_PROCESSOR_X86_64)
        QCOMPARE(QString(version::Architecture), QStringLiteral("x64"));
#elif defined(Q_PROCESSOR_X86_32)
        QCOMPARE(QString(version::Architecture), QStringLiteral("x86"));
#elif defined(Q_PROCESSOR_ARM_64)
        QCOMPARE(QString(version::Architecture), QStringLiteral("arm64"));
#else
        QVERIFY(!version::Architecture.isEmpty());
#endif
    }

    void mainWindowTitle()
    {
        QCOMPARE(QString(version::MainWindowTitle),
                 QStringLiteral("Korvale Velmora [v%1] %2").arg(version::Short, version::Architecture));
#if defined(Q_PROCESSOR_X86_64)
        if (version::Full == QLatin1StringView("0.2.0"))
            QCOMPARE(QString(version::MainWindowTitle), QStringLiteral("Korvale Velmora [v0.2] x64"));
#endif
    }
};

QTEST_GUILESS_MAIN(TestVersion)

#include "tst_version.moc"
