// Which engine a capture file is of. In a run with several engines each
// engine's frames go to a capture of its own beside the run's log,
// "<log name>.<engine>.pcap" (packetlog/capturesink), so the file's name
// and the log beside it tell the engine when the file is read back.
#pragma once

#include <QString>

namespace korvale::capture {

// The engine's name as the capture's file name gives it (made safe for a
// file name when written: "127.0.0.1:8001" reads back as "127.0.0.1_8001"),
// when path is "<stem>.<name>.pcap" and "<stem>.log" is a file in the same
// folder and the name holds only what the program writes of a name
// (letters, digits, '-', '_', '.'); empty for any other file, for "-" and
// for a capture of a run with one engine ("<stem>.pcap").
QString engineOfCapture(const QString &path);

} // namespace korvale::capture
