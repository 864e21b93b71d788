// The run's capture beside its log: every received packet as a record of a
// pcap file (link type 202) that Wireshark reads. With several engines,
// one capture per engine, so that each file tells its engine and each
// record's KISS byte its radio port. A capture file is made when its
// engine's first frame comes: an engine that never sends leaves none.
#pragma once

#include "capturewriter.h"
#include "packet.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace korvale {

// An engine's name as a part of a file name: letters, digits, '-', '_'
// and single dots kept, every other character (path separators, blanks,
// ':') and every run of dots made '_', so the name can never leave the
// log's folder or hide the file; "engine" when nothing is left.
QString fileNamePartOf(const QString &engineName);

// The longest file name that common file systems take (ext4, XFS, NTFS,
// APFS), in bytes.
inline constexpr qsizetype MaxFileNameBytes = 255;

// log/2024-01-30T18-05-09UTC.log and "VHF" ->
// log/2024-01-30T18-05-09UTC.VHF.pcap, and with copy 2 ->
// log/2024-01-30T18-05-09UTC.VHF-2.pcap. The engine's part is cut (with
// no dot left at the cut) so that the file's name fits in MaxFileNameBytes:
// a long name must not make the capture impossible to open.
QString engineCaptureName(const QString &logFileName, const QString &engineName, int copy = 1);

class CaptureSink : public PacketSink
{
public:
    CaptureSink();
    ~CaptureSink() override;

    // Names the captures: <log's name>.pcap beside the run's log; with two
    // or more engine names one capture per engine instead
    // (engineCaptureName(), a name that two engines would share getting
    // "-2", "-3"). Each is opened with its first frame, appending to a file
    // of the same name; one that cannot be used is reported then, through
    // the write failure handler, and stays off for the run. True: there is
    // nothing to fail yet.
    bool open(const QString &logFileName, const QStringList &engineNames = {});
    // The run's engines changed (names by index, as for open()). A capture
    // holds one engine's frames for the whole run: an engine whose name is
    // still in the list keeps its capture, file and name, wherever it now
    // stands; an engine of a new name gets a capture of its own
    // (engineCaptureName(), "-2" where the file is taken), opened with its
    // first frame as open()'s are, and the capture of a name no longer there
    // is closed. The one capture of a run of one engine (<log's name>.pcap)
    // stays with the run's one engine whatever it was changed to. True:
    // nothing fails before a first frame. Nothing happens before open().
    bool followEngines(const QStringList &engineNames);
    void close();
    // Between open() and close(), whether or not a file was made yet.
    bool isOpen() const { return m_open; }
    // The first capture's file; fileNames() has them all, by engine.
    const QString &fileName() const { return m_paths.front(); }
    const QStringList &fileNames() const { return m_paths; }
    // Why the last capture that failed did.
    const QString &errorString() const { return m_error; }

    // Off: packets pass by unwritten, the file stays open for when it is on again.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    // One write per read and capture, like the log; a read whose records
    // could not all be written is reported once, naming the capture file.
    void take(std::span<const Packet> packets) override;
    void setWriteFailureHandler(std::function<void(const QString &)> handler) { m_onWriteFailure = std::move(handler); }
    // Once: a failed write is reported the first time, and again only after
    // a read's records were all written (a service on a full disk says so
    // once, not with every read).
    void setReportFailuresOnce(bool once) { m_reportOnce = once; }

private:
    capture::CaptureWriter *writerFor(std::size_t index);

    // One capture for every packet, or one per engine by its index; a
    // writer is made with its capture's first records.
    QStringList m_paths{QString()};
    std::vector<std::unique_ptr<capture::CaptureWriter>> m_writers;
    QStringList m_engines; // the engine each capture is for
    QString m_logFileName; // empty until opened
    std::vector<std::vector<capture::CaptureRecord>> m_records; // per writer; reused
    bool m_open = false;
    bool m_enabled = true;
    bool m_reportOnce = false;
    bool m_failing = false; // the last read lost records
    QString m_error;
    std::function<void(const QString &)> m_onWriteFailure;
};

} // namespace korvale
