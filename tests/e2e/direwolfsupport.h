// Direwolf as a real engine for tests: audio made by gen_packets, a direwolf
// decoding it from its standard input, and the frame lines of its console.
#pragma once

#include "e2esupport.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <chrono>

namespace korvale::e2e {

// direwolf's configuration and gen_packets' output must agree on these.
inline constexpr int SampleRate = 44100;
inline constexpr int BytesPerSample = 2;

// True when direwolf and gen_packets are on the PATH.
bool direwolfInstalled();

// Audio samples of a 16-bit mono WAV file at SampleRate: its data chunk;
// empty when the file is not in that form.
QByteArray wavSamples(const QByteArray &wav);
QByteArray silence(std::chrono::milliseconds length);

// One stream of audio for the monitor lines ('*' marks a digipeater and all
// before it repeated; "<0xNN>" is a byte), a frame each with a pause between.
// gen_packets runs once per line, writing its files into folder: given
// several lines it would end every information part but the last with a
// line feed. Empty, with a warning, when gen_packets fails.
QByteArray audioFor(const QString &folder, const QList<QByteArray> &lines);

// The frame lines of direwolf's console, without their "[channel.slicer] "
// and any colour codes. Every other line (audio levels, APRS details,
// messages) lacks that prefix.
QList<QByteArray> consoleFrameLines(const QByteArray &output);

// direwolf decoding audio from its standard input. The test holds the
// writing end of that pipe, so direwolf keeps running between batches and
// ends when the pipe is closed.
class Direwolf
{
public:
    struct Options
    {
        quint16 agwPort = 0;       // 0: no AGW port
        quint16 kissPort = 0;      // 0: no KISS TCP port
        bool kissPty = false;      // a KISS pseudo-terminal (-p)
        bool reportAgwClients = true; // -d a: every AGW request and frame passed on
    };

    Direwolf(const QString &folder, const Options &options);
    ~Direwolf();

    // Starts it and waits until it takes clients on every port asked for.
    bool start();
    void feed(const QByteArray &audio) { m_process.write(audio); }
    // Closes its input, the end of its audio: it exits.
    bool stop();

    // Activations of raw frames by AGW clients, and frames passed to them;
    // with reportAgwClients only.
    qsizetype registrations() const;
    qsizetype forwardedFrames() const;
    const QByteArray &output() const { return m_output.text(); }
    QString version() const;
    // The pseudo-terminal's path, once started with kissPty.
    QString ptyPath() const;

private:
    QProcess m_process;
    ProcessOutput m_output;
    Options m_options;
    QString m_configPath;
};

} // namespace korvale::e2e
