// The precompiled header of the tests: cmake/precompiled.h (or its widgets
// variant) and Qt Test. Qt Test's headers declare more or fewer helpers by
// the Qt modules a test links (QT_GUI_LIB, QT_WIDGETS_LIB, QT_NETWORK_LIB),
// so this header is built once per such set of modules.
#ifdef QT_WIDGETS_LIB
#include "precompiled_widgets.h"
#else
#include "precompiled.h"
#endif

// The whole module, as most tests include it: Qt Test and all of Qt Core.
#include <QtTest>
#include <QSignalSpy>
#include <QTemporaryDir>
