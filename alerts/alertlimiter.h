// The two limits on alerts, without a clock of its own (the caller gives
// the steady time, so tests drive it):
//
// - once per key (a station and a watch entry) until the re-alert time has
//   passed since that key last alerted (30 minutes unless set);
// - at most perWindow alerts in any window (3 a minute unless set): in a
//   flood the rest are held, and counted, and one summary ("and N more
//   alerts") goes when the window has room again. While alerts are held,
//   new ones are held too, so the summary comes before anything later.
//
// Memory: one entry per key that alerted within the re-alert time, dropped
// as it expires; at most maxKeys (the oldest dropped first).
#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

namespace korvale::alerts {

using namespace std::chrono_literals;

struct Limits
{
    int perWindow = 3;
    std::chrono::milliseconds window = 1min;
    std::chrono::milliseconds reAlert = 30min;
    int maxKeys = 100'000;
};

class AlertLimiter
{
public:
    enum class Verdict : quint8 {
        Show,   // show it now
        Held,   // counted into the next summary
        Repeat, // the key alerted within the re-alert time: nothing
    };

    explicit AlertLimiter(Limits limits = {}) : m_limits(limits) {}

    const Limits &limits() const { return m_limits; }
    // Takes the new limits; the keys already alerted keep their times.
    void setLimits(const Limits &limits) { m_limits = limits; }

    Verdict offer(const QString &key, std::chrono::milliseconds now);

    // The count of held alerts when their summary may be shown now (the
    // summary takes a place in the window), and the count starts again;
    // 0 when none are held or the window is still full.
    int takeHeld(std::chrono::milliseconds now);
    int held() const { return m_held; }
    // When takeHeld() will have room: nullopt when nothing is held.
    std::optional<std::chrono::milliseconds> summaryDue(std::chrono::milliseconds now) const;

    // Forgets every key and every held alert (alerts were turned off).
    void clear();

private:
    bool hasRoom(std::chrono::milliseconds now);
    void forgetExpired(std::chrono::milliseconds now);
    void forgetOldest();

    Limits m_limits;
    QHash<QString, std::chrono::milliseconds> m_alerted; // key -> when it last alerted
    std::deque<std::pair<std::chrono::milliseconds, QString>> m_order; // oldest first
    std::deque<std::chrono::milliseconds> m_shown; // times shown within the window
    int m_held = 0;
};

} // namespace korvale::alerts
