// The alerts: each live batch of packets held against the watch list, each
// hit passed through the limits (alertlimiter.h) and shown by an output
// (the desktop's notifications, or the tray's message where there is none).
// No widgets: the window gives the output and the sound.
#pragma once

#include "alertlimiter.h"
#include "packet.h"
#include "watchlist.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <span>

namespace korvale {
class Clock;
struct AlertSettings;
}

namespace korvale::alerts {

// What a notification says: plain text, with text from the air escaped as
// the monitor shows it. Outputs that show markup escape it themselves.
struct Notification
{
    QString summary;
    QString body;

    friend bool operator==(const Notification &, const Notification &) = default;

    // Shown for a few seconds: an alert is not a dialog to be dismissed.
    static constexpr int ExpireMs = 10'000;
};

class AlertOutput
{
public:
    virtual ~AlertOutput() = default;
    virtual void show(const Notification &notification) = 0;
};

class AlertCenter : public QObject, public PacketSink
{
    Q_OBJECT

public:
    // Stations named in a summary's text; the rest are only counted.
    static constexpr int SummaryNames = 5;

    AlertCenter(const Clock &clock, AlertOutput &output, QObject *parent = nullptr);

    // Takes the stored settings and my calls; returns what in them could
    // not be used (a watch entry that does not read), one text each naming
    // its key, for the window to report once.
    QStringList applySettings(const AlertSettings &settings, const CallMatcher &myCalls);

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void setWatchList(WatchList list) { m_list = std::move(list); }
    void setLimits(const Limits &limits) { m_limiter.setLimits(limits); }
    const AlertLimiter &limiter() const { return m_limiter; }

    void take(std::span<const Packet> packets) override;

    // Shows the summary of the held alerts when the window has room, and
    // otherwise waits for it; the timer calls it, and tests with their own
    // clock.
    void showHeld();
    // When the summary is due, for tests: inactive when none is waiting.
    const QTimer &summaryTimer() const { return m_summaryTimer; }

signals:
    // A notification went out (for the sound).
    void shown(const korvale::alerts::Notification &notification);

private:
    void show(const Notification &notification);
    void scheduleSummary();

    const Clock &m_clock;
    AlertOutput &m_output;
    WatchList m_list;
    AlertLimiter m_limiter;
    QStringList m_heldStations; // the first few held, for the summary's text
    bool m_heldOthers = false;  // more stations held than named
    QTimer m_summaryTimer;
    bool m_enabled = true;
};

} // namespace korvale::alerts
