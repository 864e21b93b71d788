#include "trafficcounter.h"

namespace korvale::traffic {

TrafficCounter::TrafficCounter(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_minuteTimer.setSingleShot(true);
    m_minuteTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_minuteTimer, &QTimer::timeout, this, &TrafficCounter::refresh);
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(DefaultRedrawInterval);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrafficCounter::onRedrawTimer);
    refresh();
}

void TrafficCounter::take(std::span<const Packet> packets)
{
    quint32 run = 0;
    bool counted = false;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const Packet &packet = packets[i];
        // Radio traffic only: the engine's own frames are not heard on air.
        if (!packet.isRadioFrame())
            continue;
        ++run;
        const bool runEnds = i + 1 == packets.size() || packets[i + 1].utc != packet.utc
                             || packets[i + 1].port != packet.port || packets[i + 1].engine != packet.engine
                             || !packets[i + 1].isRadioFrame();
        if (runEnds) {
            m_history.add(packet.utc, Line{packet.engine, packet.port}, run);
            counted = true;
            run = 0;
        }
    }
    if (counted)
        countsChanged();
}

void TrafficCounter::add(DateTime utc, int port, quint32 packets, int engine)
{
    m_history.add(utc, Line{engine, port}, packets);
    countsChanged();
}

void TrafficCounter::clear()
{
    m_history.clear();
    if (m_followsClock)
        m_history.advanceTo(m_clock.utcNow());
    m_pending = false;
    emit changed();
}

void TrafficCounter::setFollowsClock(bool follows)
{
    m_followsClock = follows;
    if (follows)
        refresh();
    else
        m_minuteTimer.stop();
}

void TrafficCounter::refresh()
{
    if (m_followsClock) {
        m_history.advanceTo(m_clock.utcNow());
        scheduleNextMinute();
    }
    emit changed();
}

void TrafficCounter::scheduleNextMinute()
{
    const qint64 intoMinute = m_clock.utcNow().msecs % TrafficHistory::MsecsPerMinute;
    m_minuteTimer.start(int(TrafficHistory::MsecsPerMinute - intoMinute) + 20);
}

void TrafficCounter::countsChanged()
{
    if (m_redrawTimer.interval() <= 0) {
        emit changed();
        return;
    }
    if (m_redrawTimer.isActive()) {
        m_pending = true;
        return;
    }
    emit changed();
    m_redrawTimer.start();
}

void TrafficCounter::onRedrawTimer()
{
    if (!std::exchange(m_pending, false))
        return;
    emit changed();
    m_redrawTimer.start();
}

} // namespace korvale::traffic
