// The program's two clock readings. Windows and core classes take a Clock
// so tests can fix the time.
#pragma once

#include "datetime.h"

#include <chrono>

namespace korvale {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual DateTime utcNow() const = 0;   // UTCNow
    virtual DateTime localNow() const = 0; // LocalNow, also the platform's Now
    // A monotonic reading for elapsed times: it never jumps when the wall
    // clock is set or switches to daylight-saving time.
    virtual std::chrono::milliseconds steadyNow() const = 0;
    // The regional time separator that ":" stands for in every form.
    virtual QChar timeSeparator() const = 0;
};

// Reads the system clock and the system locale.
class SystemClock final : public Clock
{
public:
    SystemClock();
    DateTime utcNow() const override;
    DateTime localNow() const override;
    std::chrono::milliseconds steadyNow() const override;
    QChar timeSeparator() const override { return m_separator; }

private:
    QChar m_separator = QLatin1Char(':');
};

} // namespace korvale
