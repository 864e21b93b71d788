// Numbers written with a fixed count of decimals, for the JSON writer and
// the readable line. Scaled to an integer and written digit by digit: the
// standard library's fixed-precision conversion took most of the time of a
// JSON record.
#pragma once

#include "bytegrow.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>

namespace korvale::aprs {

// Appends n bytes. QByteArray::append() of a text goes through insert(),
// which checks for aliasing and measures C strings; with the dozens of
// small pieces of a JSON record it took a fifth of korvale-convert --to
// json's time. Growing the end and copying takes a fraction of that.
inline void appendBytes(QByteArray &out, const char *p, qsizetype n)
{
    std::memcpy(growBy(out, n), p, size_t(n));
}

template<qsizetype N>
inline void appendLiteral(QByteArray &out, const char (&text)[N])
{
    appendBytes(out, text, N - 1);
}

// 10 to the power of 0 to 9: std::pow() took more time than the digits.
inline constexpr double PowerOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Appends v rounded to decimals (0 to 9) places; "-0" never shows.
// Values too large to scale go through the shortest form instead.
inline void appendFixedNumber(QByteArray &out, double v, int decimals)
{
    char buffer[48];
    const double scaled = std::round(v * PowerOfTen[decimals]);
    if (!(std::abs(scaled) < 9e15)) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        appendBytes(out, buffer, r.ptr - buffer);
        return;
    }
    long long n = static_cast<long long>(scaled);
    const bool negative = n < 0;
    if (negative)
        n = -n;
    char *end = buffer + sizeof buffer;
    char *p = end;
    for (int i = 0; i < decimals; ++i) {
        *--p = char('0' + n % 10);
        n /= 10;
    }
    if (decimals > 0)
        *--p = '.';
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    if (negative)
        *--p = '-';
    appendBytes(out, p, end - p);
}

} // namespace korvale::aprs
