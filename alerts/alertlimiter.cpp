#include "alertlimiter.h"

namespace korvale::alerts {

AlertLimiter::Verdict AlertLimiter::offer(const QString &key, std::chrono::milliseconds now)
{
    forgetExpired(now);
    if (const auto it = m_alerted.constFind(key); it != m_alerted.constEnd() && now - *it < m_limits.reAlert)
        return Verdict::Repeat;
    // Held alerts count as alerted: the summary told of them.
    m_alerted.insert(key, now);
    m_order.emplace_back(now, key);
    while (qsizetype(m_order.size()) > m_limits.maxKeys)
        forgetOldest();
    if (m_held == 0 && hasRoom(now)) {
        m_shown.push_back(now);
        return Verdict::Show;
    }
    ++m_held;
    return Verdict::Held;
}

int AlertLimiter::takeHeld(std::chrono::milliseconds now)
{
    if (m_held == 0 || !hasRoom(now))
        return 0;
    m_shown.push_back(now);
    return std::exchange(m_held, 0);
}

std::optional<std::chrono::milliseconds> AlertLimiter::summaryDue(std::chrono::milliseconds now) const
{
    if (m_held == 0)
        return std::nullopt;
    if (qsizetype(m_shown.size()) < m_limits.perWindow)
        return now;
    // The window has room again when its oldest showing leaves it.
    const std::chrono::milliseconds leaves = m_shown[m_shown.size() - m_limits.perWindow] + m_limits.window;
    return std::max(now, leaves);
}

void AlertLimiter::clear()
{
    m_alerted.clear();
    m_order.clear();
    m_shown.clear();
    m_held = 0;
}

bool AlertLimiter::hasRoom(std::chrono::milliseconds now)
{
    while (!m_shown.empty() && now - m_shown.front() >= m_limits.window)
        m_shown.pop_front();
    return qsizetype(m_shown.size()) < m_limits.perWindow;
}

// A key's entry in the order may be stale (it alerted again later): only
// the entry that matches the key's time removes it.
void AlertLimiter::forgetExpired(std::chrono::milliseconds now)
{
    while (!m_order.empty() && now - m_order.front().first >= m_limits.reAlert)
        forgetOldest();
}

void AlertLimiter::forgetOldest()
{
    const auto &[when, key] = m_order.front();
    if (const auto it = m_alerted.constFind(key); it != m_alerted.constEnd() && *it == when)
        m_alerted.erase(it);
    m_order.pop_front();
}

} // namespace korvale::alerts
