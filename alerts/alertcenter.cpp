#include "alertcenter.h"

#include "clock.h"
#include "errortext.h"
#include "programsettings.h"

namespace korvale::alerts {

AlertCenter::AlertCenter(const Clock &clock, AlertOutput &output, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_output(output)
{
    m_summaryTimer.setSingleShot(true);
    connect(&m_summaryTimer, &QTimer::timeout, this, &AlertCenter::showHeld);
}

QStringList AlertCenter::applySettings(const AlertSettings &settings, const CallMatcher &myCalls)
{
    QStringList problems;
    std::vector<WatchEntry> entries;
    for (qsizetype i = 0; i < settings.watch.size(); ++i) {
        WatchEntryParse parsed = parseStoredEntry(settings.watch[i]);
        if (parsed.entry)
            entries.push_back(std::move(*parsed.entry));
        else
            problems += QStringLiteral("[ALERTS] Watch%1 is not watched: %2")
                                .arg(QString::number(i + 1), settingText(parsed.error));
    }
    setWatchList(WatchList(entries, myCalls, settings.messagesToMe));
    Limits limits = m_limiter.limits();
    limits.reAlert = std::chrono::minutes(settings.reAlertMinutes);
    setLimits(limits);
    setEnabled(settings.enabled);
    return problems;
}

void AlertCenter::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    // Off forgets what was held: turned on again, it starts afresh rather
    // than telling of alerts from before.
    if (!on) {
        m_limiter.clear();
        m_heldStations.clear();
        m_heldOthers = false;
        m_summaryTimer.stop();
    }
}

void AlertCenter::take(std::span<const Packet> packets)
{
    if (!m_enabled || m_list.isEmpty())
        return;
    // One reading for the batch, as the packets of one read share their time.
    const std::chrono::milliseconds now = m_clock.steadyNow();
    for (const Packet &packet : packets) {
        for (WatchHit &hit : m_list.hits(packet)) {
            switch (m_limiter.offer(hit.key, now)) {
            case AlertLimiter::Verdict::Show:
                show({std::move(hit.summary), std::move(hit.body)});
                break;
            case AlertLimiter::Verdict::Held:
                if (!m_heldStations.contains(hit.station)) {
                    if (m_heldStations.size() < SummaryNames)
                        m_heldStations += hit.station;
                    else
                        m_heldOthers = true;
                }
                break;
            case AlertLimiter::Verdict::Repeat:
                break;
            }
        }
    }
    scheduleSummary();
}

void AlertCenter::showHeld()
{
    const int count = m_limiter.takeHeld(m_clock.steadyNow());
    if (count > 0) {
        QString body = QStringLiteral("From %1").arg(m_heldStations.join(QStringLiteral(", ")));
        if (std::exchange(m_heldOthers, false))
            body += QStringLiteral(" and others");
        m_heldStations.clear();
        show({count == 1 ? QStringLiteral("and 1 more alert") : QStringLiteral("and %1 more alerts").arg(count), body});
    }
    scheduleSummary();
}

void AlertCenter::show(const Notification &notification)
{
    m_output.show(notification);
    emit shown(notification);
}

void AlertCenter::scheduleSummary()
{
    const std::chrono::milliseconds now = m_clock.steadyNow();
    const std::optional<std::chrono::milliseconds> due = m_limiter.summaryDue(now);
    if (!due) {
        m_summaryTimer.stop();
        return;
    }
    // A few milliseconds late rather than early: the window must have room.
    m_summaryTimer.start(*due - now + 5ms);
}

} // namespace korvale::alerts
