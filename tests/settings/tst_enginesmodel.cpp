// The Engines window's list without its window: adding, editing, removing,
// enabling engines, the checks Save makes (naming the engine and the
// field), the live states, and which engines a Save changes.
#include "enginesmodel.h"
#include "enginesupport.h"
#include "richtextsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

using Engines = QList<EngineSettings>;
// One step an operator takes in the window, and whether the model took it.
using Edit = std::function<bool(EnginesModel &)>;

EngineSettings disabled(EngineSettings e)
{
    e.enabled = false;
    return e;
}

const EngineSettings First = tcp(EngineKind::Agwpe, u"127.0.0.1"_s, u"8000"_s);
const EngineSettings Vhf = tcp(EngineKind::KissTcp, u"10.0.0.2"_s, u"8001"_s, u"VHF"_s);
const EngineSettings Tnc = serial(u"/dev/ttyUSB0"_s, u"57600"_s, u"KISS ON\\r"_s);

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(EngineField)

class TestEnginesModel : public QObject
{
    Q_OBJECT

private slots:
    void edits_data()
    {
        QTest::addColumn<Engines>("given");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<Engines>("expected");

        QTest::newRow("add") << Engines{First} << Edit([](EnginesModel &m) { return m.addEngine(Vhf) == 1; })
                             << true << Engines{First, Vhf};
        QTest::newRow("add two, in order")
                << Engines{First}
                << Edit([](EnginesModel &m) { return m.addEngine(Vhf) == 1 && m.addEngine(Tnc) == 2; }) << true
                << Engines{First, Vhf, Tnc};
        QTest::newRow("edit engine 2") << Engines{First, Vhf} << Edit([](EnginesModel &m) {
            m.setEngine(1, Tnc);
            return true;
        }) << true << Engines{First, Tnc};
        QTest::newRow("edit out of range changes nothing") << Engines{First} << Edit([](EnginesModel &m) {
            m.setEngine(1, Tnc);
            return true;
        }) << true << Engines{First};
        QTest::newRow("remove engine 2 of 3") << Engines{First, Vhf, Tnc}
                                              << Edit([](EnginesModel &m) { return m.removeEngine(1); }) << true
                                              << Engines{First, Tnc};
        QTest::newRow("engine 1 stays") << Engines{First, Vhf}
                                        << Edit([](EnginesModel &m) { return m.removeEngine(0); }) << false
                                        << Engines{First, Vhf};
        QTest::newRow("remove out of range") << Engines{First, Vhf}
                                             << Edit([](EnginesModel &m) { return m.removeEngine(2); }) << false
                                             << Engines{First, Vhf};
        QTest::newRow("disable engine 1") << Engines{First, Vhf}
                                          << Edit([](EnginesModel &m) { return m.setEngineEnabled(0, false); })
                                          << true << Engines{disabled(First), Vhf};
        QTest::newRow("enable by the check box")
                << Engines{First, disabled(Vhf)} << Edit([](EnginesModel &m) {
                       return m.setData(m.index(1, EnginesModel::EnabledColumn), Qt::Checked, Qt::CheckStateRole);
                   })
                << true << Engines{First, Vhf};
        QTest::newRow("the check box of another column")
                << Engines{First, disabled(Vhf)} << Edit([](EnginesModel &m) {
                       return m.setData(m.index(1, EnginesModel::NameColumn), Qt::Checked, Qt::CheckStateRole);
                   })
                << false << Engines{First, disabled(Vhf)};
        QTest::newRow("an empty list gets engine 1") << Engines{} << Edit([](EnginesModel &) { return true; })
                                                     << true << Engines{EngineSettings()};
    }

    void edits()
    {
        QFETCH(Engines, given);
        QFETCH(Edit, edit);
        QFETCH(bool, taken);
        QFETCH(Engines, expected);

        EnginesModel model(given);
        QCOMPARE(edit(model), taken);
        QCOMPARE(model.engines(), expected);
        QCOMPARE(model.rowCount(), expected.size());
    }

    // What the table shows of each engine.
    void columns()
    {
        EnginesModel model({First, Vhf, disabled(Tnc)});
        const auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
        QCOMPARE(text(0, EnginesModel::KindColumn), u"AGWPE"_s);
        QCOMPARE(text(1, EnginesModel::KindColumn), u"KISS TCP"_s);
        QCOMPARE(text(2, EnginesModel::KindColumn), u"KISS serial"_s);
        QCOMPARE(text(0, EnginesModel::NameColumn), u"127.0.0.1:8000"_s);
        QCOMPARE(text(1, EnginesModel::NameColumn), u"VHF"_s);
        QCOMPARE(text(2, EnginesModel::NameColumn), u"ttyUSB0"_s);
        QCOMPARE(text(1, EnginesModel::AddressColumn), u"10.0.0.2:8001"_s);
        QCOMPARE(text(2, EnginesModel::AddressColumn), u"/dev/ttyUSB0@57600"_s);
        const auto checked = [&](int row) {
            return model.index(row, EnginesModel::EnabledColumn).data(Qt::CheckStateRole).value<Qt::CheckState>();
        };
        QCOMPARE(checked(0), Qt::Checked);
        QCOMPARE(checked(2), Qt::Unchecked);
        QVERIFY(model.flags(model.index(0, EnginesModel::EnabledColumn)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(0, EnginesModel::NameColumn)) & Qt::ItemIsUserCheckable));
    }

    // Names, addresses and states come from settings.ini and the links: a
    // tooltip shows them as written, never as markup.
    void toolTipsAreText()
    {
        const EngineSettings marked = tcp(EngineKind::KissTcp, u"<i>host</i>"_s, u"8001"_s, u"<b>VHF</b> <img src=x.png>"_s);
        EnginesModel model({First, marked});
        model.setStates({QString(), u"<font color=red>refused</font>"_s});
        const auto toolTip = [&](int column) {
            return shownText(model.index(1, column).data(Qt::ToolTipRole).toString());
        };
        QCOMPARE(toolTip(EnginesModel::NameColumn), marked.name);
        QCOMPARE(toolTip(EnginesModel::AddressColumn), u"<i>host</i>:8001"_s);
        QCOMPARE(toolTip(EnginesModel::StateColumn), u"<font color=red>refused</font>"_s);
        QCOMPARE(toolTip(EnginesModel::KindColumn), u"KISS TCP"_s);
        QCOMPARE(toolTip(EnginesModel::EnabledColumn), u"Enabled"_s);
        QCOMPARE(model.index(1, EnginesModel::NameColumn).data().toString(), marked.name);
    }

    void problems_data()
    {
        QTest::addColumn<Engines>("engines");
        QTest::addColumn<int>("row"); // -1: none
        QTest::addColumn<EngineField>("field");
        QTest::addColumn<QString>("message"); // a prefix for the init text's own words

        QTest::newRow("all usable") << Engines{First, Vhf, Tnc} << -1 << EngineField::Host << QString();
        QTest::newRow("engine 1 without host")
                << Engines{tcp(EngineKind::Agwpe, {}, u"8000"_s), Vhf} << 0 << EngineField::Host
                << u"Engine 1 (:8000), host: No address specified"_s;
        QTest::newRow("port 0") << Engines{First, tcp(EngineKind::KissTcp, u"h"_s, u"0"_s, u"VHF"_s)} << 1
                                << EngineField::Port << u"Engine 2 (VHF), port: Port 0 is out of range 1..65535"_s;
        QTest::newRow("port 65536") << Engines{First, tcp(EngineKind::KissTcp, u"h"_s, u"65536"_s)} << 1
                                    << EngineField::Port
                                    << u"Engine 2 (h:65536), port: Port 65536 is out of range 1..65535"_s;
        QTest::newRow("port not a number")
                << Engines{First, tcp(EngineKind::Agwpe, u"h"_s, u"80x"_s)} << 1 << EngineField::Port
                << u"Engine 2 (h:80x), port: '80x' is not a valid integer value"_s;
        QTest::newRow("NUL in the name and port")
                << Engines{First, tcp(EngineKind::KissTcp, u"h"_s, QString::fromUtf16(u"1\0", 2), QString::fromUtf16(u"V\0HF", 4))}
                << 1 << EngineField::Port << u"Engine 2 (V<0x00>HF), port: '1<0x00>' is not a valid integer value"_s;
        QTest::newRow("serial without device") << Engines{First, serial({}, u"9600"_s)} << 1 << EngineField::Device
                                               << u"Engine 2, device: No device specified"_s;
        QTest::newRow("speed not a number")
                << Engines{First, serial(u"/dev/ttyS0"_s, u"fast"_s)} << 1 << EngineField::Speed
                << u"Engine 2 (ttyS0), speed: 'fast' is not a valid integer value"_s;
        QTest::newRow("speed 0") << Engines{First, serial(u"/dev/ttyS0"_s, u"0"_s)} << 1 << EngineField::Speed
                                 << u"Engine 2 (ttyS0), speed: Speed 0 is out of range"_s;
        QTest::newRow("bad init escape") << Engines{First, serial(u"/dev/ttyS0"_s, u"9600"_s, u"KISS ON\\q"_s)} << 1
                                         << EngineField::Init << u"Engine 2 (ttyS0), init text: "_s;
        QTest::newRow("init of KISS TCP checked too")
                << Engines{First, [] {
                       EngineSettings e = Vhf;
                       e.init = u"\\x4"_s;
                       return e;
                   }()} << 1
                << EngineField::Init << u"Engine 2 (VHF), init text: "_s;
        QTest::newRow("AGWPE sends no init text") << Engines{[] {
            EngineSettings e = First;
            e.init = u"\\q"_s;
            return e;
        }()} << -1 << EngineField::Host << QString();
        QTest::newRow("a disabled engine is checked too")
                << Engines{First, disabled(serial({}, u"9600"_s))} << 1 << EngineField::Device
                << u"Engine 2, device: No device specified"_s;
        QTest::newRow("the first of two") << Engines{First, serial(u"/dev/ttyS0"_s, u"x"_s),
                                                     tcp(EngineKind::KissTcp, {}, u"8001"_s)}
                                          << 1 << EngineField::Speed
                                          << u"Engine 2 (ttyS0), speed: 'x' is not a valid integer value"_s;
    }

    void problems()
    {
        QFETCH(Engines, engines);
        QFETCH(int, row);
        QFETCH(EngineField, field);
        QFETCH(QString, message);

        const EnginesModel model(engines);
        const std::optional<EngineProblem> problem = model.firstProblem();
        QCOMPARE(problem.has_value(), row >= 0);
        if (!problem)
            return;
        QCOMPARE(problem->row, row);
        QCOMPARE(problem->field, field);
        QVERIFY(!problem->text.isEmpty());
        const QString text = engineProblemText(*problem, engines.at(row));
        QVERIFY2(text.startsWith(message), qPrintable(text));
        QVERIFY2(text.endsWith(problem->text), qPrintable(text));
    }

    // The states are the running links', by the places the engines had when
    // the window opened: they follow an engine that moves up, and a new
    // engine has none until it is saved and connected.
    void statesFollowTheirEngines()
    {
        EnginesModel model({First, Vhf, Tnc});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setStates({u"Connected"_s, u"Disconnected"_s, u"Device gone"_s});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.state(1), u"Disconnected"_s);
        QVERIFY(model.removeEngine(1));
        QCOMPARE(model.index(1, EnginesModel::StateColumn).data().toString(), u"Device gone"_s);
        QCOMPARE(model.addEngine(Vhf), 2);
        QCOMPARE(model.state(2), QString());
        model.setStates({u"Connecting"_s});
        QCOMPARE(model.state(0), u"Connecting"_s);
        QCOMPARE(model.state(1), QString()); // fewer texts than engines
    }

    void changed_data()
    {
        QTest::addColumn<Engines>("before");
        QTest::addColumn<Engines>("after");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("nothing") << Engines{First, Vhf} << Engines{First, Vhf} << QList<int>{};
        QTest::newRow("engine 2 edited") << Engines{First, Vhf, Tnc}
                                         << Engines{First, tcp(EngineKind::KissTcp, u"10.0.0.2"_s, u"8002"_s), Tnc}
                                         << QList<int>{1};
        QTest::newRow("engine 1 disabled") << Engines{First, Vhf} << Engines{disabled(First), Vhf} << QList<int>{0};
        QTest::newRow("added") << Engines{First} << Engines{First, Vhf, Tnc} << QList<int>{1, 2};
        QTest::newRow("last removed") << Engines{First, Vhf, Tnc} << Engines{First, Vhf} << QList<int>{2};
        QTest::newRow("middle removed") << Engines{First, Vhf, Tnc} << Engines{First, Tnc} << QList<int>{1, 2};
        QTest::newRow("name only") << Engines{First} << Engines{tcp(EngineKind::Agwpe, u"127.0.0.1"_s, u"8000"_s,
                                                                    u"Home"_s)}
                                   << QList<int>{0};
    }

    void changed()
    {
        QFETCH(Engines, before);
        QFETCH(Engines, after);
        QFETCH(QList<int>, expected);
        QCOMPARE(changedEngines(before, after), expected);
    }
};

QTEST_GUILESS_MAIN(TestEnginesModel)
#include "tst_enginesmodel.moc"
