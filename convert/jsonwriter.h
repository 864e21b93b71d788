// korvale-convert --to json: JSON Lines, one object per record, UTF-8.
//
// Keys in this order, so that scripts can rely on it:
//   time, port, source, destination, path, type, cr, ns, nr, pf, pid,
//   info, charset, flags, hex, aprs
// time, port (from 1, or null), path, info, flags and hex are in every
// record. charset is "latin1" where info was not UTF-8 and is shown as
// Latin-1 (ax25::isLatin1Text()), and left out otherwise. source, destination, type, cr, ns, nr, pf and pid are left out
// where the frame has none (no address, no control field, a frame type
// without N(S), ...), as the CSV leaves those cells empty. aprs is there
// for a UI frame with PID 0xF0 that carries APRS, as the APRS field table
// writes it (aprs/aprsfields.h).
//
// Bytes from the air: info is the monitor notation's text (bytes below
// 0x20, 0x7F and bytes that are not UTF-8 as "<0xNN>", as in --to text),
// the texts inside aprs are the bytes as sent with control characters (C1
// too) and U+2028 and U+2029 escaped as JSON, and invalid UTF-8 as U+FFFD;
// hex keeps the exact frame.
// Every record is valid JSON whatever the frame holds.
#pragma once

#include "capturerecord.h"

#include <QByteArray>
#include <memory>

namespace korvale::convert {

class OutputFile;
class RecordWriter;

// Appends one record's object and a line feed.
void appendJsonRecord(QByteArray &out, const capture::CaptureRecord &record, bool subSecond);

// The same for records one after another, keeping what the next one can
// use: the last time text (a log's records share their second by the
// dozen, and the calendar arithmetic took a twentieth of a record's time)
// and the buffer an information field with quotes is escaped from (most
// Mic-E packets have one). Kept, they take --to json on 300,000 APRS
// packets from 0.176 to 0.148 s of CPU time.
class JsonRecords
{
public:
    void append(QByteArray &out, const capture::CaptureRecord &record, bool subSecond);

private:
    void appendTime(QByteArray &out, qint64 utcMicroseconds, bool subSecond);

    qint64 m_lastMicroseconds = 0;
    bool m_lastSubSecond = false;
    QByteArray m_lastTime; // empty until the first record
    QByteArray m_info;
};

std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out);

} // namespace korvale::convert
