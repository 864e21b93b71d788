// Every window as the program shows it, theme on: each control draws in
// the font of its layout, no text is cut off and no two controls overlap.
// CTest runs this at QT_SCALE_FACTOR 1, 1.5 and 2.
#include "mystationdialog.h"
#include "programsupport.h"
#include "theme.h"
#include "testsupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace korvale;
using namespace korvale::test;

namespace {

QString describe(const QWidget *w)
{
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QLatin1String(w->metaObject()->className()));
}

// The text a widget draws and the width it has for it, where it has one.
void checkTextFits(const QWidget *w, QStringList &problems)
{
    const QFontMetrics metrics(w->font());
    auto wide = [&](const QString &text, int room) {
        if (metrics.horizontalAdvance(text) > room)
            problems << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(describe(w), text)
                                .arg(metrics.horizontalAdvance(text)).arg(room);
    };
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return;
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(room.width()) > room.height())
                problems << QStringLiteral("%1: wrapped text needs %2 px of height, has %3")
                                    .arg(describe(w)).arg(label->heightForWidth(room.width())).arg(room.height());
        } else {
            // With a buddy, a single & marks the shortcut and is not drawn.
            QString shown = label->text();
            if (label->buddy())
                shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            wide(shown, room.width());
            if (metrics.height() > room.height())
                problems << QStringLiteral("%1: text is %2 px high, has %3").arg(describe(w)).arg(metrics.height()).arg(room.height());
        }
    } else if (auto *button = qobject_cast<const QPushButton *>(w)) {
        wide(button->text(), button->width() - 8);
    } else if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        // An empty field shows its example instead.
        wide(edit->text().isEmpty() ? edit->placeholderText() : edit->text(), edit->width() - 8);
    } else if (auto *box = qobject_cast<const QGroupBox *>(w)) {
        wide(box->title(), box->width() - 16);
    }
}

// A plain QFrame without content is decoration (a bevel) drawn over its
// siblings on purpose.
bool isDecoration(const QWidget *w)
{
    return w->metaObject() == &QFrame::staticMetaObject && w->findChildren<QWidget *>().isEmpty();
}

// Walks our own containers, not the insides of Qt's composite widgets.
void checkTree(const QWidget *parent, QStringList &problems)
{
    QList<const QWidget *> children;
    for (const QObject *object : parent->children()) {
        auto *w = qobject_cast<const QWidget *>(object);
        if (w && !w->isWindow() && w->isVisible() && !isDecoration(w))
            children << w;
    }
    for (qsizetype i = 0; i < children.size(); ++i) {
        const QWidget *w = children[i];
        checkTextFits(w, problems);
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            if (w->geometry().intersects(children[j]->geometry()))
                problems << QStringLiteral("%1 %2 overlaps %3 %4").arg(describe(w), QVariant(w->geometry()).toString(),
                                                                       describe(children[j]), QVariant(children[j]->geometry()).toString());
        }
        const bool container = qobject_cast<const QGroupBox *>(w) || qobject_cast<const QDialog *>(w)
                || w->metaObject() == &QFrame::staticMetaObject || w->metaObject() == &QWidget::staticMetaObject;
        if (container) {
            if (!parent->rect().contains(w->geometry()))
                problems << QStringLiteral("%1 reaches out of %2").arg(describe(w), describe(parent));
            checkTree(w, problems);
        }
    }
}

struct Expected
{
    const char *name;
    const char *family;
    int pixelSize;
    bool bold;
};

void checkFonts(const QWidget *window, std::initializer_list<Expected> expected)
{
    for (const Expected &e : expected) {
        const auto *w = window->findChild<const QWidget *>(QLatin1String(e.name));
        QVERIFY2(w, e.name);
        const QFont font = w->font();
        QVERIFY2(font.family() == QLatin1String(e.family), qPrintable(QStringLiteral("%1: %2").arg(e.name, font.family())));
        QVERIFY2(font.pixelSize() == e.pixelSize, qPrintable(QStringLiteral("%1: %2 px").arg(e.name).arg(font.pixelSize())));
        QVERIFY2(font.bold() == e.bold, e.name);
        // What is really drawn: the look-alike at the same height.
        QVERIFY2(QFontInfo(font).pixelSize() == e.pixelSize, e.name);
    }
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        substituteMissingFonts();
        QVERIFY(TrySetStyle(QStringLiteral("Windows11 Light")));
        QVERIFY(m_dir.isValid());
        m_program.emplace(m_dir.path(), [](Environment &env) { env.openUrl = [](const QUrl &) {}; });
        m_myStation = std::make_unique<MyStationDialog>(*m_program->store, m_program->reporter);
        for (QWidget *w : {static_cast<QWidget *>(m_program->form.get()),
                           static_cast<QWidget *>(m_program->about.get()),
                           static_cast<QWidget *>(m_program->settings.get()),
                           static_cast<QWidget *>(m_myStation.get())}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        // Texts as wide as they get while the program runs.
        auto *status = m_program->form->findChild<QLabel *>(QStringLiteral("LabelModemStatus1"));
        status->setText(QStringLiteral("connection..."));
        status->adjustSize();
        m_program->form->TimerDateTimeTimer();
    }

    void mainWindowFonts()
    {
        checkFonts(m_program->form.get(), {{"GroupBoxModem", "Segoe UI", 13, false},
                                  {"LabelSModem1", "Segoe UI", 13, false},
                                  {"LabelModemStatus1", "Segoe UI", 13, true},
                                  {"GroupBoxDateTime", "Segoe UI", 13, false},
                                  {"LabelDateTimeUTC", "Segoe UI", 15, true},
                                  {"GroupBoxInfo", "Segoe UI", 13, false},
                                  {"Label1", "Segoe UI", 13, false},
                                  {"PacketData", "Segoe UI", 13, false},
                                  {"Label2", "Segoe UI", 13, false},
                                  {"TimeLastPacket", "Segoe UI", 13, false},
                                  {"Label4", "Segoe UI", 13, false},
                                  {"SumBytes", "Segoe UI", 13, false},
                                  {"RichEdit1", "Courier New", 13, false}});
    }

    void aboutBoxFonts()
    {
        checkFonts(m_program->about.get(), {{"ProductName", "Tahoma", 11, true},
                                   {"VersionLabel", "Tahoma", 11, false},
                                   {"dateLabel", "Tahoma", 11, false},
                                   {"webLabel", "Tahoma", 11, false},
                                   {"WebSity", "Tahoma", 11, false},
                                   {"authorLabel", "Tahoma", 11, false},
                                   {"contributorLabel", "Tahoma", 11, false},
                                   {"OKButton", "Tahoma", 11, false}});
        QVERIFY(m_program->about->findChild<QLabel *>(QStringLiteral("WebSity"))->font().underline());
    }

    void settingsDialogFonts()
    {
        checkFonts(m_program->settings.get(), {{"GroupBoxModem1Settings", "Segoe UI", 12, false},
                                      {"Label1", "Segoe UI", 12, false},
                                      {"EditModem1Host", "Segoe UI", 12, false},
                                      {"Label2", "Segoe UI", 12, false},
                                      {"EditModem1Port", "Segoe UI", 12, false},
                                      {"ButtonSettingsSave", "Segoe UI", 12, false},
                                      {"ButtonSettingsCancel", "Segoe UI", 12, false}});
    }

    void everyTextFitsAndNothingOverlaps_data()
    {
        QTest::addColumn<QWidget *>("window");
        QTest::newRow("main window") << static_cast<QWidget *>(m_program->form->centralWidget());
        QTest::newRow("status bar") << static_cast<QWidget *>(m_program->form->statusBar());
        QTest::newRow("about box") << static_cast<QWidget *>(m_program->about.get());
        QTest::newRow("settings dialog") << static_cast<QWidget *>(m_program->settings.get());
        QTest::newRow("My station dialog") << static_cast<QWidget *>(m_myStation.get());
    }

    void everyTextFitsAndNothingOverlaps()
    {
        QFETCH(QWidget *, window);
        QStringList problems;
        checkTree(window, problems);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // The station count is one line however narrow the dock: beside the
    // list's buttons "33 stations" wrapped at twice the scale.
    void stationCountTakesOneLine()
    {
        auto *note = m_program->form->findChild<QLabel *>(QStringLiteral("stationsNote"));
        QVERIFY(note);
        QVERIFY(note->isVisible());
        note->setText(QStringLiteral("100,000 stations"));
        QCOMPARE(note->heightForWidth(note->contentsRect().width()), note->heightForWidth(QWIDGETSIZE_MAX));
    }

    // The layout keeps its designed geometry where the texts fit.
    void designedGeometryKept()
    {
        QCOMPARE(m_program->settings->size(), QSize(293, 101));
        QCOMPARE(m_program->about->size(), QSize(328, 214));
        const TForm1 &form = *m_program->form;
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("GroupBoxInfo"))->geometry(), QRect(228, 0, 445, 105));
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("GroupBoxModem"))->geometry(), QRect(8, 0, 214, 51));
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("RichEdit1"))->geometry(), QRect(8, 111, 665, 282));
        // A caption wider in the look-alike font moves the whole column of
        // values beside it, which stays aligned.
        const int column = form.findChild<QWidget *>(QStringLiteral("PacketData"))->x();
        QVERIFY(column >= 158);
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("TimeLastPacket"))->x(), column);
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("SumBytes"))->x(), column);
        QCOMPARE(form.findChild<QWidget *>(QStringLiteral("Image1"))->x(), 360);
    }

    void cleanupTestCase()
    {
        m_myStation.reset();
        m_program->form.reset();
        m_program->about.reset();
        m_program->settings.reset();
        qApp->setStyleSheet(QString());
    }

private:
    QTemporaryDir m_dir;
    std::optional<ProgramWindows<FakeClock>> m_program;
    std::unique_ptr<MyStationDialog> m_myStation;
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
