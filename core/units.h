// Factors between the metric units Korvale keeps its values in and the
// units stations send or an operator reads: each defined once, exactly (the
// international foot and mile of 1959, the nautical mile of 1852 m), and
// its reverse made from it.
#pragma once

namespace korvale::units {

inline constexpr double MilesToKm = 1.609344;
inline constexpr double FeetToM = 0.3048;
inline constexpr double InchToMm = 25.4;
inline constexpr double MphToMs = 0.44704; // a mile an hour: 1609.344 m in 3600 s
inline constexpr double KnotsToKmh = 1.852;
// Inches of mercury at 0 °C, the barometer's unit in the United States.
inline constexpr double InHgToHpa = 33.8639;

inline constexpr double KmToMiles = 1.0 / MilesToKm;
inline constexpr double MToFeet = 1.0 / FeetToM;
inline constexpr double MmToInch = 1.0 / InchToMm;
inline constexpr double MsToMph = 1.0 / MphToMs;
inline constexpr double HpaToInHg = 1.0 / InHgToHpa;

} // namespace korvale::units
