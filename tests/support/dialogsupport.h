// Driving the dialogs as an operator does.
#pragma once

#include "settings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace korvale::test {

// The dialog's widget of that name; a failed test naming it when there is
// none (a renamed widget), never a crash.
template<typename T>
T *dialogChild(QWidget &dialog, const char *name)
{
    T *child = dialog.findChild<T *>(QLatin1String(name));
    if (!child)
        QTest::qFail(qPrintable(QStringLiteral("the dialog \"%1\" has no widget named %2")
                                        .arg(dialog.windowTitle(), QLatin1String(name))),
                     __FILE__, __LINE__);
    return child;
}

inline void typeEndpoint(TSettingsBox &dialog, const QString &host, const QString &port)
{
    auto *hostEdit = dialogChild<QLineEdit>(dialog, "EditModem1Host");
    auto *portEdit = dialogChild<QLineEdit>(dialog, "EditModem1Port");
    if (!hostEdit || !portEdit)
        return;
    hostEdit->setText(host);
    portEdit->setText(port);
}

// Opens the dialog, types the endpoint and presses Save. A rejected
// endpoint leaves the dialog open; it is closed here all the same, which
// restores the live endpoint's texts as Cancel does.
inline void saveEndpoint(TSettingsBox &dialog, const QString &host, const QString &port)
{
    dialog.show();
    typeEndpoint(dialog, host, port);
    if (auto *save = dialogChild<QPushButton>(dialog, "ButtonSettingsSave"))
        QTest::mouseClick(save, Qt::LeftButton);
    dialog.hide();
}

} // namespace korvale::test
