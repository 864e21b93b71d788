// The about box: how it closes, the link, its texts and where it appears.
#include "about.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

const QString webAddress = QString::fromUtf16(korvale::WebAddress);

// An about box whose link hands its URLs to a list instead of a browser.
struct Fixture
{
    QList<QUrl> opened;
    TAboutBox box{[this](const QUrl &url) { opened.append(url); }};

    QLabel *label(const char *name) const
    {
        auto *found = box.findChild<QLabel *>(QLatin1String(name));
        Q_ASSERT(found);
        return found;
    }
};

bool centredOnScreen(const QWidget &window)
{
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    const QPoint windowCentre = window.frameGeometry().center();
    return (screenCentre - windowCentre).manhattanLength() <= 2;
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void enterAccepts_data();
    void enterAccepts();
    void escapeDoesNotClose();
    void closeButtonStillCloses();
    void clickingLabels_data();
    void clickingLabels();
    void textsStayAcrossShowings();
    void linkLooksLikeALink();
    void fixedSizeWithPicture();
    void labelsShowWholeTexts();
    void centredEachShowing();
};

void TestAbout::enterAccepts_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("keypad Enter") << Qt::Key_Enter;
}

void TestAbout::enterAccepts()
{
    QFETCH(Qt::Key, key);
    Fixture f;
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));

    // The default button may click with a short animation, hence QTRY.
    QTest::keyClick(&f.box, key);
    QTRY_VERIFY(!f.box.isVisible());
    QCOMPARE(f.box.result(), int(QDialog::Accepted));
}

void TestAbout::escapeDoesNotClose()
{
    Fixture f;
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));
    auto *ok = f.box.findChild<QPushButton *>(QStringLiteral("OKButton"));
    QVERIFY(ok);

    // Esc reaches the box directly or passes up from the focused OK button.
    QTest::keyClick(&f.box, Qt::Key_Escape);
    QTest::keyClick(ok, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(f.box.isVisible());

    // Enter still works afterwards: Esc left no state behind.
    QTest::keyClick(ok, Qt::Key_Return);
    QTRY_VERIFY(!f.box.isVisible());
    QCOMPARE(f.box.result(), int(QDialog::Accepted));
}

void TestAbout::closeButtonStillCloses()
{
    Fixture f;
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));

    QVERIFY(f.box.close());
    QVERIFY(!f.box.isVisible());
    QCOMPARE(f.box.result(), int(QDialog::Rejected));
}

void TestAbout::clickingLabels_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("opened");

    QTest::newRow("web address") << QByteArray("WebSity") << Qt::LeftButton << 1;
    QTest::newRow("web address, right button") << QByteArray("WebSity") << Qt::RightButton << 0;
    QTest::newRow("product name") << QByteArray("ProductName") << Qt::LeftButton << 0;
    QTest::newRow("site caption") << QByteArray("webLabel") << Qt::LeftButton << 0;
    QTest::newRow("picture") << QByteArray("ProgramIcon") << Qt::LeftButton << 0;
}

void TestAbout::clickingLabels()
{
    QFETCH(QByteArray, name);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, opened);

    Fixture f;
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));

    QTest::mouseClick(f.label(name.constData()), button);
    QCoreApplication::processEvents();

    QCOMPARE(f.opened, QList<QUrl>(opened, QUrl(webAddress)));
    QVERIFY(f.box.isVisible());
}

void TestAbout::textsStayAcrossShowings()
{
    const QList<std::pair<const char *, QString>> expected = {
        {"ProductName", QStringLiteral("Korvale Velmora")},
        {"VersionLabel", QStringLiteral("Версия: 0.2 alpha")},
        {"dateLabel", QStringLiteral("30 января 2024 года")},
        {"webLabel", QStringLiteral("Сайт:")},
        {"WebSity", webAddress},
        {"authorLabel", QStringLiteral("Разработчик Korvale (N0CALL)")},
        {"contributorLabel", QStringLiteral("Участник проекта (N0CALL)")},
    };

    Fixture f;
    for (int showing = 1; showing <= 3; ++showing) {
        f.box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&f.box));
        QCOMPARE(f.box.windowTitle(), QStringLiteral("About"));
        for (const auto &[name, text] : expected)
            QCOMPARE(f.label(name)->text(), text);
        QTest::mouseClick(f.label("WebSity"), Qt::LeftButton);
        QTest::keyClick(&f.box, Qt::Key_Return);
        QTRY_VERIFY(!f.box.isVisible());
    }
    QCOMPARE(f.opened.size(), 3);
}

void TestAbout::linkLooksLikeALink()
{
    Fixture f;
    QLabel *link = f.label("WebSity");
    link->ensurePolished();

    QVERIFY(link->font().underline());
    QCOMPARE(link->palette().color(link->foregroundRole()), QColor(Qt::blue));
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!f.label("ProductName")->font().underline());
    QVERIFY(f.label("ProductName")->font().bold());
    QCOMPARE(f.label("ProductName")->font().pixelSize(), 11);
}

void TestAbout::fixedSizeWithPicture()
{
    Fixture f;
    QCOMPARE(f.box.size(), QSize(328, 214));
    QCOMPARE(f.box.minimumSize(), f.box.maximumSize());
    QVERIFY(!(f.box.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(f.box.windowFlags() & Qt::WindowMinimizeButtonHint));

    // The picture comes from the compiled-in resources.
    const QPixmap picture = f.label("ProgramIcon")->pixmap();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(90, 90));
}

// Where Tahoma is missing the fallback font is wider; every text must still
// show in full without running into its neighbours.
void TestAbout::labelsShowWholeTexts()
{
    Fixture f;
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));

    auto *panel = f.box.findChild<QWidget *>(QStringLiteral("Panel1"));
    QVERIFY(panel);
    const auto labels = panel->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        const QByteArray name = label->objectName().toLatin1();
        QVERIFY2(panel->rect().contains(label->geometry()), name);
        if (label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
        else
            QVERIFY2(label->width() >= label->sizeHint().width(), name);
        for (const QLabel *other : labels) {
            if (other != label)
                QVERIFY2(!label->geometry().intersects(other->geometry()),
                         name + " overlaps " + other->objectName().toLatin1());
        }
    }
}

void TestAbout::centredEachShowing()
{
    Fixture f;
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));
    QVERIFY(centredOnScreen(f.box));

    // Moved away by the operator, then closed and shown again.
    f.box.move(0, 0);
    QVERIFY(!centredOnScreen(f.box));
    f.box.accept();
    f.box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&f.box));
    QVERIFY(centredOnScreen(f.box));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
