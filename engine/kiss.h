// KISS, the byte stream of hardware TNCs and of the KISS ports of software
// engines: frames between FEND bytes, FEND and FESC inside a frame escaped,
// one command byte before each frame, its high nibble the port (0 to 15).
// SMACK TNCs set the command byte's top bit and append a CRC-16, which
// leaves them ports 0 to 7. As the SMACK description has the host do, a
// stream is read as SMACK once a frame with that bit brings a CRC that
// checks; until then the bit is part of a KISS port number.
//
// The reader takes any bytes: it never throws, keeps at most one frame's
// worth of a frame that spans reads, and whatever is wrong with a frame
// becomes a flag on it, so that no frame vanishes without a trace; the
// bytes before a stream's first FEND, which are no whole frame, are counted.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace korvale::kiss {

inline constexpr char Fend = '\xC0';  // frame end (and start)
inline constexpr char Fesc = '\xDB';  // frame escape
inline constexpr char Tfend = '\xDC'; // FESC TFEND stands for a FEND in the frame
inline constexpr char Tfesc = '\xDD'; // FESC TFESC stands for a FESC in the frame

inline constexpr quint8 DataCommand = 0; // the low nibble of a data frame's command byte
inline constexpr quint8 SmackBit = 0x80; // a SMACK frame: a CRC-16 follows the frame
inline constexpr quint8 ReturnCommand = 0xFF; // "leave KISS mode": the one command byte that is no SMACK frame
inline constexpr qsizetype SmackCrcSize = 2;

// Unescaped bytes between two FENDs (command byte, frame, CRC) beyond which
// a frame is cut off and flagged: the longest AX.25 frame, ten addresses
// and 2 KiB of information, is about half of it.
inline constexpr qsizetype MaxFrameSize = 4096;

enum class Flag : quint8 {
    BadCrc = 0x01,    // a SMACK frame whose CRC does not match (or that is too short to hold one)
    BadEscape = 0x02, // a FESC followed by something other than TFEND or TFESC; the frame ends before it
    Oversized = 0x04, // longer than MaxFrameSize; the frame holds its first MaxFrameSize bytes
};
Q_DECLARE_FLAGS(Flags, Flag)
Q_DECLARE_OPERATORS_FOR_FLAGS(Flags)

// One frame between FENDs, unescaped.
struct Frame
{
    QByteArrayView data; // after the command byte, a SMACK CRC removed: for a data frame the AX.25 frame without FCS
    quint8 command = 0;  // the command byte as sent; 0 when a flagged frame ends before it
    Flags flags;
    bool smack = false;  // the SMACK bit set, in a stream read as SMACK

    bool isSmack() const { return smack; }
    // The radio port: the high nibble, without the SMACK bit in a SMACK
    // frame (its command byte 0x80 is port 0, not port 8).
    int port() const { return isSmack() ? (command >> 4) & 0x07 : command >> 4; }
    // 0 for data; 1..15 are the TNC's parameter commands and replies.
    int kind() const { return command & 0x0F; }
    bool isData() const { return kind() == DataCommand; }
};

// CRC-16 of SMACK: polynomial x^16 + x^15 + x^2 + 1, bits taken least
// significant first, preset 0, no final inversion; sent low byte first after
// the frame, so that the CRC over command byte, frame and CRC is 0.
quint16 smackCrc(QByteArrayView bytes, quint16 crc = 0);

// FEND, the command byte for port and command kind (the SMACK bit set when
// smack; port is cut to 0..15, or 0..7 with smack), data escaped, the CRC
// when smack, FEND. For the simulator and the tests.
QByteArray encodeFrame(int port, QByteArrayView data, bool smack = false, int kind = DataCommand);

// The text an operator writes for a TNC's init string: "\r", "\n", "\t",
// "\\" and "\xHH" stand for those bytes, every other character is sent as
// its Latin-1 byte. nullopt and error set for a bad escape or a character
// outside Latin-1, naming the column.
std::optional<QByteArray> decodeInitText(QStringView text, QString *error = nullptr);

// Cuts a KISS byte stream into frames. What comes before the stream's first
// FEND is dropped and counted: the end of a frame that began before anyone
// listened (a TNC's queue, a connection joined mid-frame) or a TNC's own
// text, never a frame to be taken at its word. Empty frames (FEND FEND) are
// skipped. After a bad escape or an over-long frame the reader skips to the
// next FEND.
class Deframer
{
public:
    // Called for each frame, data frames and the others alike. frame.data
    // stays valid until the next feed() or reset(): it points into the fed
    // bytes when the frame lies whole in them without escapes, into the
    // reader's own storage otherwise.
    using FrameHandler = std::function<void(const Frame &frame)>;

    void feed(QByteArrayView bytes, const FrameHandler &onFrame);

    // Drops any partial frame and forgets SMACK, for a new connection: the
    // stream starts anew, its bytes before the first FEND dropped again.
    void reset();

    // Unescaped bytes of the frame under way, never more than MaxFrameSize.
    qsizetype pendingBytes() const { return m_skipping ? 0 : m_partial.size(); }
    // The bytes dropped before the first FEND of the stream and of each one
    // after a reset(), all told.
    quint64 droppedBytes() const { return m_dropped; }
    // Whether a frame has shown the stream to be SMACK.
    bool isSmack() const { return m_smack; }

private:
    enum class Step { Ok, BadEscape, Oversized };

    const char *continueFrame(const char *from, const char *end, const FrameHandler &onFrame);
    void takeSegment(const char *from, const char *to, const char *readEnd, const FrameHandler &onFrame);
    void startFrame(const char *from, const char *end, const FrameHandler &onFrame);
    static Step unescape(const char *from, const char *to, QByteArray &out, qsizetype frameStart, bool &escape);
    void finish(QByteArrayView content, Flags flags, const FrameHandler &onFrame);

    QByteArray m_partial;   // the unescaped frame begun in an earlier read
    QByteArray m_completed; // the last frame finished from m_partial, kept for its view
    QByteArray m_arena;     // this read's unescaped frames; never grows within one feed()
    bool m_escape = false;  // m_partial's last byte was a FESC
    bool m_skipping = false; // after a fault, until the next FEND
    bool m_beforeFirstFend = true;
    bool m_smack = false;
    quint64 m_dropped = 0;
};

} // namespace korvale::kiss
