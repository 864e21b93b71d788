// Text from an engine, the settings or the air carrying markup, in every
// label, tooltip and legend of the main window that shows it: each shows
// the text as it was sent. As rich text, <img src=...> would load a file
// (a FIFO there blocks the window, /dev/zero fills memory) and <b> or
// <font> would restyle what the operator reads.
#include "engineindicators.h"
#include "programsupport.h"
#include "richtextsupport.h"
#include "testsupport.h"
#include "trafficcounter.h"
#include "trafficdock.h"

#include "ax25.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvale;
using namespace korvale::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// No ";": it parts the ports of an AGWPE port list.
const QString Marked = u"<b>VHF</b> <font color=red>x</font> <img src=picture.png> &amp"_s;

// What a label shows.
QString shown(const QLabel *label)
{
    return shownText(label->text(), label->textFormat());
}

// The engine's answer to 'G': its ports, the first described with markup.
QByteArray portListReply()
{
    const QByteArray text = "2;Port1 " + Marked.toUtf8() + ";Port2 plain;";
    QByteArray frame(36, '\0');
    frame[4] = 'G';
    for (int i = 0; i < 4; ++i)
        frame[28 + i] = char((text.size() >> (8 * i)) & 0xFF);
    return frame + text;
}

EngineSettings engineAt(EngineKind kind, quint16 port, const QString &name = {})
{
    EngineSettings e;
    e.kind = kind;
    e.endpoint = {u"127.0.0.1"_s, QString::number(port)};
    e.name = name;
    return e;
}

struct Program : ProgramWindows<FakeClock>
{
    Program(const QString &dir, const QList<EngineSettings> &engines)
        : ProgramWindows(dir, [&engines](Environment &env) {
              env.connectInterval = 100ms;
              env.monitorRefreshInterval = 0ms;
              env.engines = engines;
          })
    {
    }

    template<typename T>
    T *child(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }
};

// The texts a chart's legend draws, as drawn.
QStringList legendTexts(const QGraphicsItem *item)
{
    QStringList texts;
    for (const QGraphicsItem *child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (const auto *text = qgraphicsitem_cast<const QGraphicsTextItem *>(child))
            texts << text->toPlainText();
        texts << legendTexts(child);
    }
    return texts;
}

} // namespace

class TestMarkup : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.emplace().isValid()); }
    void cleanup() { m_dir.reset(); }

    // The status label's tooltip tells engine 1's ports as the engine
    // described them; engine 2's indicator and its tooltip, its name.
    void engineTexts()
    {
        LocalEngine agwpe;
        Program program(m_dir->path(), {engineAt(EngineKind::Agwpe, agwpe.port()),
                                        engineAt(EngineKind::KissTcp, 9, Marked)});
        auto *status = program.child<QLabel>("LabelModemStatus1");
        program.form->TimerModemConnectTimer();
        QTRY_VERIFY(agwpe.last());
        agwpe.send(portListReply());
        QTRY_VERIFY(!status->toolTip().isEmpty());
        QCOMPARE(shownText(status->toolTip()), u"Port 1: "_s + Marked + u"\nPort 2: plain"_s);

        const QLabel *indicator = program.form->engineIndicators().indicator(1);
        QVERIFY(indicator);
        QVERIFY2(shown(indicator).endsWith(u' ' + Marked), qPrintable(shown(indicator)));
        QVERIFY2(shownText(indicator->toolTip()).contains(u'\n' + Marked + u" (kiss-tcp, 127.0.0.1:9)"_s),
                 qPrintable(shownText(indicator->toolTip())));
    }

    // A term that does not parse is named beside the field as typed.
    void filterError()
    {
        Program program(m_dir->path(), {});
        auto *field = program.child<QLineEdit>("FilterField");
        field->setText(u"port:<b>2</b>"_s);
        QTest::keyClick(field, Qt::Key_Return);
        const QString error = shown(program.child<QLabel>("FilterError"));
        QVERIFY2(error.startsWith(u" port:<b>2</b>: "_s), qPrintable(program.child<QLabel>("FilterError")->text()));
    }

    // The traffic chart's legend names each engine's line as the engine is named.
    void trafficLegend()
    {
        FakeClock clock;
        clock.utc = DateTime::fromFields(2026, 12, 15, 6, 0, 0);
        traffic::TrafficCounter counter(clock);
        counter.setRedrawInterval(0ms);
        traffic::TrafficDock dock(counter);
        dock.resize(900, 400);
        dock.setEngineNames({Marked, u"<i>HF</i>"_s});
        std::vector<Packet> packets;
        for (int engine : {0, 1}) {
            packets.emplace_back(clock.utc, 0, ax25::encodeMonitorLine("N0CALL-7>APRS:hello"));
            packets.back().engine = engine;
        }
        counter.take(packets);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        QStringList texts = legendTexts(dock.chartView()->chart()->legend());
        texts.sort();
        QCOMPARE(texts, (QStringList{Marked + u" 1"_s, u"<i>HF</i> 1"_s}));
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestMarkup)
#include "tst_markup.moc"
