#include "theme.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace korvale {

namespace {

// Fusion, with access letters underlined only while Alt is held, as on
// Windows and in KDE: always-underlined menus are noise to the eye.
class DesktopStyle : public QProxyStyle
{
public:
    DesktopStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_UnderlineShortcut)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Fusion's close icon is a dark cross that vanishes on the dark window
    // (1.3:1). This one is drawn in #767676, 4:1 on both themes' windows,
    // so a button made under one theme stays readable after a switch.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (icon != SP_DialogCloseButton)
            return QProxyStyle::standardIcon(icon, option, widget);
        QIcon cross;
        for (const int size : {16, 24, 32, 48}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x76, 0x76, 0x76), std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap));
            const double inset = size * 0.28;
            painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
            painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
            painter.end();
            cross.addPixmap(pixmap);
        }
        return cross;
    }
};

// A light look in the spirit of current Windows: Fusion, a light palette
// and a few rules for rounded controls.
QPalette lightPalette()
{
    QPalette p;
    const QColor window = QColor::fromRgb(LightColours.window);
    const QColor text(0x1b, 0x1b, 0x1b);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor::fromRgb(LightColours.monitorBackground));
    p.setColor(QPalette::AlternateBase, QColor(0xf9, 0xf9, 0xf9));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfb));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x00, 0x67, 0xc0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Link, QColor(0x00, 0x5f, 0xb8));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xa0, 0xa0, 0xa0));
    return p;
}

// The dark counterpart: the same roles, light text on near-black surfaces,
// and a lighter accent so selections stay legible.
QPalette darkPalette()
{
    QPalette p;
    const QColor window = QColor::fromRgb(DarkColours.window);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabled(0x78, 0x78, 0x78);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor::fromRgb(DarkColours.monitorBackground));
    p.setColor(QPalette::AlternateBase, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x3c, 0x3c, 0x3c));
    p.setColor(QPalette::Midlight, QColor(0x34, 0x34, 0x34));
    p.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x4c, 0xc2, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Link, QColor::fromRgb(DarkColours.link));
    p.setColor(QPalette::LinkVisited, QColor(0xc9, 0xa0, 0xff));
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

// sRGB channel to linear light, as WCAG 2 specifies it.
double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(QRgb colour)
{
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

} // namespace

QString themeVariantName(ThemeVariant variant)
{
    return variant == ThemeVariant::Dark ? QStringLiteral("Dark") : QStringLiteral("Light");
}

ThemeVariant themeVariantFromName(QStringView name)
{
    return name.compare(u"Dark", Qt::CaseInsensitive) == 0 ? ThemeVariant::Dark : ThemeVariant::Light;
}

double contrastRatio(QRgb a, QRgb b)
{
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

bool applyTheme(ThemeVariant variant)
{
    const bool dark = variant == ThemeVariant::Dark;
    QFile sheet(dark ? QStringLiteral(":/theme/windows11dark.qss") : QStringLiteral(":/theme/windows11light.qss"));
    if (!sheet.open(QIODevice::ReadOnly))
        return false;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    QApplication::setStyle(new DesktopStyle);
    QApplication::setPalette(dark ? darkPalette() : lightPalette());
    app->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

bool TrySetStyle(const QString &name)
{
    if (name == QStringView(DefaultTheme))
        return applyTheme(ThemeVariant::Light);
    if (name == QStringView(DarkTheme))
        return applyTheme(ThemeVariant::Dark);
    return false;
}

void substituteMissingFonts()
{
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Selawik"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    // The names Windows gives its menus', lists' and dialogs' font, which
    // it maps to Tahoma; where Windows' own fonts are missing (Wine), the
    // family Qt would take otherwise is merely the first it knows.
    for (const QString &dialogFont : {QStringLiteral("MS Shell Dlg"), QStringLiteral("MS Shell Dlg 2")}) {
        QFont::insertSubstitutions(dialogFont, {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                                QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    }
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                                QStringLiteral("DejaVu Sans Mono")});
}

QString styleNotFoundMessage(const QString &name)
{
    return QStringLiteral("Style '%1' not found").arg(name);
}

} // namespace korvale
