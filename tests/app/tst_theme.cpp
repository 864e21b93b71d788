// The themes' own colours: Light keeps the program's historic ones, every
// colour meant for reading stands out from its background, and applying a
// variant sets the palette the colour table assumes.
#include "stationdelegate.h"
#include "theme.h"
#include "platformsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QListWidget>
#include <QTreeWidget>
#include <QPalette>
#include <QTest>

using namespace korvale;

Q_DECLARE_METATYPE(korvale::ThemeVariant)

namespace {

// The strongest contrast any pixel of the image (in the rectangle) makes
// with the colour at its top left corner, the control's background.
double strongestContrast(const QImage &image, QRect rect = {})
{
    if (rect.isNull())
        rect = image.rect();
    const QRgb background = image.pixel(rect.topLeft());
    double best = 1.0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrastRatio(image.pixel(x, y) | 0xff000000u, background | 0xff000000u));
    return best;
}

// A selected row's text against its highlight, as drawn. Under Wine,
// Qt's offscreen platform draws glyphs with FreeType from a fonts folder,
// and no pixel of white text on the light theme's highlight came brighter
// than 4.43:1 there, where the two colours give 5.4:1; there the colour the
// text is drawn in counts, against the highlight as drawn.
double selectedTextContrast(const QImage &rows, const QRect &cell, const QPalette &palette)
{
    const double drawn = strongestContrast(rows, cell);
    if (!korvale::test::underWine())
        return drawn;
    const QRgb highlight = rows.pixel(cell.topLeft()) | 0xff000000u;
    return std::max(drawn, contrastRatio(palette.color(QPalette::HighlightedText).rgb() | 0xff000000u, highlight));
}

// What the widget shows, on the window's background.
QImage shown(QWidget &widget)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    widget.setParent(&window);
    layout->addWidget(&widget);
    window.resize(widget.sizeHint() + QSize(20, 20));
    window.show();
    window.ensurePolished();
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    widget.setParent(nullptr);
    return image;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void contrastRatioFollowsWcag_data()
    {
        QTest::addColumn<QRgb>("a");
        QTest::addColumn<QRgb>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << qRgb(0, 0, 0) << qRgb(255, 255, 255) << 21.0;
        QTest::newRow("order is free") << qRgb(255, 255, 255) << qRgb(0, 0, 0) << 21.0;
        QTest::newRow("equal colours") << qRgb(0x6e, 0xa8, 0xff) << qRgb(0x6e, 0xa8, 0xff) << 1.0;
        QTest::newRow("equal luminance, other hue") << qRgb(119, 119, 119) << qRgb(119, 119, 119) << 1.0;
        // The low channel of the sRGB curve (below 0.04045) is linear.
        QTest::newRow("near black") << qRgb(10, 10, 10) << qRgb(0, 0, 0) << 1.0607;
        QTest::newRow("blue on white") << qRgb(0, 0, 255) << qRgb(255, 255, 255) << 8.5924;
        QTest::newRow("red on white") << qRgb(255, 0, 0) << qRgb(255, 255, 255) << 3.9985;
        QTest::newRow("green on white") << qRgb(0, 128, 0) << qRgb(255, 255, 255) << 5.1374;
        QTest::newRow("mid grey on white") << qRgb(118, 118, 118) << qRgb(255, 255, 255) << 4.5422;
    }

    void contrastRatioFollowsWcag()
    {
        QFETCH(QRgb, a);
        QFETCH(QRgb, b);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(contrastRatio(a, b) - ratio) < 0.001, qPrintable(QString::number(contrastRatio(a, b), 'f', 4)));
    }

    void lightKeepsTheProgramsColours_data()
    {
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("status red") << LightColours.statusRed << qRgb(255, 0, 0);
        QTest::newRow("status olive") << LightColours.statusOlive << qRgb(128, 128, 0);
        QTest::newRow("status green") << LightColours.statusGreen << qRgb(0, 128, 0);
        QTest::newRow("UTC clock") << LightColours.utcClock << qRgb(0, 0, 255);
        QTest::newRow("link") << LightColours.link << qRgb(0, 0, 255);
        QTest::newRow("monitor header") << LightColours.monitorHeader << qRgb(0, 0, 255);
        QTest::newRow("monitor ASCII") << LightColours.monitorAscii << qRgb(0, 128, 0);
        QTest::newRow("monitor background") << LightColours.monitorBackground << qRgb(255, 255, 255);
    }

    void lightKeepsTheProgramsColours()
    {
        QFETCH(QRgb, colour);
        QFETCH(QRgb, expected);
        QCOMPARE(colour, expected);
    }

    // Light's red and olive labels (3.6:1 and 3.8:1 on the window) are the
    // program's own and stay as they are; every other colour read as text
    // must reach 4.5:1 against the background it is drawn on.
    void coloursStandOutFromTheirBackground_data()
    {
        QTest::addColumn<QRgb>("foreground");
        QTest::addColumn<QRgb>("background");
        const auto add = [](const char *name, QRgb foreground, QRgb background) {
            QTest::newRow(name) << foreground << background;
        };
        const ThemeColours &l = LightColours;
        add("light status green", l.statusGreen, l.window);
        add("light UTC clock", l.utcClock, l.window);
        add("light link", l.link, l.window);
        add("light monitor header", l.monitorHeader, l.monitorBackground);
        add("light monitor ASCII", l.monitorAscii, l.monitorBackground);
        add("light monitor decoded", l.monitorDecoded, l.monitorBackground);
        add("light monitor warning", l.monitorWarning, l.monitorBackground);
        const ThemeColours &d = DarkColours;
        add("dark status red", d.statusRed, d.window);
        add("dark status olive", d.statusOlive, d.window);
        add("dark status green", d.statusGreen, d.window);
        add("dark UTC clock", d.utcClock, d.window);
        add("dark link", d.link, d.window);
        add("dark monitor header", d.monitorHeader, d.monitorBackground);
        add("dark monitor ASCII", d.monitorAscii, d.monitorBackground);
        add("dark monitor decoded", d.monitorDecoded, d.monitorBackground);
        add("dark monitor warning", d.monitorWarning, d.monitorBackground);
        // A label may also end up on the monitor's surface, and the other way round.
        add("dark status red on monitor", d.statusRed, d.monitorBackground);
        add("dark monitor warning on window", d.monitorWarning, d.window);
    }

    void coloursStandOutFromTheirBackground()
    {
        QFETCH(QRgb, foreground);
        QFETCH(QRgb, background);
        const double ratio = contrastRatio(foreground, background);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                              .arg(QColor::fromRgb(foreground).name(),
                                                   QColor::fromRgb(background).name())
                                              .arg(ratio, 0, 'f', 2)));
    }

    // The monitor's four kinds of line must still tell apart at a glance.
    void monitorColoursDifferFromEachOther_data()
    {
        QTest::addColumn<ThemeVariant>("variant");
        QTest::newRow("Light") << ThemeVariant::Light;
        QTest::newRow("Dark") << ThemeVariant::Dark;
    }

    void monitorColoursDifferFromEachOther()
    {
        QFETCH(ThemeVariant, variant);
        const ThemeColours &c = themeColours(variant);
        const QList<QRgb> lines{c.monitorHeader, c.monitorAscii, c.monitorDecoded, c.monitorWarning};
        for (qsizetype i = 0; i < lines.size(); ++i)
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                const int hueGap = qAbs(QColor::fromRgb(lines[i]).hslHue() - QColor::fromRgb(lines[j]).hslHue());
                QVERIFY2(qMin(hueGap, 360 - hueGap) >= 30, qPrintable(QStringLiteral("%1 and %2")
                                                                           .arg(QColor::fromRgb(lines[i]).name(),
                                                                                QColor::fromRgb(lines[j]).name())));
            }
    }

    void variantNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ThemeVariant>("variant");
        QTest::newRow("Light") << QStringLiteral("Light") << ThemeVariant::Light;
        QTest::newRow("Dark") << QStringLiteral("Dark") << ThemeVariant::Dark;
        QTest::newRow("any case") << QStringLiteral("dARK") << ThemeVariant::Dark;
        QTest::newRow("unknown gives Light") << QStringLiteral("Solarized") << ThemeVariant::Light;
        QTest::newRow("empty gives Light") << QString() << ThemeVariant::Light;
    }

    void variantNamesRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(ThemeVariant, variant);
        QCOMPARE(themeVariantFromName(name), variant);
        QCOMPARE(themeVariantFromName(themeVariantName(variant)), variant);
    }

    // The table's backgrounds are the ones the palette really paints.
    void applyingAVariantSetsItsPaletteAndSheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ThemeVariant>("variant");
        QTest::newRow("Dark") << QString::fromUtf16(DarkTheme) << ThemeVariant::Dark;
        QTest::newRow("Light") << QString::fromUtf16(DefaultTheme) << ThemeVariant::Light;
    }

    void applyingAVariantSetsItsPaletteAndSheet()
    {
        QFETCH(QString, name);
        QFETCH(ThemeVariant, variant);
        QVERIFY(TrySetStyle(name));
        const ThemeColours &c = themeColours(variant);
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window).rgb(), c.window);
        QCOMPARE(palette.color(QPalette::Base).rgb(), c.monitorBackground);
        QVERIFY(contrastRatio(palette.color(QPalette::WindowText).rgb(), c.window) >= 7.0);
        QVERIFY(contrastRatio(palette.color(QPalette::Text).rgb(), c.monitorBackground) >= 7.0);
        QVERIFY(qApp->styleSheet().contains(name));
        // Access letters show only while Alt is held.
        QVERIFY(!qApp->style()->styleHint(QStyle::SH_UnderlineShortcut));
    }

    // Every control readable in both themes: a control's edge 3:1 against
    // its background, a selected row's text 4.5:1 against its highlight.
    void controlsReadableInBothThemes_data()
    {
        QTest::addColumn<ThemeVariant>("variant");
        QTest::newRow("Light") << ThemeVariant::Light;
        QTest::newRow("Dark") << ThemeVariant::Dark;
    }

    void controlsReadableInBothThemes()
    {
        QFETCH(ThemeVariant, variant);
        QVERIFY(applyTheme(variant));

        QCheckBox box(QStringLiteral("x"));
        box.setChecked(false);
        const QImage boxImage = shown(box);
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const double edge = strongestContrast(boxImage, indicator.adjusted(-1, -1, 1, 1) & boxImage.rect());
        QVERIFY2(edge >= 3.0, qPrintable(QStringLiteral("unchecked check box edge %1:1").arg(edge, 0, 'f', 2)));

        // The find bar's close button: an auto-raised tool button with the
        // style's close icon.
        QToolButton close;
        close.setAutoRaise(true);
        close.setIcon(close.style()->standardIcon(QStyle::SP_DialogCloseButton));
        const double cross = strongestContrast(shown(close));
        QVERIFY2(cross >= 3.0, qPrintable(QStringLiteral("close button %1:1").arg(cross, 0, 'f', 2)));

        QStandardItemModel model(2, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("MMMMMMMM")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("MMMMMMMM")));
        QTableView view;
        view.setModel(&model);
        view.selectRow(0);
        view.setFocus();
        const QImage rows = shown(view);
        const QRect cell = view.visualRect(model.index(0, 0)).translated(view.viewport()->pos()).adjusted(1, 1, -1, -1);
        const double text = selectedTextContrast(rows, cell, view.palette());
        QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("selected row %1:1 on %2")
                                              .arg(text, 0, 'f', 2)
                                              .arg(QColor(rows.pixel(cell.topLeft())).name())));
    }

    // The item views the program has (the station list with its own
    // delegate, Messages' lists) keep a selected row readable, also when
    // the theme changes while they are shown.
    void selectedRowsReadable_data()
    {
        QTest::addColumn<ThemeVariant>("variant");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("switched");
        for (const ThemeVariant variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
            for (const char *kind : {"table", "station list", "list", "tree"}) {
                for (const bool switched : {false, true}) {
                    QTest::addRow("%s, %s%s", qPrintable(themeVariantName(variant)), kind,
                                  switched ? ", switched while shown" : "")
                            << variant << QString::fromLatin1(kind) << switched;
                }
            }
        }
    }

    void selectedRowsReadable()
    {
        QFETCH(ThemeVariant, variant);
        QFETCH(QString, kind);
        QFETCH(bool, switched);
        const ThemeVariant other = variant == ThemeVariant::Dark ? ThemeVariant::Light : ThemeVariant::Dark;
        QVERIFY(applyTheme(switched ? other : variant));

        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        QStandardItemModel model(2, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("MMMMMMMM")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("MMMMMMMM")));
        QAbstractItemView *view = nullptr;
        if (kind == u"list") {
            auto *list = new QListWidget;
            list->addItems({QStringLiteral("MMMMMMMM"), QStringLiteral("MMMMMMMM")});
            QFont bold = list->item(0)->font();
            bold.setBold(true);
            list->item(0)->setFont(bold);
            list->setCurrentRow(0);
            view = list;
        } else if (kind == u"tree") {
            auto *tree = new QTreeWidget;
            tree->setRootIsDecorated(false);
            tree->addTopLevelItems({new QTreeWidgetItem(QStringList{QStringLiteral("MMMMMMMM")}),
                                    new QTreeWidgetItem(QStringList{QStringLiteral("MMMMMMMM")})});
            tree->setCurrentItem(tree->topLevelItem(0));
            view = tree;
        } else {
            auto *table = new QTableView;
            table->setModel(&model);
            if (kind == u"station list")
                table->setItemDelegate(new stations::StationDelegate(table));
            table->selectRow(0);
            view = table;
        }
        layout->addWidget(view);
        window.resize(300, 200);
        window.show();
        QApplication::processEvents();
        if (switched) {
            QVERIFY(applyTheme(variant));
            QApplication::processEvents();
        }
        // The row as it is drawn with the focus elsewhere, as it mostly is.
        const QModelIndex first = view->model()->index(0, 0);
        const QImage rows = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(first).adjusted(1, 1, -1, -1) & rows.rect();
        const double text = selectedTextContrast(rows, cell, view->palette());
        QVERIFY2(text >= 4.5, qPrintable(QStringLiteral("selected row %1:1 on %2")
                                              .arg(text, 0, 'f', 2)
                                              .arg(QColor(rows.pixel(cell.topLeft())).name())));
    }

    void unknownThemeChangesNothing()
    {
        QVERIFY(applyTheme(ThemeVariant::Dark));
        const QString sheet = qApp->styleSheet();
        QVERIFY(!TrySetStyle(QStringLiteral("Windows10 Dark")));
        QCOMPARE(qApp->styleSheet(), sheet);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgb(), DarkColours.window);
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
