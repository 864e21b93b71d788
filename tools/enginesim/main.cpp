// korvale-engine-sim: an AGWPE engine or a KISS TNC that sends made-up
// traffic, for tests, the demo and benchmarks. Only the command line is
// handled here.

#include "ax25.h"
#include "endpoint.h"
#include "enginelink.h"
#include "enginesimulator.h"
#include "framesource.h"
#include "inifile.h"
#include "sampletraffic.h"
#include "signalwatcher.h"
#include "systemfile.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

using namespace korvale;

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

[[noreturn]] void usageError(const QString &text)
{
    err() << "korvale-engine-sim: " << text << Qt::endl;
    std::exit(ExitUsage);
}

qint64 wholeNumber(const QCommandLineParser &parser, const QString &name, qint64 minimum, qint64 maximum)
{
    const QString text = parser.value(name);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 0); // 0x... accepted, handy for lengths
    if (!ok || value < minimum || value > maximum)
        usageError(QStringLiteral("--%1: a whole number from %2 to %3 expected, not \"%4\"")
                       .arg(name)
                       .arg(minimum)
                       .arg(maximum)
                       .arg(text));
    return value;
}

QList<qsizetype> splitOffsets(const QString &text)
{
    QList<qsizetype> offsets;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int offset = part.trimmed().toInt(&ok);
        if (!ok || offset <= 0)
            usageError(QStringLiteral("--split-at: byte offsets above 0 expected, not \"%1\"").arg(part));
        offsets.append(offset);
    }
    return offsets;
}

QHostAddress hostAddress(const QString &text)
{
    if (text == u"localhost")
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(text))
        usageError(QStringLiteral("--host: \"%1\" is not an IP address").arg(text));
    return address;
}

// Everything read from --file is kept to be sent again: more than this is
// refused rather than filling memory (a device such as /dev/zero never ends).
constexpr qint64 MaxRecordedBytes = 256LL << 20;
constexpr qsizetype MaxTrafficFileSize = 16 << 20;

// The frames of a Korvale log or a capture, told by content; problems in
// the file are reported and the rest is sent.
QList<enginesim::RecordedFrame> recordedFrom(capture::OpenedInput input)
{
    const QString name = input.name();
    QString error;
    const auto source = capture::openFrameSource(
        std::move(input), [](const QString &message) { err() << "korvale-engine-sim: " << message << Qt::endl; },
        &error);
    if (!source)
        usageError(error);
    QList<enginesim::RecordedFrame> frames;
    capture::CaptureRecord record;
    qint64 kept = 0;
    while (source->next(record)) {
        // A frame's own bytes and what holding it costs besides.
        kept += record.frame.size() + 64;
        if (kept > MaxRecordedBytes)
            usageError(QStringLiteral("%1: more than %2 MiB of frames; all are kept to be sent, so give a "
                                      "shorter file")
                           .arg(name, QString::number(MaxRecordedBytes >> 20)));
        frames.append({record.frame.toByteArray(), quint8(std::max(record.port, 0)), record.utcMicroseconds});
    }
    if (frames.isEmpty())
        usageError(QStringLiteral("%1 holds no frames").arg(name));
    return frames;
}

// Monitor lines, read on from the bytes that told the kind.
QList<ax25::UiFrame> trafficFrom(capture::OpenedInput input)
{
    QFile file;
    if (!file.open(input.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        usageError(QStringLiteral("cannot read %1: %2").arg(input.name(), file.errorString()));
    QByteArray text = input.head();
    while (text.size() <= MaxTrafficFileSize) {
        const QByteArray more = file.read(std::min<qint64>(1 << 20, MaxTrafficFileSize + 1 - text.size()));
        if (more.isEmpty())
            break;
        text += more;
    }
    if (file.error() != QFileDevice::NoError)
        usageError(QStringLiteral("cannot read %1: %2").arg(input.name(), file.errorString()));
    if (text.size() > MaxTrafficFileSize)
        usageError(QStringLiteral("%1: more than %2 MiB of monitor lines; not read")
                           .arg(input.name(), QString::number(MaxTrafficFileSize >> 20)));
    QString error;
    const auto frames = ax25::parseMonitorText(text, &error);
    if (!frames)
        usageError(input.name() + QStringLiteral(", ") + error);
    if (frames->isEmpty())
        usageError(QStringLiteral("%1 holds no packets").arg(input.name()));
    return *frames;
}

// What the program would connect to with this settings file, read by the
// program's own INI code, so that scripts need no INI reader of their own.
// A missing file gives the defaults, as it does for the program.
int printEndpoint(const QString &settingsPath)
{
    const Endpoint endpoint = readEndpoint(IniFile(settingsPath));
    if (const std::optional<QString> error = endpointError(endpoint)) {
        const QStringView key = endpoint.host.isEmpty() ? EndpointHostKey : EndpointPortKey;
        err() << "korvale-engine-sim: " << settingsPath << ", [" << EndpointSection << "] " << key << ": " << *error
              << Qt::endl;
        return ExitFailure;
    }
    QTextStream(stdout) << endpoint.host << ' ' << *portNumber(endpoint.port).port << Qt::endl;
    return 0;
}

// Whether an AGWPE engine answers at host and port, asked the way korvale
// asks: the link connects, registers and requests the version and ports.
// Any TCP listener accepts the connection, so only an answer counts. 0 when
// one came within limit; otherwise 1, and why goes to standard output.
int probeEngine(const QString &host, quint16 port, std::chrono::milliseconds limit)
{
    korvale::EngineLink link;
    link.setAnswerLimit(limit);
    QString why;
    QEventLoop loop;
    QObject::connect(&link, &korvale::EngineLink::engineDescribed, &loop, [&] { loop.quit(); });
    QObject::connect(&link, &korvale::EngineLink::noEngineAnswers, &loop, [&](const QString &reason) {
        why = QStringLiteral("connected, but no AGWPE engine answers: ") + reason;
        loop.quit();
    });
    QObject::connect(&link, &korvale::EngineLink::errorOccurred, &loop, [&](const QString &message) {
        if (why.isEmpty()) // the first reason is the telling one
            why = message;
        loop.quit();
    });
    QObject::connect(&link, &korvale::EngineLink::statusChanged, &loop, [&](korvale::EngineLink::Status status) {
        if (status != korvale::EngineLink::Status::NotConnected)
            return;
        if (why.isEmpty())
            why = QStringLiteral("nothing listens there");
        loop.quit();
    });
    // The link's own limit covers a peer that accepts and stays silent; this
    // one an attempt that never completes.
    QTimer::singleShot(limit + korvale::EngineLink::PendingAttemptLimit, &loop, [&] {
        why = QStringLiteral("no connection within %1 s")
                      .arg(double((limit + korvale::EngineLink::PendingAttemptLimit).count()) / 1000.0);
        loop.quit();
    });
    link.connectTo(host, port);
    loop.exec();
    if (link.answersAsEngine())
        return 0;
    QTextStream(stdout) << why << Qt::endl;
    return ExitFailure;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Its lines end in \n everywhere: scripts read them.
    korvale::useBinaryStandardStreams();
    QCoreApplication::setApplicationName(QStringLiteral("korvale-engine-sim"));
    QCoreApplication::setApplicationVersion(version::Full);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "An AGWPE engine that sends made-up traffic to every client that asks for raw frames ('k').\n"
        "It answers 'R' with version 2005.127 and ignores other requests. Once listening it prints\n"
        "\"listening on ADDRESS:PORT\" on standard output; progress goes to standard error.\n"
        "With --protocol kiss it is a KISS TNC instead: every client gets the traffic as KISS data\n"
        "frames from the start, and what clients send is ignored. With --pty it is a serial KISS TNC\n"
        "on a pseudo-terminal it creates, and prints \"serial TNC on DEVICE\" instead.\n"
        "Traffic lines look like N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello\n"
        "(\"<0xNN>\" in the text after ':' stands for the byte NN)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("TCP port to listen on; 0 picks a free one (default 8000)."),
         QStringLiteral("port"), QStringLiteral("8000")},
        {QStringLiteral("protocol"),
         QStringLiteral("\"agwpe\" (default) or \"kiss\": KISS data frames, the radio port (0 to 7) in the "
                        "command byte's high nibble."),
         QStringLiteral("agwpe|kiss"), QStringLiteral("agwpe")},
        {QStringLiteral("pty"),
         QStringLiteral("Act as a serial KISS TNC on a new pseudo-terminal instead of listening on TCP; "
                        "implies --protocol kiss. Prints \"serial TNC on DEVICE\" once it is there.")},
        {QStringLiteral("pty-link"),
         QStringLiteral("Also make path a symbolic link to the --pty device (an existing link is "
                        "replaced), removed again on exit."),
         QStringLiteral("path")},
        {QStringLiteral("file"),
         QStringLiteral("Send the packets of this file instead of the built-in sample: a Korvale log, a "
                        "pcap or pcapng capture of link type 202 or 3 (frames on the ports the capture "
                        "gives), told by content, or else monitor lines, one packet each, where blank "
                        "lines and lines starting with # are skipped. - is standard input; a pipe or FIFO is "
                        "read to its end before sending starts. At most 256 MiB of frames or 16 MiB of "
                        "monitor lines are taken."),
         QStringLiteral("path")},
        {QStringLiteral("pace"),
         QStringLiteral("\"rate\" sends at --rate (default); \"recorded\" sends a log's or capture's "
                        "frames at the pace they were received."),
         QStringLiteral("rate|recorded"), QStringLiteral("rate")},
        {QStringLiteral("print-sample"), QStringLiteral("Print the built-in sample traffic and exit.")},
        {QStringLiteral("print-endpoint"),
         QStringLiteral("Print the engine endpoint korvale takes from this settings file as \"HOST PORT\" "
                        "(Modem1Host and Modem1Port of [MODEM1]; 127.0.0.1 and 8000 where missing) and exit; "
                        "exit status 1 when korvale could not use it."),
         QStringLiteral("settings-file")},
        {QStringLiteral("probe"),
         QStringLiteral("Do not serve: connect to the engine at --host and --port as korvale does and exit 0 "
                        "once it answers as an AGWPE engine (to 'R' or 'G'); otherwise print why (nothing "
                        "listens, no answer within --probe-wait ms, bytes that are no AGWPE frames) and exit 1.")},
        {QStringLiteral("probe-wait"),
         QStringLiteral("How long --probe waits for the answer, in ms (default 3000)."), QStringLiteral("ms"),
         QStringLiteral("3000")},
        {QStringLiteral("stations"),
         QStringLiteral("Spread the traffic over n made-up sending stations (S0000 to SZZZZ-15): frame i "
                        "goes out from the i-th of them, so a run of n frames hears each once."),
         QStringLiteral("n")},
        {QStringLiteral("movers"),
         QStringLiteral("Mix in the positions of n stations (KM0VE-1 to KM0VE-n, at most 9) that drive "
                        "round circles near 49N 72W, a lap per loop of the traffic."),
         QStringLiteral("n")},
        {QStringLiteral("rate"),
         QStringLiteral("Frames per second to each client; 0 sends as fast as the client reads (default 5)."),
         QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("count"), QStringLiteral("Frames to each client in all; 0 for no limit (default 0)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("loop"), QStringLiteral("Start the traffic again after its last packet (the default).")},
        {QStringLiteral("no-loop"), QStringLiteral("Send the traffic once to each client, then stay silent.")},
        {QStringLiteral("per-write"),
         QStringLiteral("Frames handed to the socket in one write (default 1). With --rate 0 and no "
                        "--split-at, frames go out in 64 KiB writes instead."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("split-at"),
         QStringLiteral("Byte offsets in each frame, header (KISS: the first FEND) included, where it is cut into separate "
                        "writes with a pause after each piece, e.g. 10,36,40."),
         QStringLiteral("a,b,...")},
        {QStringLiteral("split-delay"), QStringLiteral("Pause after each piece of --split-at in ms (default 5)."),
         QStringLiteral("ms"), QStringLiteral("5")},
        {QStringLiteral("close-mid-frame-after"),
         QStringLiteral("After n whole frames, send the first half of the next frame and close the "
                        "connection."),
         QStringLiteral("n")},
        {QStringLiteral("oversize"),
         QStringLiteral("After --oversize-after whole frames, send a 'K' header claiming 0xFFFFFFFF data "
                        "bytes and nothing after it; with KISS, a FEND, a data command byte and 8192 bytes "
                        "without another FEND.")},
        {QStringLiteral("oversize-length"),
         QStringLiteral("Data length claimed by the --oversize header (KISS: bytes sent, at most 16777216); "
                        "implies --oversize."),
         QStringLiteral("n")},
        {QStringLiteral("oversize-after"),
         QStringLiteral("Whole frames sent before the --oversize header (default 0)."), QStringLiteral("n"),
         QStringLiteral("0")},
        {QStringLiteral("oversize-then"),
         QStringLiteral("After the --oversize header: \"silent\" keeps the connection open and sends "
                        "nothing more (default), \"close\" closes it."),
         QStringLiteral("silent|close"), QStringLiteral("silent")},
        {QStringLiteral("max-queued"),
         QStringLiteral("Bytes kept queued per client at most; a slower client slows the simulator "
                        "down (default 1048576)."),
         QStringLiteral("bytes"), QStringLiteral("1048576")},
        {QStringLiteral("exit-after-count"),
         QStringLiteral("Exit once every connected client has had all its frames (see --count and "
                        "--no-loop), been cut off on purpose or gone away.")},
        {QStringLiteral("quiet"), QStringLiteral("Report nothing but the listening (or terminal) line and errors.")},
    });
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"; see --help").arg(parser.positionalArguments().first()));

    if (parser.isSet(QStringLiteral("print-sample"))) {
        QTextStream out(stdout);
        for (const QByteArray &line : enginesim::sampleTrafficLines())
            out << QString::fromLatin1(line) << '\n';
        return 0;
    }
    if (parser.isSet(QStringLiteral("print-endpoint")))
        return printEndpoint(parser.value(QStringLiteral("print-endpoint")));
    if (parser.isSet(QStringLiteral("probe")))
        return probeEngine(parser.value(QStringLiteral("host")),
                           quint16(wholeNumber(parser, QStringLiteral("port"), 1, 65535)),
                           std::chrono::milliseconds(wholeNumber(parser, QStringLiteral("probe-wait"), 1, 60'000)));
    if (parser.isSet(QStringLiteral("loop")) && parser.isSet(QStringLiteral("no-loop")))
        usageError(QStringLiteral("--loop and --no-loop exclude each other"));

    enginesim::SimulatorOptions options;
    const QString protocol = parser.value(QStringLiteral("protocol"));
    if (protocol != u"agwpe" && protocol != u"kiss")
        usageError(QStringLiteral("--protocol: \"agwpe\" or \"kiss\" expected, not \"%1\"").arg(protocol));
    const bool pty = parser.isSet(QStringLiteral("pty"));
    if (pty && parser.isSet(QStringLiteral("protocol")) && protocol != u"kiss")
        usageError(QStringLiteral("--pty serves KISS only"));
    if (parser.isSet(QStringLiteral("pty-link")) && !pty)
        usageError(QStringLiteral("--pty-link needs --pty"));
    options.protocol = pty || protocol == u"kiss" ? enginesim::Protocol::Kiss : enginesim::Protocol::Agwpe;
    options.host = hostAddress(parser.value(QStringLiteral("host")));
    options.port = quint16(wholeNumber(parser, QStringLiteral("port"), 0, 65535));
    if (parser.isSet(QStringLiteral("file"))) {
        // Opened once: a pipe or FIFO is read as it comes.
        QString error;
        std::optional<capture::OpenedInput> input =
            capture::openInput(parser.value(QStringLiteral("file")), capture::OtherInputs::Stream, &error);
        if (!input)
            usageError(error);
        if (input->kind() != capture::InputKind::Unknown)
            options.recorded = recordedFrom(std::move(*input));
        else
            options.traffic = trafficFrom(std::move(*input));
    }
    if (parser.isSet(QStringLiteral("stations"))) {
        if (!options.recorded.isEmpty())
            usageError(QStringLiteral("--stations takes monitor lines or the built-in sample, not a log or capture"));
        const qint64 stations = wholeNumber(parser, QStringLiteral("stations"), 1, 16LL * 36 * 36 * 36 * 36);
        options.traffic = enginesim::withDistinctSources(
                options.traffic.isEmpty() ? enginesim::sampleTraffic() : options.traffic, stations);
    }
    if (parser.isSet(QStringLiteral("movers"))) {
        if (!options.recorded.isEmpty())
            usageError(QStringLiteral("--movers takes monitor lines or the built-in sample, not a log or capture"));
        options.traffic = enginesim::withMovers(options.traffic.isEmpty() ? enginesim::sampleTraffic() : options.traffic,
                                                int(wholeNumber(parser, QStringLiteral("movers"), 1, 9)));
    }
    const QString pace = parser.value(QStringLiteral("pace"));
    if (pace != u"rate" && pace != u"recorded")
        usageError(QStringLiteral("--pace: \"rate\" or \"recorded\" expected, not \"%1\"").arg(pace));
    if (pace == u"recorded" && options.recorded.isEmpty())
        usageError(QStringLiteral("--pace recorded needs --file with a Korvale log or a capture"));
    options.recordedPace = pace == u"recorded";
    options.rate = int(wholeNumber(parser, QStringLiteral("rate"), 0, 10'000'000));
    options.count = wholeNumber(parser, QStringLiteral("count"), 0, std::numeric_limits<qint64>::max());
    options.loop = !parser.isSet(QStringLiteral("no-loop"));
    options.perWrite = int(wholeNumber(parser, QStringLiteral("per-write"), 1, 1'000'000));
    options.splitAt = splitOffsets(parser.value(QStringLiteral("split-at")));
    options.splitDelay = std::chrono::milliseconds(wholeNumber(parser, QStringLiteral("split-delay"), 0, 60'000));
    if (parser.isSet(QStringLiteral("close-mid-frame-after")))
        options.closeMidFrameAfter = wholeNumber(parser, QStringLiteral("close-mid-frame-after"), 0,
                                                 std::numeric_limits<qint64>::max());
    options.oversize = parser.isSet(QStringLiteral("oversize")) || parser.isSet(QStringLiteral("oversize-length"));
    if (parser.isSet(QStringLiteral("oversize-length")))
        options.oversizeLength = quint32(wholeNumber(parser, QStringLiteral("oversize-length"), 0, 0xFFFFFFFFLL));
    else if (options.protocol == enginesim::Protocol::Kiss)
        options.oversizeLength = 8192;
    options.oversizeAfter = wholeNumber(parser, QStringLiteral("oversize-after"), 0, std::numeric_limits<qint64>::max());
    const QString then = parser.value(QStringLiteral("oversize-then"));
    if (then != u"silent" && then != u"close")
        usageError(QStringLiteral("--oversize-then: \"silent\" or \"close\" expected, not \"%1\"").arg(then));
    options.oversizeThenClose = then == u"close";
    options.maxQueuedBytes = wholeNumber(parser, QStringLiteral("max-queued"), 1024, std::numeric_limits<qint64>::max());

    enginesim::EngineSimulator simulator(options);
    if (!parser.isSet(QStringLiteral("quiet")))
        QObject::connect(&simulator, &enginesim::EngineSimulator::message, &app,
                         [](const QString &text) { err() << text << Qt::endl; });
    if (parser.isSet(QStringLiteral("exit-after-count"))) {
        // The host of a terminal has not read the last frames yet when they
        // are written, and closing the terminal discards what it holds: it
        // gets a second.
        const std::chrono::milliseconds grace = pty ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0);
        QObject::connect(&simulator, &enginesim::EngineSimulator::allClientsDone, &app,
                         [&app, grace] { QTimer::singleShot(grace, &app, &QCoreApplication::quit); });
    }

    QTextStream out(stdout);
    const QString linkPath = parser.value(QStringLiteral("pty-link"));
    if (pty) {
        QString error;
        const QString device = simulator.servePty(&error);
        if (device.isEmpty()) {
            err() << "korvale-engine-sim: " << error << Qt::endl;
            return ExitFailure;
        }
        if (!linkPath.isEmpty()) {
            if (QFileInfo(linkPath).isSymLink())
                QFile::remove(linkPath);
            if (!QFile::link(device, linkPath)) {
                err() << "korvale-engine-sim: cannot make the link " << linkPath << " to " << device << Qt::endl;
                return ExitFailure;
            }
        }
        // Scripts wait for this line, so it goes out at once.
        out << "serial TNC on " << device << Qt::endl;
    } else {
        if (!simulator.listen()) {
            err() << "korvale-engine-sim: cannot listen on " << options.host.toString() << ':' << options.port
                  << ": " << simulator.errorString() << Qt::endl;
            return ExitFailure;
        }
        // Scripts wait for this line, so it goes out at once.
        out << "listening on " << simulator.serverAddress().toString() << ':' << simulator.serverPort() << Qt::endl;
    }

    // SIGINT and SIGTERM end the event loop, so that sockets close in order
    // rather than the process vanishing.
    SignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, &QCoreApplication::quit);
    const int status = app.exec();
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return status;
}
