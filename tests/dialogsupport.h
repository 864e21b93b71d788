// Driving the settings dialog as an operator does.
#pragma once

#include "settings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace korvale::test {

inline void typeEndpoint(TSettingsBox &dialog, const QString &host, const QString &port)
{
    dialog.findChild<QLineEdit *>(QStringLiteral("EditModem1Host"))->setText(host);
    dialog.findChild<QLineEdit *>(QStringLiteral("EditModem1Port"))->setText(port);
}

// Opens the dialog, types the endpoint and presses Save. A rejected
// endpoint leaves the dialog open; it is closed here all the same, which
// restores the live endpoint's texts as Cancel does.
inline void saveEndpoint(TSettingsBox &dialog, const QString &host, const QString &port)
{
    dialog.show();
    typeEndpoint(dialog, host, port);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("ButtonSettingsSave")), Qt::LeftButton);
    dialog.hide();
}

} // namespace korvale::test
