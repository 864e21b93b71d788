// The headers most files of the project include, parsed once per build tree
// instead of once per file. Qt Core and the standard library only: the
// precompiled result is shared by every target, and gcc takes it only where
// every macro it was built with is defined the same way, which Qt Core's
// are in every target (they all link it). The list is short on purpose: a
// file that needs none of it still loads all of it.
#include <QAbstractItemModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
