#include "aprs.h"

#include "units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvale::aprs {

namespace {

using units::FeetToM;
using units::InchToMm;
using units::KnotsToKmh;
using units::MilesToKm;
using units::MphToMs;
constexpr double KnotsToMs = KnotsToKmh / 3.6;
constexpr double HundredthInchToMm = InchToMm / 100;
// One minute of latitude is about a nautical mile. Resolutions built on it are north-south
// distances, and the same figure serves for longitude, whose minute is shorter away from the
// equator.
constexpr double MetresPerMinute = 1852.0;
// One step of a compressed latitude (1/380926 degree), the finer of the two.
constexpr double CompressedResolutionM = MetresPerMinute * 60.0 / 380926.0;

// Compares character codes instead of calling the C library, so the locale plays no part, and a
// byte above 127, which may be negative as a char, is simply no digit.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

char toUpper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// '!' is 33 and '{' is 123, which gives the 91 digits 0 to 90 once 33 is taken off.
bool isBase91(char c)
{
    return c >= '!' && c <= '{';
}

// The -1 must be tested before digits are combined: decodeNmea does so itself, ultimeterField
// relies on isUltimeterField having done it.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Moves only the end of the view, the bytes stay as they are. Tabs and zero bytes are not trimmed.
QByteArrayView trimmedRight(QByteArrayView v)
{
    while (!v.isEmpty() && (v.back() == ' ' || v.back() == '\r' || v.back() == '\n'))
        v.chop(1);
    return v;
}

QByteArrayView trimmedLeft(QByteArrayView v)
{
    while (!v.isEmpty() && v.front() == ' ')
        v = v.sliced(1);
    return v;
}

// An empty view is no number, so callers need no emptiness test of their own before they parse.
bool allDigits(QByteArrayView v)
{
    if (v.isEmpty())
        return false;
    for (char c : v)
        if (!isDigit(c))
            return false;
    return true;
}

// False for an empty view too: a field that is not there must not pass for one filled with dots or
// dashes.
bool allOf(QByteArrayView v, char c)
{
    for (char x : v)
        if (x != c)
            return false;
    return !v.isEmpty();
}

// Digits only; nullopt for anything else or more than nine digits.
std::optional<int> parseUnsigned(QByteArrayView v)
{
    // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (!allDigits(v) || v.size() > 9)
        return std::nullopt;
    int n = 0;
    for (char c : v)
        n = n * 10 + (c - '0');
    return n;
}

// [-]digits[.digits] or [-].digits; nullopt for anything else.
std::optional<double> parseDecimal(QByteArrayView v)
{
    bool negative = false;
    // A leading '+' is taken as well and changes nothing.
    if (!v.isEmpty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v = v.sliced(1);
    }
    // A sign on its own ends up empty here and is refused. The limit counts what follows the sign,
    // the point included.
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
    double value = 0;
    // Holds both the weight of the next decimal and the state: 0 means that no point has been
    // seen. For "12.5" the value goes 1, 12, then the point sets the scale to 0.1 and the 5 adds
    // 0.5. A second point finds the scale no longer 0 and is refused.
    double scale = 0;
    int digits = 0;
    for (char c : v) {
        if (isDigit(c)) {
            ++digits;
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                value += (c - '0') * scale;
                scale /= 10;
            }
        } else if (c == '.' && scale == 0) {
            scale = 0.1;
        } else {
            return std::nullopt;
        }
    }
    // "5." and ".5" are numbers, a point alone is not.
    if (digits == 0)
        return std::nullopt;
    return negative ? -value : value;
}

// The first character weighs most: "!!" is 0 and the two characters '"' and '!' make 91. The
// characters must have passed isBase91 first. Four of them reach at most 68574960, which fits even
// a 32-bit long.
long base91(QByteArrayView v)
{
    long n = 0;
    for (char c : v)
        n = n * 91 + (c - 33);
    return n;
}

// DDHHMMz, DDHHMM/ or HHMMSSh.
bool isTimestamp(QByteArrayView t)
{
    // The size is tested first because the other tests read seven bytes. Only the form is checked:
    // the digits may name a day or an hour that does not exist.
    return t.size() == 7 && allDigits(t.first(6)) && (t[6] == 'z' || t[6] == '/' || t[6] == 'h');
}

bool isSymbolCode(char c)
{
    // Printable ASCII without the blank.
    return c >= '!' && c <= '~';
}

// '/', '\\', or an overlay digit or capital letter.
bool isSymbolTable(char c)
{
    return c == '/' || c == '\\' || isDigit(c) || isUpper(c);
}

// The area a position stands for: hundredths of a minute, blanked digits
// counted from the right, the last one a whole degree.
constexpr std::array<int, 5> AmbiguityStepHundredths{1, 10, 100, 1000, 6000};

// Gives the middle of the area in minutes, degrees included. 49 degrees 03 minutes with both
// decimals blanked arrives as 294300 with ambiguity 2: the step is 100, so the result is 294350 /
// 100 = 2943.5 minutes, half a minute into the blanked one. The ambiguity indexes the table above,
// so it must not exceed 4.
double centreMinutes(long hundredths, int ambiguity)
{
    // An exact position is returned as sent, with no half step added.
    if (ambiguity <= 0)
        return hundredths / 100.0;
    const long step = AmbiguityStepHundredths[size_t(ambiguity)];
    return double((hundredths / step) * step + step / 2) / 100.0;
}

// The same in degrees, at most limit: at a pole or the date line the
// centre of a blanked area would lie beyond it.
double centreDegrees(long hundredths, int ambiguity, double limit)
{
    return std::min(centreMinutes(hundredths, ambiguity) / 60.0, limit);
}

// The size of the area in metres: 18.52 for a position sent in full, 111120 for one known to the
// degree.
double resolutionFor(int ambiguity)
{
    return AmbiguityStepHundredths[size_t(ambiguity)] / 100.0 * MetresPerMinute;
}

// A digit or a blank of a position; blanks count as 0.
int digitAt(const char *s, int i)
{
    // The character must already be known to be a digit or a blank, since anything else would give
    // a number outside 0 to 9.
    return s[i] == ' ' ? 0 : s[i] - '0';
}

// Returns false so that a parser can store the error and leave in one statement. The decoders that
// return nothing ignore the result.
bool setError(Packet &p, Error e)
{
    p.error = e;
    return false;
}

// ---------------------------------------------------------------------------
// Weather fields: a letter and a fixed number of characters each.

int weatherFieldWidth(char key)
{
    switch (key) {
    case 'c': case 's': case 'g': case 't': case 'r': case 'p': case 'P':
    case 'L': case 'l': case '#':
        return 3;
    case 'h':
        return 2;
    case 'b':
        return 5;
    // Not a width but the sign for "no weather key", on which parseWeatherFields stops.
    default:
        return 0;
    }
}

// Reads weather fields from the start of text and returns what follows
// them. Fields of dots or blanks are sent for "not measured": they are
// skipped and stay absent. In a positionless report the first 's' is the
// wind speed, elsewhere the snow fall.
QByteArrayView parseWeatherFields(QByteArrayView text, Weather &w, bool positionless)
{
    // Of the positionless "s004" and a later "s010", the first is 4 mph of wind and the second 10
    // inches of snow.
    bool windSpeedPending = positionless;
    while (!text.isEmpty()) {
        const char key = text.front();
        const int width = weatherFieldWidth(key);
        // An unknown letter or a field cut short ends the weather data. It is not consumed, so the
        // caller still gets it as text.
        if (width == 0 || text.size() < 1 + width)
            break;
        const QByteArrayView field = text.sliced(1, width);
        bool missing = true;
        bool valid = true;
        // A minus is accepted only as the first character of a temperature, as in "t-05".
        for (qsizetype i = 0; i < field.size(); ++i) {
            const char c = field[i];
            if (isDigit(c))
                missing = false;
            else if (!(c == '.' || c == ' ' || (c == '-' && i == 0 && key == 't')))
                valid = false;
        }
        // Checked before anything is consumed, so that words stay whole: "come" starts with the
        // key 'c', but "ome" is no field, and the text is returned from the 'c' on.
        if (!valid)
            break;
        // From here the field counts as read, whatever its value, so that dots for an absent
        // sensor do not turn up in the comment.
        text = text.sliced(1 + width);
        const bool windSpeed = key == 's' && windSpeedPending;
        // Cleared even when the wind speed was sent as dots: the field has had its place, and the
        // next 's' is snow.
        if (key == 's')
            windSpeedPending = false;
        if (missing)
            continue;
        const std::optional<double> value = parseDecimal(field);
        if (!value) // digits mixed with dots or blanks: unreadable, so absent
            continue;
        const double v = *value;
        // The values arrive in the units of the report and are stored as metric ones: "t077" is 77
        // degrees Fahrenheit and becomes 25 Celsius, "b10132" becomes 1013.2 hPa.
        switch (key) {
        case 'c': w.windDirectionDeg = v; break;
        case 's':
            if (windSpeed)
                w.windSpeedMs = v * MphToMs;
            else
                w.snow24hMm = v * InchToMm;
            break;
        case 'g': w.windGustMs = v * MphToMs; break;
        case 't': w.temperatureC = (v - 32.0) * 5.0 / 9.0; break;
        case 'r': w.rain1hMm = v * HundredthInchToMm; break;
        case 'p': w.rain24hMm = v * HundredthInchToMm; break;
        case 'P': w.rainMidnightMm = v * HundredthInchToMm; break;
        // Two digits have no room for 100, so "00" stands for it.
        case 'h': w.humidityPct = v == 0 ? 100.0 : v; break;
        case 'b': w.pressureHpa = v / 10.0; break;
        case 'L': w.luminosityWm2 = v; break;
        // The small letter carries the thousand that three digits cannot: "l123" is 1123.
        case 'l': w.luminosityWm2 = v + 1000.0; break;
        default: break; // '#': the raw rain counter, kept in the text only
        }
    }
    return text;
}

// What a weather station can have measured, with room beyond the records
// (a 113 m/s gust, -89 and +57 °C, 870 and 1084 hPa, 1825 mm of rain in a
// day): anything outside comes of a fault or a field full of ones (an
// Ultimeter's FFFF), so it is left out and named rather than shown.
struct WeatherLimit
{
    OptionalNumber Weather::*value;
    WeatherValue name;
    double low;
    double high;
};
constexpr std::array WeatherLimits{
    WeatherLimit{&Weather::windDirectionDeg, WeatherValue::WindDirection, 0, 360},
    WeatherLimit{&Weather::windSpeedMs, WeatherValue::WindSpeed, 0, 150},
    WeatherLimit{&Weather::windGustMs, WeatherValue::WindGust, 0, 150},
    WeatherLimit{&Weather::temperatureC, WeatherValue::Temperature, -100, 100},
    WeatherLimit{&Weather::humidityPct, WeatherValue::Humidity, 0, 100},
    WeatherLimit{&Weather::pressureHpa, WeatherValue::Pressure, 300, 1100},
    WeatherLimit{&Weather::rain1hMm, WeatherValue::Rain1h, 0, 2000},
    WeatherLimit{&Weather::rain24hMm, WeatherValue::Rain24h, 0, 2000},
    WeatherLimit{&Weather::rainMidnightMm, WeatherValue::RainMidnight, 0, 2000},
    WeatherLimit{&Weather::luminosityWm2, WeatherValue::Luminosity, 0, 2000},
    WeatherLimit{&Weather::snow24hMm, WeatherValue::Snow24h, 0, 2000},
};

void limitWeather(Weather &w)
{
    for (const WeatherLimit &limit : WeatherLimits) {
        OptionalNumber &v = w.*limit.value;
        if (v && !(*v >= limit.low && *v <= limit.high)) {
            v.reset();
            w.outOfRange |= quint16(1u << unsigned(limit.name));
        }
    }
}

// ---------------------------------------------------------------------------
// Comment: an /A= altitude, a !DAO! for extra precision and base-91
// telemetry, anywhere in it.

// The DAO's third character after the datum: a digit (or blank) for a
// thousandth of a minute, or base 91 for 1/91 of a hundredth.
void applyDao(Packet &p, QByteArrayView dao)
{
    const char datum = dao[0];
    const bool human = isUpper(datum);
    double latExtra = 0;
    double lonExtra = 0;
    double resolution = 0;
    if (human) {
        if (dao[1] == ' ')
            return; // datum only
        latExtra = (dao[1] - '0') * 0.001;
        lonExtra = (dao[2] - '0') * 0.001;
        resolution = 0.001 * MetresPerMinute;
    } else {
        latExtra = (dao[1] - 33) / 91.0 * 0.01;
        lonExtra = (dao[2] - 33) / 91.0 * 0.01;
        resolution = 0.01 / 91.0 * MetresPerMinute;
    }
    // Only a position sent to the hundredth of a minute gets the extra digits.
    if (!p.hasPosition() || p.ambiguity != 0
        || (p.format != Format::Uncompressed && p.format != Format::MicE))
        return;
    // The extra digits refine a position; at a pole or the date line they
    // would carry it off the globe.
    p.latitude = std::clamp(*p.latitude + std::copysign(latExtra / 60.0, *p.latitude), -90.0, 90.0);
    p.longitude = std::clamp(*p.longitude + std::copysign(lonExtra / 60.0, *p.longitude), -180.0, 180.0);
    p.resolutionM = resolution;
}

bool isAltitudeAt(QByteArrayView c, qsizetype i)
{
    // Nine bytes in all, "/A=" and six characters. The length is tested first so that the reads
    // after it stay inside the view.
    if (i + 9 > c.size() || c[i] != '/' || c[i + 1] != 'A' || c[i + 2] != '=')
        return false;
    const QByteArrayView v = c.sliced(i + 3, 6);
    // A minus takes the place of one digit: "/A=-00012" is 12 feet below sea level.
    return allDigits(v) || (v[0] == '-' && allDigits(v.sliced(1)));
}

// "!W27!" (an upper-case datum, digits or blanks) or "!w%T!" (a lower-case
// datum, base-91 values 0-90); other text between two '!' stays comment.
bool isDaoAt(QByteArrayView c, qsizetype i)
{
    // The closing '!' is part of the test, so a lone exclamation mark in a sentence is not
    // mistaken for extra digits.
    if (i + 5 > c.size() || c[i] != '!' || c[i + 4] != '!')
        return false;
    const char datum = c[i + 1];
    const char a = c[i + 2];
    const char b = c[i + 3];
    if (isUpper(datum))
        return (isDigit(a) && isDigit(b)) || (a == ' ' && b == ' ');
    if (datum >= 'a' && datum <= 'z')
        return a >= '!' && a <= '{' && b >= '!' && b <= '{';
    return false;
}

// The texts of the telemetry numbers a comment sends in base 91, as the
// packet's texts are views: the sequence 0-8280 in decimal (four digits
// each, leading zeros skipped by the view) and a byte's eight bits, B1 (the
// lowest) first, as a T# report writes them.
constexpr int MaxBase91Pair = 91 * 91 - 1;

constexpr auto SequenceDigits = [] {
    std::array<char, (MaxBase91Pair + 1) * 4> t{};
    for (int n = 0; n <= MaxBase91Pair; ++n) {
        for (int k = 3, v = n; k >= 0; --k, v /= 10)
            t[size_t(n * 4 + k)] = char('0' + v % 10);
    }
    return t;
}();

constexpr auto BitDigits = [] {
    std::array<char, 256 * 8> t{};
    for (int n = 0; n < 256; ++n) {
        for (int k = 0; k < 8; ++k)
            t[size_t(n * 8 + k)] = (n >> k) & 1 ? '1' : '0';
    }
    return t;
}();

QByteArrayView sequenceText(int n)
{
    const int digits = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : 4;
    return QByteArrayView(SequenceDigits.data() + n * 4 + (4 - digits), digits);
}

// A part of a comment the decoder reads and takes out.
struct Cut
{
    qsizetype from = 0;
    qsizetype size = 0;

    qsizetype end() const { return from + size; }
    bool contains(qsizetype i) const { return i >= from && i < end(); }
};

// The text between two '|' of base-91 comment telemetry (1.2): a sequence
// and one to five values of two characters each, then, after five, the
// digital bits as a sixth pair.
bool isCommentTelemetry(QByteArrayView body)
{
    if (body.size() < 4 || body.size() > 14 || body.size() % 2 != 0)
        return false;
    for (char c : body)
        if (!isBase91(c))
            return false;
    return body.size() < 14 || base91(body.sliced(12)) <= 255;
}

// Reads the first comment telemetry into p and returns where it stands; an
// empty cut when there is none. A bar that opens none may close the one
// before the telemetry: "a|b|ss11|".
Cut takeCommentTelemetry(Packet &p, QByteArrayView comment)
{
    for (qsizetype open = comment.indexOf('|'); open >= 0;) {
        const qsizetype close = comment.indexOf('|', open + 1);
        if (close < 0)
            break;
        const QByteArrayView body = comment.sliced(open + 1, close - open - 1);
        if (isCommentTelemetry(body)) {
            Telemetry &t = p.telemetry;
            t.sequence = sequenceText(int(base91(body.first(2))));
            for (qsizetype i = 2; i + 2 <= body.size() && t.valueCount < MaxTelemetryValues; i += 2)
                t.values[t.valueCount++] = double(base91(body.sliced(i, 2)));
            if (body.size() == 14)
                t.bits = QByteArrayView(BitDigits.data() + base91(body.sliced(12)) * 8, 8);
            return {open, close - open + 1};
        }
        open = close;
    }
    return {};
}

// The comment without its cuts, given in the order they stand. A cut at
// the start or the end takes the blanks beside it, one between two words
// one of their blanks, so that "Going !W55! home" reads "Going home".
void setComment(Packet &p, QByteArrayView comment, std::span<const Cut> cuts)
{
    std::array<QByteArrayView, 4> parts;
    size_t n = 0;
    qsizetype at = 0;
    for (const Cut &cut : cuts) {
        parts[n++] = comment.sliced(at, cut.from - at);
        at = cut.end();
    }
    parts[n++] = comment.sliced(at);

    // The comment is trimmed on the right already, not on the left: its
    // own leading blanks stay, as elsewhere.
    for (size_t i = 1; i < n && parts[i - 1].isEmpty(); ++i)
        parts[i] = trimmedLeft(parts[i]);
    for (size_t i = n - 1; i > 0 && parts[i].isEmpty(); --i)
        parts[i - 1] = trimmedRight(parts[i - 1]);
    std::array<QByteArrayView, 4> kept;
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (parts[i].isEmpty())
            continue;
        if (k > 0 && kept[k - 1].endsWith(' ') && parts[i].startsWith(' '))
            kept[k - 1].chop(1);
        kept[k++] = parts[i];
    }
    if (k <= 1) {
        p.comment.setView(k == 1 ? kept[0] : QByteArrayView());
        return;
    }
    if (!p.comment.setJoined(std::span<const QByteArrayView>(kept.data(), k))) {
        // Too long to join: the text from the first part to the last, the
        // marks between them left in place.
        const char *first = kept[0].data();
        p.comment.setView(QByteArrayView(first, kept[k - 1].data() + kept[k - 1].size() - first));
    }
}

// Reads the comment's telemetry (but not in a T# report, which has its
// own), its first /A= altitude (unless the position gave one) and its first
// !DAO!, and keeps the rest as the comment. Telemetry is looked for first:
// base 91 holds '!', capitals and digits, so its text may look like a DAO.
void finishComment(Packet &p, QByteArrayView comment)
{
    comment = trimmedRight(comment);
    const Cut telemetry = p.type == Type::Telemetry ? Cut() : takeCommentTelemetry(p, comment);
    Cut altitude;
    // Each '/' in turn (Qt's search for a text walks a hash over every byte).
    for (qsizetype i = p.altitudeM ? -1 : comment.indexOf('/'); i >= 0; i = comment.indexOf('/', i + 1)) {
        if (!telemetry.contains(i) && isAltitudeAt(comment, i)) {
            if (const std::optional<double> feet = parseDecimal(comment.sliced(i + 3, 6)))
                p.altitudeM = *feet * FeetToM;
            altitude = {i, 9};
            break;
        }
    }
    Cut dao;
    for (qsizetype i = comment.indexOf('!'); i >= 0; i = comment.indexOf('!', i + 1)) {
        if (!telemetry.contains(i) && isDaoAt(comment, i)) {
            p.dao = comment.sliced(i + 1, 3);
            applyDao(p, p.dao);
            dao = {i, 5};
            break;
        }
    }
    if (telemetry.size == 0 && altitude.size == 0 && dao.size == 0) {
        p.comment.setView(comment); // as most are
        return;
    }
    std::array<Cut, 3> cuts;
    size_t count = 0;
    for (const Cut &cut : {telemetry, altitude, dao})
        if (cut.size > 0)
            cuts[count++] = cut;
    // In the order they stand; std::sort's general path is more than three
    // need (and GCC takes it for an overrun).
    for (size_t i = 1; i < count; ++i)
        for (size_t j = i; j > 0 && cuts[j].from < cuts[j - 1].from; --j)
            std::swap(cuts[j], cuts[j - 1]);
    setComment(p, comment, std::span<const Cut>(cuts.data(), count));
}

// ---------------------------------------------------------------------------
// Positions

// "ddmm.hhN/dddmm.hhW$": returns false with the error set.
bool parseUncompressed(QByteArrayView d, Packet &p)
{
    p.format = Format::Uncompressed;
    if (d.size() < 19)
        return setError(p, Error::PositionTooShort);
    const char *s = d.data();
    if (!isDigit(s[0]) || !isDigit(s[1]) || s[4] != '.' || (s[7] != 'N' && s[7] != 'S'))
        return setError(p, Error::InvalidLatitude);
    // Blanks replace digits from the right: mm.h_ to __.__
    int blanks = 0;
    bool digitSeen = false;
    for (int i : {6, 5, 3, 2}) {
        if (s[i] == ' ') {
            if (digitSeen)
                return setError(p, Error::InvalidLatitude);
            ++blanks;
        } else if (isDigit(s[i])) {
            digitSeen = true;
        } else {
            return setError(p, Error::InvalidLatitude);
        }
    }
    const int latDegrees = (s[0] - '0') * 10 + (s[1] - '0');
    const int latMinutes = digitAt(s, 2) * 10 + digitAt(s, 3);
    const long latHundredths = (latDegrees * 60L + latMinutes) * 100 + digitAt(s, 5) * 10 + digitAt(s, 6);
    if (latMinutes >= 60 || latHundredths > 90L * 6000)
        return setError(p, Error::InvalidLatitude);
    p.ambiguity = quint8(blanks);
    p.resolutionM = resolutionFor(blanks);
    const double lat = centreDegrees(latHundredths, blanks, 90.0);
    p.latitude = s[7] == 'S' ? -lat : lat;

    if (!isSymbolTable(s[8]))
        return setError(p, Error::InvalidSymbolTable);
    p.symbol[0] = s[8];

    // The longitude takes the latitude's ambiguity, whether or not its own
    // digits are blanked too; blanked deeper, it would be read as minutes
    // nobody sent.
    const char *o = s + 9;
    if (!isDigit(o[0]) || !isDigit(o[1]) || !isDigit(o[2]) || o[5] != '.' || (o[8] != 'E' && o[8] != 'W'))
        return setError(p, Error::InvalidLongitude);
    int lonBlanks = 0;
    digitSeen = false;
    for (int i : {7, 6, 4, 3}) {
        if (o[i] == ' ') {
            if (digitSeen)
                return setError(p, Error::InvalidLongitude);
            ++lonBlanks;
        } else if (isDigit(o[i])) {
            digitSeen = true;
        } else {
            return setError(p, Error::InvalidLongitude);
        }
    }
    if (lonBlanks > blanks)
        return setError(p, Error::LongitudeTooAmbiguous);
    const int lonDegrees = (o[0] - '0') * 100 + (o[1] - '0') * 10 + (o[2] - '0');
    const int lonMinutes = digitAt(o, 3) * 10 + digitAt(o, 4);
    const long lonHundredths = (lonDegrees * 60L + lonMinutes) * 100 + digitAt(o, 6) * 10 + digitAt(o, 7);
    if (lonMinutes >= 60 || lonHundredths > 180L * 6000)
        return setError(p, Error::InvalidLongitude);
    const double lon = centreDegrees(lonHundredths, blanks, 180.0);
    p.longitude = o[8] == 'W' ? -lon : lon;

    if (!isSymbolCode(s[18]))
        return setError(p, Error::InvalidSymbolCode);
    p.symbol[1] = s[18];
    return true;
}

// Digits are absent on purpose: a position that starts with a digit is an uncompressed one, so
// digit overlays are sent as the letters a to j.
bool isCompressedTable(char c)
{
    return c == '/' || c == '\\' || isUpper(c) || (c >= 'a' && c <= 'j');
}

// "/YYYYXXXX$csT"
bool parseCompressed(QByteArrayView d, Packet &p)
{
    p.format = Format::Compressed;
    if (d.size() < 13)
        return setError(p, Error::CompressedTooShort);
    for (int i = 1; i <= 8; ++i)
        if (!isBase91(d[i]))
            return setError(p, Error::InvalidCompressed);
    const double lat = 90.0 - base91(d.sliced(1, 4)) / 380926.0;
    if (lat < -90.0)
        return setError(p, Error::InvalidLatitude);
    p.latitude = lat;
    const double lon = -180.0 + base91(d.sliced(5, 4)) / 190463.0;
    if (lon > 180.0)
        return setError(p, Error::InvalidLongitude);
    p.longitude = lon;
    p.resolutionM = CompressedResolutionM;
    // Overlays a-j stand for the digits 0-9.
    const char table = d[0];
    p.symbol[0] = table >= 'a' && table <= 'j' ? char('0' + (table - 'a')) : table;
    if (!isSymbolCode(d[9]))
        return setError(p, Error::InvalidSymbolCode);
    p.symbol[1] = d[9];

    const char c = d[10];
    const char s = d[11];
    const char t = d[12];
    if (c == ' ')
        return true; // no course, speed, range or altitude; T is ignored
    if (!isBase91(c) || !isBase91(s) || !isBase91(t))
        return setError(p, Error::InvalidCompressed);
    const int type = (t - 33) & 0x3f; // bits 6 and 7 are not used
    p.compressionType = quint8(type);
    const int cv = c - 33;
    const int sv = s - 33;
    const bool gga = ((type >> 3) & 3) == 2;
    if (gga) {
        p.altitudeM = std::pow(1.002, cv * 91 + sv) * FeetToM;
    } else if (cv <= 89) {
        const double knots = std::pow(1.08, sv) - 1.0;
        if (p.symbol[1] == '_') {
            p.weather.windDirectionDeg = cv * 4.0;
            p.weather.windSpeedMs = knots * KnotsToMs;
        } else {
            p.courseDeg = cv * 4.0;
            p.speedKmh = knots * KnotsToKmh;
        }
    } else if (c == '{') {
        p.rangeKm = 2.0 * std::pow(1.08, sv) * MilesToKm;
    }
    return true;
}

// Accepts the fillers for an unknown value too. parseUnsigned then gives nothing for them, so the
// field stays absent.
bool isCourseSpeedPart(QByteArrayView v)
{
    return allDigits(v) || allOf(v, '.') || allOf(v, ' ');
}

// The seven bytes after an uncompressed position's symbol, when they are
// one of the data extensions; returns what follows them.
QByteArrayView parseExtension(QByteArrayView rest, Packet &p)
{
    if (rest.size() < 7)
        return rest;
    const QByteArrayView ext = rest.first(7);
    if (ext[3] == '/' && isCourseSpeedPart(ext.first(3)) && isCourseSpeedPart(ext.sliced(4, 3))) {
        const std::optional<int> course = parseUnsigned(ext.first(3));
        const std::optional<int> speed = parseUnsigned(ext.sliced(4, 3));
        if (p.symbol[1] == '_') {
            if (course)
                p.weather.windDirectionDeg = *course;
            if (speed) // knots, as the reference gives DIR/SPD (the weather fields are mph)
                p.weather.windSpeedMs = *speed * KnotsToMs;
        } else {
            if (course && *course != 0 && *course <= 360) // 000 is "unknown"
                p.courseDeg = *course;
            if (speed)
                p.speedKmh = *speed * KnotsToKmh;
        }
        return rest.sliced(7);
    }
    if (ext.startsWith("PHG") && phgValues(ext.sliced(3))) {
        // PHGR (1.2): a fifth character, the beacons per hour, and a '/'
        // that ends the field, unless it starts an altitude.
        if (rest.size() >= 9 && rest[8] == '/' && phgValues(rest.sliced(3, 5))) {
            p.phg = rest.sliced(3, 5);
            return rest.sliced(isAltitudeAt(rest, 8) ? 8 : 9);
        }
        p.phg = ext.sliced(3);
        return rest.sliced(7);
    }
    if (ext.startsWith("RNG") && allDigits(ext.sliced(3))) {
        p.rangeKm = *parseUnsigned(ext.sliced(3)) * MilesToKm;
        return rest.sliced(7);
    }
    if (ext.startsWith("DFS") && allDigits(ext.sliced(3))) {
        p.dfs = ext.sliced(3);
        return rest.sliced(7);
    }
    return rest;
}

// A weather position's text after its fields: the software and unit when
// it looks like them (up to five characters, no blank), otherwise a comment.
void finishWeatherText(Packet &p, QByteArrayView rest)
{
    const QByteArrayView trimmed = trimmedRight(rest);
    if (!trimmed.isEmpty() && trimmed.size() <= 5 && !trimmed.contains(' ')) {
        p.weather.software = trimmed;
        return;
    }
    finishComment(p, rest);
}

// A position with what follows it: extension, weather data, comment.
bool parsePositionBody(QByteArrayView body, Packet &p)
{
    if (body.isEmpty())
        return setError(p, Error::PositionTooShort);
    QByteArrayView rest;
    if (isDigit(body[0])) {
        if (!parseUncompressed(body, p))
            return false;
        rest = parseExtension(body.sliced(19), p);
    } else if (isCompressedTable(body[0])) {
        if (!parseCompressed(body, p))
            return false;
        rest = body.sliced(13);
    } else {
        return setError(p, Error::InvalidLatitude);
    }
    if (p.symbol[1] == '_') {
        rest = parseWeatherFields(rest, p.weather, false);
        limitWeather(p.weather);
        if (p.weather.hasData() || p.weather.outOfRange) {
            if (p.type == Type::Position)
                p.type = Type::Weather;
            finishWeatherText(p, rest);
            return true;
        }
    }
    finishComment(p, rest);
    return true;
}

// ---------------------------------------------------------------------------
// Mic-E

struct MicEDigit
{
    // A default value is invalid, which is how micEDigit reports a character it does not know.
    int digit = 0;     // -1 for a blank
    int bit = 0;       // 0, or 1 for a set message bit
    bool custom = false;
    bool valid = false;
};

// A destination character holds a digit and one bit: 'S' is 3 with the bit set, '3' is the same
// digit without it. In the first three characters the bits make up the message, in the last three
// they are north, the longitude offset and west. The custom letters A to K are valid only in the
// first three.
MicEDigit micEDigit(char c, bool messageByte)
{
    if (isDigit(c))
        return {c - '0', 0, false, true};
    if (messageByte && c >= 'A' && c <= 'J')
        return {c - 'A', 1, true, true};
    if (messageByte && c == 'K')
        return {-1, 1, true, true};
    if (c == 'L')
        return {-1, 0, false, true};
    if (c >= 'P' && c <= 'Y')
        return {c - 'P', 1, false, true};
    if (c == 'Z')
        return {-1, 1, false, true};
    return {};
}

// The 1.2 device codes end the text: after a '`' type byte always two
// bytes (maker, model; Yaesu's "_ " ends in a blank), after a '\'' only
// TinyTrak's '|' and a digit (other trackers send none), after a Kenwood
// '>' or ']' an '=' or '^' when there is one. Returns the text before it.
QByteArrayView micEDeviceCode(QByteArrayView rest, Packet &p)
{
    if (p.micEType.isEmpty())
        return rest;
    while (!rest.isEmpty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.chop(1);
    qsizetype size = 0;
    switch (p.micEType[0]) {
    case '`':
        size = 2;
        break;
    case '\'':
        size = rest.size() >= 2 && rest[rest.size() - 2] == '|' && isDigit(rest.back()) ? 2 : 0;
        break;
    default:
        rest = trimmedRight(rest);
        size = !rest.isEmpty() && (rest.back() == '=' || rest.back() == '^') ? 1 : 0;
        break;
    }
    if (size > 0 && rest.size() >= size) {
        p.micEDevice = rest.last(size);
        rest.chop(size);
    }
    return rest;
}

void decodeMicE(QByteArrayView destination, QByteArrayView info, Packet &p)
{
    p.type = Type::Position;
    p.format = Format::MicE;
    const qsizetype dash = destination.indexOf('-');
    if (dash >= 0)
        destination = destination.first(dash);
    destination = trimmedRight(destination);
    if (destination.size() != 6) {
        setError(p, Error::InvalidMicEDestination);
        return;
    }
    std::array<MicEDigit, 6> d;
    for (int i = 0; i < 6; ++i) {
        d[size_t(i)] = micEDigit(destination[i], i < 3);
        if (!d[size_t(i)].valid) {
            setError(p, Error::InvalidMicEDestination);
            return;
        }
    }
    // Message bits A, B, C.
    bool anyCustom = false;
    bool anyStandard = false;
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
        const MicEDigit &m = d[size_t(i)];
        bits = bits << 1 | m.bit;
        p.micEBits[size_t(i)] = m.bit ? '1' : '0';
        if (m.bit) {
            anyCustom = anyCustom || m.custom;
            anyStandard = anyStandard || !m.custom;
        }
    }
    if (bits == 0)
        p.micEMessage = MicEMessage::Emergency;
    else if (anyCustom && anyStandard)
        p.micEMessage = MicEMessage::Unknown;
    else
        p.micEMessage = MicEMessage(int(anyCustom ? MicEMessage::Custom0 : MicEMessage::OffDuty) + (7 - bits));

    // Latitude: blanks from the right, as in an uncompressed position.
    int blanks = 0;
    bool digitSeen = false;
    for (int i : {5, 4, 3, 2, 1, 0}) {
        if (d[size_t(i)].digit < 0) {
            if (digitSeen || i < 2) {
                setError(p, Error::InvalidMicEDestination);
                return;
            }
            ++blanks;
        } else {
            digitSeen = true;
        }
    }
    auto digit = [&](int i) { return std::max(d[size_t(i)].digit, 0); };
    const int latDegrees = digit(0) * 10 + digit(1);
    const int latMinutes = digit(2) * 10 + digit(3);
    const long latHundredths = (latDegrees * 60L + latMinutes) * 100 + digit(4) * 10 + digit(5);
    if (latMinutes >= 60 || latHundredths > 90L * 6000) {
        setError(p, Error::InvalidLatitude);
        return;
    }
    const bool north = d[3].bit != 0;
    const bool lonOffset = d[4].bit != 0;
    const bool west = d[5].bit != 0;
    p.ambiguity = quint8(blanks);
    p.resolutionM = resolutionFor(blanks);
    const double lat = centreDegrees(latHundredths, blanks, 90.0);
    p.latitude = north ? lat : -lat;

    if (info.size() < 9) {
        setError(p, Error::MicETooShort);
        return;
    }
    auto byteAt = [&](int i) { return int(uchar(info[i])) - 28; };
    // Degrees 0-9 and minutes 0-9 are sent shifted up (d+118 with the
    // offset, m+88), so the bytes below those ranges are never valid.
    if (uchar(info[1]) < 38 || uchar(info[1]) > 127 || uchar(info[2]) < 38 || uchar(info[2]) > 97) {
        setError(p, Error::InvalidLongitude);
        return;
    }
    int lonDegrees = byteAt(1) + (lonOffset ? 100 : 0);
    if (lonDegrees >= 180 && lonDegrees <= 189)
        lonDegrees -= 80;
    else if (lonDegrees >= 190 && lonDegrees <= 199)
        lonDegrees -= 190;
    int lonMinutes = byteAt(2);
    if (lonMinutes >= 60)
        lonMinutes -= 60;
    const int lonHundredths = byteAt(3);
    if (byteAt(1) < 0 || lonDegrees > 179 || lonMinutes < 0 || lonMinutes >= 60 || lonHundredths < 0
        || lonHundredths > 99) {
        setError(p, Error::InvalidLongitude);
        return;
    }
    const double lon = centreDegrees((lonDegrees * 60L + lonMinutes) * 100 + lonHundredths, blanks, 180.0);
    p.longitude = west ? -lon : lon;

    const int sp = byteAt(4);
    const int dc = byteAt(5);
    const int se = byteAt(6);
    if (sp >= 0 && dc >= 0 && se >= 0) {
        int speed = sp * 10 + dc / 10;
        int course = (dc % 10) * 100 + se;
        if (speed >= 800)
            speed -= 800;
        if (course >= 400)
            course -= 400;
        if (course > 0 && course <= 360)
            p.courseDeg = course;
        p.speedKmh = speed * KnotsToKmh;
    }
    if (!isSymbolTable(info[8])) {
        setError(p, Error::InvalidSymbolTable);
        return;
    }
    p.symbol[0] = info[8];
    if (!isSymbolCode(info[7])) {
        setError(p, Error::InvalidSymbolCode);
        return;
    }
    p.symbol[1] = info[7];

    QByteArrayView rest = info.sliced(9);
    // A device type byte, then an altitude "xxx}" in metres above -10 km.
    if (!rest.isEmpty() && (rest[0] == '>' || rest[0] == ']' || rest[0] == '`' || rest[0] == '\'')) {
        p.micEType = rest.first(1);
        rest = rest.sliced(1);
    }
    if (rest.size() >= 4 && rest[3] == '}' && isBase91(rest[0]) && isBase91(rest[1]) && isBase91(rest[2])) {
        p.altitudeM = double(base91(rest.first(3)) - 10000);
        rest = rest.sliced(4);
    }
    rest = micEDeviceCode(rest, p);
    finishComment(p, rest);
}

// ---------------------------------------------------------------------------
// NMEA

// "ddmm.mmmm" or "dddmm.mmmm" and a hemisphere letter.
std::optional<double> nmeaCoordinate(QByteArrayView v, QByteArrayView hemisphere, int degreeDigits,
                                     char negative, char positive, int *decimals)
{
    // "4530.600" with two degree digits has four digits before the point, so it splits into 45 and
    // 30.600 and gives 45.51, with 3 decimals reported. The count before the point must be exact,
    // since it alone tells where the degrees end.
    const qsizetype dot = v.indexOf('.');
    const qsizetype whole = dot < 0 ? v.size() : dot;
    if (whole != degreeDigits + 2 || hemisphere.size() != 1
        || (hemisphere[0] != negative && hemisphere[0] != positive))
        return std::nullopt;
    const std::optional<int> degrees = parseUnsigned(v.first(degreeDigits));
    const std::optional<double> minutes = parseDecimal(v.sliced(degreeDigits));
    if (!degrees || !minutes || *minutes >= 60.0)
        return std::nullopt;
    *decimals = dot < 0 ? 0 : int(v.size() - dot - 1);
    const double value = *degrees + *minutes / 60.0;
    if (value > (degreeDigits == 2 ? 90.0 : 180.0))
        return std::nullopt;
    return hemisphere[0] == negative ? -value : value;
}

void decodeNmea(QByteArrayView info, Packet &p)
{
    p.type = Type::Position;
    p.format = Format::Nmea;
    // The '$' is dropped here because the checksum does not cover it.
    QByteArrayView sentence = trimmedRight(info).sliced(1);
    const qsizetype star = sentence.lastIndexOf('*');
    // A sentence without '*' is accepted unchecked. Where there is one, it must be followed by
    // exactly two hex digits that match the exclusive or of the characters before it.
    if (star >= 0) {
        const QByteArrayView sum = sentence.sliced(star + 1);
        sentence = sentence.first(star);
        int computed = 0;
        for (char c : sentence)
            computed ^= uchar(c);
        if (sum.size() != 2 || hexValue(sum[0]) < 0 || hexValue(sum[1]) < 0
            || hexValue(sum[0]) * 16 + hexValue(sum[1]) != computed) {
            setError(p, Error::BadNmeaChecksum);
            return;
        }
    }
    constexpr int MaxFields = 16;
    std::array<QByteArrayView, MaxFields> f;
    int count = 0;
    qsizetype start = 0;
    // Stops at the first end of text or when the array is full, in which case later fields are
    // ignored. Fields that were not sent stay empty views, so the reads below may go past count.
    while (count < MaxFields) {
        const qsizetype comma = sentence.indexOf(',', start);
        f[size_t(count++)] = sentence.sliced(start, (comma < 0 ? sentence.size() : comma) - start);
        if (comma < 0)
            break;
        start = comma + 1;
    }
    const QByteArrayView id = f[0];
    // Two characters for the talker, which is ignored, and three for the kind of sentence.
    if (id.size() != 5) {
        setError(p, Error::UnsupportedNmea);
        return;
    }
    const QByteArrayView kind = id.sliced(2);
    int latField = 0;
    int timeField = 0;
    int needed = 0;
    if (kind == "RMC") {
        timeField = 1, latField = 3, needed = 9;
    } else if (kind == "GGA") {
        timeField = 1, latField = 2, needed = 10;
    } else if (kind == "GLL") {
        timeField = 5, latField = 1, needed = 6;
    } else {
        setError(p, Error::UnsupportedNmea);
        return;
    }
    // Covers the fields that are read without asking whether they came. The GGA altitude unit and
    // the GLL status lie beyond it and are handled where they are read.
    if (count < needed) {
        setError(p, Error::InvalidNmea);
        return;
    }
    p.timestamp = f[size_t(timeField)];
    int latDecimals = 0;
    int lonDecimals = 0;
    const auto lat = nmeaCoordinate(f[size_t(latField)], f[size_t(latField + 1)], 2, 'S', 'N', &latDecimals);
    if (!lat) {
        setError(p, Error::InvalidLatitude);
        return;
    }
    p.latitude = *lat;
    const auto lon = nmeaCoordinate(f[size_t(latField + 2)], f[size_t(latField + 3)], 3, 'W', 'E', &lonDecimals);
    if (!lon) {
        setError(p, Error::InvalidLongitude);
        return;
    }
    p.longitude = *lon;
    // The coarser of the two coordinates decides: with three decimals in one and four in the
    // other, the result is 1.852 m.
    p.resolutionM = MetresPerMinute / std::pow(10.0, std::min(latDecimals, lonDecimals));
    if (kind == "RMC") {
        // An empty field does not parse, so speed and course stay absent then.
        if (const auto knots = parseDecimal(f[7]); knots && *knots >= 0)
            p.speedKmh = *knots * KnotsToKmh;
        if (const auto course = parseDecimal(f[8]); course && *course >= 0 && *course <= 360)
            p.courseDeg = *course;
        // Tested last, so that the position in the sentence is still stored beside the error.
        if (f[2] != "A")
            setError(p, Error::InvalidNmea); // 'V': the receiver has no fix
    } else if (kind == "GGA") {
        // A missing unit is taken as metres, and any other unit leaves the altitude out.
        if (f[10] == "M" || f[10].isEmpty())
            if (const auto metres = parseDecimal(f[9]))
                p.altitudeM = *metres;
        // Quality 0 or none at all means that there is no fix.
        if (f[6] == "0" || f[6].isEmpty())
            setError(p, Error::InvalidNmea);
    } else if (count > 6 && f[6] != "A") {
        // A GLL sentence that ends with the time has no status to test and is accepted.
        setError(p, Error::InvalidNmea);
    }
}

// ---------------------------------------------------------------------------
// Peet Bros Ultimeter: four hex digits a field, "----" when not measured.

std::optional<int> ultimeterField(QByteArrayView v)
{
    // Dashes mean not measured, which has to stay apart from a measured 0. The hex digits below
    // have been checked by isUltimeterField.
    if (allOf(v, '-'))
        return std::nullopt;
    int n = 0;
    for (char c : v)
        n = n * 16 + hexValue(c);
    return n;
}

bool isUltimeterField(QByteArrayView v)
{
    if (v.size() != 4)
        return false;
    if (allOf(v, '-'))
        return true;
    for (char c : v)
        if (hexValue(c) < 0)
            return false;
    return true;
}

// Which field holds what, from 0; -1 for none.
struct UltimeterLayout
{
    // Positions in the row of four-digit fields, which is the same data in a different arrangement
    // for each of the two records.
    int windPeak, windDirection, temperature, pressure, humidity, rainToday, windAverage;
};
constexpr UltimeterLayout PacketMode{0, 1, 2, 4, 8, 11, 12};   // $ULTW
constexpr UltimeterLayout CompleteRecord{0, 1, 2, 4, 6, 10, 11}; // !!

void decodeUltimeter(QByteArrayView data, const UltimeterLayout &layout, bool peakIsGust, Packet &p)
{
    p.type = Type::Weather;
    p.format = Format::Ultimeter;
    std::array<std::optional<int>, 16> values;
    int count = 0;
    while (count < int(values.size()) && isUltimeterField(data.first(std::min<qsizetype>(4, data.size())))) {
        values[size_t(count++)] = ultimeterField(data.first(4));
        data = data.sliced(4);
    }
    if (count == 0) {
        setError(p, Error::InvalidUltimeter);
        return;
    }
    Weather &w = p.weather;
    auto at = [&](int i) { return i < count ? values[size_t(i)] : std::nullopt; };
    const double KphTenthsToMs = 0.1 / 3.6;
    if (auto v = at(layout.windDirection))
        w.windDirectionDeg = (*v & 0xff) * 360.0 / 256.0;
    if (auto v = at(layout.windAverage))
        w.windSpeedMs = *v * KphTenthsToMs;
    else if (auto v = at(layout.windPeak); v && !peakIsGust)
        w.windSpeedMs = *v * KphTenthsToMs;
    if (auto v = at(layout.windPeak); v && peakIsGust)
        w.windGustMs = *v * KphTenthsToMs;
    if (auto v = at(layout.temperature))
        w.temperatureC = (qint16(quint16(*v)) / 10.0 - 32.0) * 5.0 / 9.0;
    if (auto v = at(layout.pressure))
        w.pressureHpa = *v / 10.0;
    if (auto v = at(layout.humidity))
        w.humidityPct = *v / 10.0;
    if (auto v = at(layout.rainToday))
        w.rainMidnightMm = *v * HundredthInchToMm;
    limitWeather(w);
    finishComment(p, data);
}

// ---------------------------------------------------------------------------
// The other types

void decodeObject(QByteArrayView info, Packet &p)
{
    p.type = Type::Object;
    if (info.size() < 11) {
        // As much of the name as arrived is kept, so that a broken packet can still be told apart.
        p.name = trimmedRight(info.sliced(1));
        setError(p, Error::ObjectTooShort);
        return;
    }
    // The name has a fixed nine places and is filled up with blanks at the end.
    p.name = trimmedRight(info.sliced(1, 9));
    if (info[10] != '*' && info[10] != '_') {
        setError(p, Error::InvalidObjectState);
        return;
    }
    p.alive = info[10] == '*';
    // The ';', nine bytes of name, one of state and seven of time make 18. Checked only after the
    // state, so that a kill without the rest still shows as one.
    if (info.size() < 18) {
        setError(p, Error::ObjectTooShort);
        return;
    }
    if (!isTimestamp(info.sliced(11, 7))) {
        setError(p, Error::InvalidTimestamp);
        return;
    }
    p.timestamp = info.sliced(11, 7);
    // An error in the position is stored in the packet, so the result need not be looked at.
    parsePositionBody(info.sliced(18), p);
}

void decodeItem(QByteArrayView info, Packet &p)
{
    p.type = Type::Item;
    // The name has 3 to 9 characters after the ')', so the mark that ends it lies at index 4 to
    // 10.
    const qsizetype limit = std::min<qsizetype>(info.size(), 11);
    for (qsizetype i = 1; i < limit; ++i) {
        if (info[i] == '!' || info[i] == '_') {
            // The first mark ends the name. One that comes too early makes the item invalid rather
            // than starting a search for the next.
            if (i - 1 < 3)
                break;
            p.name = info.sliced(1, i - 1);
            p.alive = info[i] == '!';
            parsePositionBody(info.sliced(i + 1), p);
            return;
        }
    }
    setError(p, Error::InvalidItemName);
}

// One to five letters or digits. This strictness is what lets decodeMessage tell an
// acknowledgement or a message number from ordinary text.
bool isShortId(QByteArrayView v)
{
    if (v.isEmpty() || v.size() > 5)
        return false;
    for (char c : v)
        if (!(isDigit(c) || isUpper(c) || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// "ID" or "ID}REPLYACK".
void splitReplyAck(QByteArrayView v, QByteArrayView &id, QByteArrayView &replyAck)
{
    // "12}AB" gives the id "12" and the reply "AB". Without a brace replyAck is left untouched, so
    // callers hand in an empty one.
    const qsizetype brace = v.indexOf('}');
    if (brace < 0) {
        id = v;
        return;
    }
    id = v.first(brace);
    replyAck = v.sliced(brace + 1);
}

void decodeMessage(QByteArrayView info, Packet &p)
{
    p.type = Type::Message;
    Message &m = p.message;
    if (info.size() < 11) {
        m.addressee = trimmedRight(info.sliced(1));
        setError(p, Error::MessageTooShort);
        return;
    }
    m.addressee = trimmedRight(info.sliced(1, 9));
    // The addressee is filled up to nine places, so the second colon has a fixed place.
    if (info[10] != ':') {
        setError(p, Error::InvalidAddressee);
        return;
    }
    const QByteArrayView body = trimmedRight(info.sliced(11));
    const QByteArrayView a = m.addressee;
    m.kind = MessageKind::Message;
    if (a.size() >= 4 && a.startsWith("BLN")) {
        // "BLN1" is a bulletin, "BLN1WX" one for a group and "BLNA" an announcement. Other
        // addressees that start this way remain ordinary messages.
        if (isDigit(a[3]))
            m.kind = a.size() == 4 ? MessageKind::Bulletin : MessageKind::GroupBulletin;
        else if (isUpper(a[3]) && a.size() == 4)
            m.kind = MessageKind::Announcement;
    } else if (a.size() > 4 && (a.startsWith("NWS-") || a.startsWith("SKY-") || a.startsWith("CWA-")
                                || a.startsWith("BOM-"))) {
        m.kind = MessageKind::NwsBulletin;
    }
    // Bulletins go to everyone and are not searched for acknowledgements or telemetry definitions.
    if (m.kind == MessageKind::Message) {
        // The word alone is not enough: in "acknowledged" the rest, "nowledged", is longer than an
        // id can be, so it remains a message.
        if (body.size() > 3 && (body.startsWith("ack") || body.startsWith("rej"))) {
            QByteArrayView id;
            QByteArrayView replyAck;
            splitReplyAck(body.sliced(3), id, replyAck);
            if (isShortId(id) && (replyAck.isEmpty() || isShortId(replyAck))) {
                const bool ack = body.startsWith("ack");
                m.kind = ack ? MessageKind::Ack : MessageKind::Reject;
                (ack ? m.ack : m.rej) = id;
                m.replyAck = replyAck;
                return;
            }
        }
        if (body.startsWith("PARM."))
            m.kind = MessageKind::TelemetryNames;
        else if (body.startsWith("UNIT."))
            m.kind = MessageKind::TelemetryUnits;
        else if (body.startsWith("EQNS."))
            m.kind = MessageKind::TelemetryEquations;
        else if (body.startsWith("BITS."))
            m.kind = MessageKind::TelemetryBits;
    }
    // The last brace counts, as the text may hold others. "Hello{12" is the text "Hello" with id
    // 12. When no valid id follows, the whole body is the text, brace included.
    const qsizetype brace = body.lastIndexOf('{');
    if (brace >= 0) {
        QByteArrayView id;
        QByteArrayView replyAck;
        splitReplyAck(body.sliced(brace + 1), id, replyAck);
        if (isShortId(id) && (replyAck.isEmpty() || isShortId(replyAck))) {
            m.id = id;
            m.replyAck = replyAck;
            m.text = body.first(brace);
            return;
        }
    }
    m.text = body;
}

// A Maidenhead locator: a field (two letters A-R), a square (two digits)
// and, of six, a subsquare (two letters A-X, in either case).
bool isLocator(QByteArrayView v)
{
    auto isField = [](char c) { return c >= 'A' && c <= 'R'; };
    auto isSubsquare = [](char c) { return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x'); };
    return (v.size() == 4 || v.size() == 6) && isField(v[0]) && isField(v[1]) && isDigit(v[2]) && isDigit(v[3])
        && (v.size() == 4 || (isSubsquare(v[4]) && isSubsquare(v[5])));
}

// A status that starts with a locator, maybe a symbol after it, then the
// end or a blank and the text (1.0.1, status reports): the position is the
// centre of the square. False, with nothing set, for a status without one.
bool decodeStatusLocator(QByteArrayView body, Packet &p)
{
    for (const qsizetype size : {6, 4}) {
        if (body.size() < size || !isLocator(body.first(size)))
            continue;
        QByteArrayView after = body.sliced(size);
        std::array<char, 2> symbol{};
        if (after.size() >= 2 && isSymbolTable(after[0]) && isSymbolCode(after[1])
            && (after.size() == 2 || after[2] == ' ')) {
            symbol = {after[0], after[1]};
            after = after.sliced(2);
        }
        if (!after.isEmpty() && after[0] != ' ')
            continue;
        const QByteArrayView l = body.first(size);
        double lon = (l[0] - 'A') * 20.0 - 180.0 + (l[2] - '0') * 2.0;
        double lat = (l[1] - 'A') * 10.0 - 90.0 + (l[3] - '0') * 1.0;
        if (size == 6) {
            // 5' of longitude by 2.5' of latitude
            lon += (toUpper(l[4]) - 'A' + 0.5) * (5.0 / 60.0);
            lat += (toUpper(l[5]) - 'A' + 0.5) * (2.5 / 60.0);
        } else {
            lon += 1.0;
            lat += 0.5;
        }
        p.format = Format::Maidenhead;
        p.locator = l;
        p.latitude = lat;
        p.longitude = lon;
        p.resolutionM = (size == 6 ? 2.5 : 60.0) * MetresPerMinute;
        p.symbol = symbol;
        p.status = trimmedRight(after.isEmpty() ? after : after.sliced(1));
        return true;
    }
    return false;
}

// A status with a timestamp is text only; one without may start with a
// locator instead.
void decodeStatus(QByteArrayView info, Packet &p)
{
    p.type = Type::Status;
    QByteArrayView body = info.sliced(1);
    if (body.size() >= 7 && isTimestamp(body.first(7)) && body[6] == 'z') {
        p.timestamp = body.first(7);
        body = body.sliced(7);
    } else if (decodeStatusLocator(body, p)) {
        return;
    }
    p.status = trimmedRight(body);
}

void decodeTelemetry(QByteArrayView info, Packet &p)
{
    p.type = Type::Telemetry;
    // decodeAt has looked at the 'T' only, so plain text with that initial ends here.
    if (!info.startsWith("T#")) {
        setError(p, Error::InvalidTelemetry);
        return;
    }
    QByteArrayView body = info.sliced(2);
    Telemetry &t = p.telemetry;
    // The sequence: digits, or "MIC" with or without a comma after it.
    qsizetype comma = body.indexOf(',');
    if (body.startsWith("MIC")) {
        t.sequence = body.first(3);
        // The comma after "MIC" is optional, so one byte more is cut only when it is there.
        body = body.sliced(body.size() > 3 && body[3] == ',' ? 4 : 3);
    } else {
        // One to five characters before the first comma. They are kept as sent and need not be
        // digits.
        if (comma <= 0 || comma > 5) {
            setError(p, Error::InvalidTelemetry);
            return;
        }
        t.sequence = body.first(comma);
        body = body.sliced(comma + 1);
    }
    // Reads the values that have a comma behind them. A last value without one is left for the
    // code further down.
    while (t.valueCount < MaxTelemetryValues) {
        comma = body.indexOf(',');
        if (comma < 0)
            break;
        const std::optional<double> value = parseDecimal(body.first(comma));
        if (!value) {
            setError(p, Error::InvalidTelemetry);
            return;
        }
        t.values[t.valueCount++] = *value;
        body = body.sliced(comma + 1);
    }
    // Eight bits after the values, then a comment; or one last value.
    if (t.valueCount == MaxTelemetryValues) {
        // Each value so far ended in a comma, so the bits must follow at once.
        if (body.size() < 8) {
            setError(p, Error::InvalidTelemetry);
            return;
        }
        for (char c : body.first(8)) {
            if (c != '0' && c != '1') {
                setError(p, Error::InvalidTelemetry);
                return;
            }
        }
        t.bits = body.first(8);
        finishComment(p, body.sliced(8));
        return;
    }
    // Without a comma the last number ends where its characters do: in "T#005,199,012ok" the
    // values are 199 and 12, and "ok" is the comment.
    const qsizetype end = [&] {
        qsizetype i = 0;
        while (i < body.size() && (isDigit(body[i]) || body[i] == '.' || body[i] == '-'))
            ++i;
        return i;
    }();
    const std::optional<double> last = parseDecimal(body.first(end));
    // Nothing after the last comma, or no number there, makes the report invalid. The values read
    // up to then stay in the packet.
    if (!last) {
        setError(p, Error::InvalidTelemetry);
        return;
    }
    // The full array has been dealt with above, so there is still room for one.
    t.values[t.valueCount++] = *last;
    finishComment(p, body.sliced(end));
}

// Room for a six-character call sign with a dash and two digits.
bool isCallText(QByteArrayView v)
{
    if (v.isEmpty() || v.size() > 9)
        return false;
    for (char c : v)
        if (!(isDigit(c) || isUpper(c) || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

void decodeThirdParty(QByteArrayView info, Packet &p)
{
    p.type = Type::ThirdParty;
    const QByteArrayView body = info.sliced(1);
    const qsizetype colon = body.indexOf(':');
    const qsizetype gt = body.indexOf('>');
    if (colon < 0 || gt <= 0 || gt > colon) {
        setError(p, Error::InvalidThirdParty);
        return;
    }
    ThirdParty &t = p.thirdParty;
    const QByteArrayView addresses = body.sliced(gt + 1, colon - gt - 1);
    const qsizetype comma = addresses.indexOf(',');
    t.source = body.first(gt);
    t.destination = comma < 0 ? addresses : addresses.first(comma);
    t.path = comma < 0 ? QByteArrayView() : addresses.sliced(comma + 1);
    t.info = body.sliced(colon + 1);
    if (!isCallText(t.source) || !isCallText(t.destination)) {
        setError(p, Error::InvalidThirdParty);
        return;
    }
    if (trimmedRight(t.info).isEmpty()) {
        setError(p, Error::EmptyThirdParty);
        return;
    }
    if (p.depth >= MaxThirdPartyDepth)
        setError(p, Error::ThirdPartyTooDeep);
}

void decodePositionless(QByteArrayView info, Packet &p)
{
    p.type = Type::Weather;
    if (info.size() < 9) {
        setError(p, Error::WeatherTooShort);
        return;
    }
    const QByteArrayView time = info.sliced(1, 8);
    if (!allDigits(time)) {
        setError(p, Error::InvalidTimestamp);
        return;
    }
    p.timestamp = time;
    const QByteArrayView rest = parseWeatherFields(info.sliced(9), p.weather, true);
    limitWeather(p.weather);
    p.weather.software = trimmedRight(rest);
}

bool isMicEType(char c)
{
    return c == '`' || c == '\'' || c == 0x1c || c == 0x1d;
}

Packet decodeAt(QByteArrayView destination, QByteArrayView info, quint8 depth) noexcept
{
    Packet p;
    p.depth = depth;
    // A default packet, with no type and no error.
    if (info.isEmpty())
        return p;
    const char dti = info[0];
    p.dataType = dti;
    switch (dti) {
    case '!':
    case '=':
        // "!!" starts an Ultimeter record only when a field can follow, which means a hex digit or
        // a dash. Otherwise the '!' is an ordinary position.
        if (dti == '!' && info.size() > 2 && info[1] == '!' && (hexValue(info[2]) >= 0 || info[2] == '-')) {
            decodeUltimeter(info.sliced(2), CompleteRecord, false, p);
            return p;
        }
        p.type = Type::Position;
        // '=' and '@' are sent by stations that can take messages, '!' and '/' by those that
        // cannot.
        p.messaging = dti == '=';
        parsePositionBody(info.sliced(1), p);
        return p;
    case '/':
    case '@':
        p.type = Type::Position;
        p.messaging = dti == '@';
        // The type byte and seven of time. With exactly these eight the body is empty, and
        // parsePositionBody reports that.
        if (info.size() < 8) {
            setError(p, Error::PositionTooShort);
        } else if (!isTimestamp(info.sliced(1, 7))) {
            setError(p, Error::InvalidTimestamp);
        } else {
            p.timestamp = info.sliced(1, 7);
            parsePositionBody(info.sliced(8), p);
        }
        return p;
    case '$':
        // Tried first, since everything else that starts with '$' is handled as NMEA.
        if (info.startsWith("$ULTW"))
            decodeUltimeter(info.sliced(5), PacketMode, true, p);
        else
            decodeNmea(info, p);
        return p;
    case ';': decodeObject(info, p); return p;
    case ')': decodeItem(info, p); return p;
    case ':': decodeMessage(info, p); return p;
    case '>': decodeStatus(info, p); return p;
    case 'T': decodeTelemetry(info, p); return p;
    case '}': decodeThirdParty(info, p); return p;
    case '_': decodePositionless(info, p); return p;
    case '<': p.type = Type::Capabilities; p.text = trimmedRight(info.sliced(1)); return p;
    case '?': p.type = Type::Query; p.text = trimmedRight(info.sliced(1)); return p;
    case '{': p.type = Type::UserDefined; p.text = trimmedRight(info.sliced(1)); return p;
    default:
        break;
    }
    // Has to come before the next test: isDataType knows these bytes too and would file them under
    // Other.
    if (isMicEType(dti)) {
        decodeMicE(destination, info, p);
        return p;
    }
    // Types that are known but have no decoder keep their text.
    if (isDataType(dti)) {
        p.type = Type::Other;
        p.text = trimmedRight(info.sliced(1));
        return p;
    }
    // No data type: a position may still follow a '!' near the start. It
    // counts only when it parses, as plain text often holds a '!'.
    // (Every return gives back p, so that it is built in place: a packet
    // is some 600 bytes.)
    const qsizetype bang = info.first(std::min(info.size(), PositionSearchLength)).indexOf('!');
    // Position 0 cannot occur, because the switch has taken a leading '!', and -1 means that there
    // is none.
    if (bang > 0) {
        p.type = Type::Position;
        p.dataType = '!';
        p.messaging = false;
        if (parsePositionBody(info.sliced(bang + 1), p) && p.error == Error::None)
            return p;
        // The failed attempt may have left a latitude, an error or a comment behind, so everything
        // goes back to its defaults and only the depth is put back.
        p = Packet();
        p.depth = depth;
    }
    return p; // Type::None
}

} // namespace

CommentText &CommentText::operator=(const CommentText &other) noexcept
{
    if (this == &other)
        return *this;
    m_joined = other.m_joined;
    if (m_joined) {
        std::memcpy(m_own.data(), other.m_own.data(), size_t(other.m_view.size()));
        m_view = QByteArrayView(m_own.data(), other.m_view.size());
    } else {
        m_view = other.m_view;
    }
    return *this;
}

bool CommentText::setJoined(std::span<const QByteArrayView> parts) noexcept
{
    qsizetype size = 0;
    for (const QByteArrayView part : parts)
        size += part.size();
    if (size > Capacity)
        return false;
    char *at = m_own.data();
    for (const QByteArrayView part : parts) {
        if (!part.isEmpty())
            std::memcpy(at, part.data(), size_t(part.size()));
        at += part.size();
    }
    m_view = QByteArrayView(m_own.data(), size);
    m_joined = true;
    return true;
}

// Also holds the types that decodeAt handles itself. Its use there is to tell a known type from
// text that has none, so a byte missing here sends the packet to the search for a '!'.
bool isDataType(char c)
{
    switch (c) {
    case 0x1c: case 0x1d:
    case '!': case '"': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case '-': case '.': case '/': case ':': case ';': case '<':
    case '=': case '>': case '?': case '@': case 'T': case '[': case '\\': case ']': case '^':
    case '_': case '`': case '{': case '}':
        return true;
    default:
        return false;
    }
}

Packet decode(QByteArrayView destination, QByteArrayView info) noexcept
{
    // The destination matters only to Mic-E, which keeps its latitude there.
    return decodeAt(destination, info, 0);
}

Packet decode(const ax25::DecodedFrame &frame) noexcept
{
    // APRS travels in UI frames without a layer 3 protocol. Other frames give an empty packet, not
    // an error, and so does one without both addresses.
    if (frame.type != ax25::FrameType::UI || frame.pid != ax25::PidNoLayer3 || frame.addressCount < 2)
        return {};
    return decodeAt(frame.destination().callView(), frame.info, 0);
}

Packet decodeInner(const Packet &outer) noexcept
{
    // An outer packet with an error is not followed, which includes one that is nested too deep.
    if (outer.type != Type::ThirdParty || outer.error != Error::None)
        return {};
    // The carried header's own destination is passed on, so a Mic-E packet inside is decoded with
    // the address it was sent to.
    return decodeAt(outer.thirdParty.destination, outer.thirdParty.info, quint8(outer.depth + 1));
}

// typeFromName searches these names, so changing one also changes what it accepts.
QLatin1StringView typeName(Type type)
{
    switch (type) {
    case Type::None: return {};
    case Type::Position: return QLatin1StringView("position");
    case Type::Weather: return QLatin1StringView("weather");
    case Type::Object: return QLatin1StringView("object");
    case Type::Item: return QLatin1StringView("item");
    case Type::Message: return QLatin1StringView("message");
    case Type::Status: return QLatin1StringView("status");
    case Type::Telemetry: return QLatin1StringView("telemetry");
    case Type::Query: return QLatin1StringView("query");
    case Type::Capabilities: return QLatin1StringView("capabilities");
    case Type::ThirdParty: return QLatin1StringView("third-party");
    case Type::UserDefined: return QLatin1StringView("user-defined");
    case Type::Other: return QLatin1StringView("other");
    }
    // Reached only by a value that is none of the enumerators, as a cast can make one.
    return {};
}

std::optional<Type> typeFromName(QByteArrayView name)
{
    // Relies on Position and Other being the first and last of an unbroken run: a type outside it
    // would not be found. None is left out, so an empty name gives nothing.
    for (int t = int(Type::Position); t <= int(Type::Other); ++t)
        if (typeName(Type(t)).compare(QLatin1StringView(name.data(), name.size()), Qt::CaseInsensitive) == 0)
            return Type(t);
    return std::nullopt;
}

QLatin1StringView formatName(Format format)
{
    switch (format) {
    case Format::None: return {};
    case Format::Uncompressed: return QLatin1StringView("uncompressed");
    case Format::Compressed: return QLatin1StringView("compressed");
    case Format::MicE: return QLatin1StringView("mic-e");
    case Format::Nmea: return QLatin1StringView("nmea");
    case Format::Ultimeter: return QLatin1StringView("ultimeter");
    case Format::Maidenhead: return QLatin1StringView("maidenhead");
    }
    return {};
}

QLatin1StringView errorText(Error error)
{
    switch (error) {
    case Error::None: return {};
    case Error::InvalidTimestamp: return QLatin1StringView("invalid timestamp");
    case Error::PositionTooShort: return QLatin1StringView("position too short");
    case Error::InvalidLatitude: return QLatin1StringView("invalid latitude");
    case Error::InvalidLongitude: return QLatin1StringView("invalid longitude");
    case Error::LongitudeTooAmbiguous: return QLatin1StringView("longitude blanked deeper than latitude");
    case Error::InvalidSymbolTable: return QLatin1StringView("invalid symbol table");
    case Error::InvalidSymbolCode: return QLatin1StringView("invalid symbol code");
    case Error::CompressedTooShort: return QLatin1StringView("compressed position too short");
    case Error::InvalidCompressed: return QLatin1StringView("invalid compressed position");
    case Error::InvalidMicEDestination: return QLatin1StringView("invalid Mic-E destination");
    case Error::MicETooShort: return QLatin1StringView("Mic-E data too short");
    case Error::BadNmeaChecksum: return QLatin1StringView("bad NMEA checksum");
    case Error::UnsupportedNmea: return QLatin1StringView("unsupported NMEA sentence");
    case Error::InvalidNmea: return QLatin1StringView("NMEA sentence without a valid fix");
    case Error::ObjectTooShort: return QLatin1StringView("object too short");
    case Error::InvalidObjectState: return QLatin1StringView("object neither alive nor killed");
    case Error::InvalidItemName: return QLatin1StringView("invalid item name");
    case Error::MessageTooShort: return QLatin1StringView("message too short");
    case Error::InvalidAddressee: return QLatin1StringView("invalid addressee");
    case Error::InvalidTelemetry: return QLatin1StringView("invalid telemetry");
    case Error::InvalidThirdParty: return QLatin1StringView("invalid third-party header");
    case Error::EmptyThirdParty: return QLatin1StringView("third-party packet without information");
    case Error::ThirdPartyTooDeep: return QLatin1StringView("third-party nesting too deep");
    case Error::WeatherTooShort: return QLatin1StringView("weather report too short");
    case Error::InvalidUltimeter: return QLatin1StringView("invalid Ultimeter data");
    }
    return {};
}

QLatin1StringView micEMessageName(MicEMessage message)
{
    switch (message) {
    case MicEMessage::None: return {};
    case MicEMessage::OffDuty: return QLatin1StringView("Off Duty");
    case MicEMessage::EnRoute: return QLatin1StringView("En Route");
    case MicEMessage::InService: return QLatin1StringView("In Service");
    case MicEMessage::Returning: return QLatin1StringView("Returning");
    case MicEMessage::Committed: return QLatin1StringView("Committed");
    case MicEMessage::Special: return QLatin1StringView("Special");
    case MicEMessage::Priority: return QLatin1StringView("Priority");
    case MicEMessage::Custom0: return QLatin1StringView("Custom-0");
    case MicEMessage::Custom1: return QLatin1StringView("Custom-1");
    case MicEMessage::Custom2: return QLatin1StringView("Custom-2");
    case MicEMessage::Custom3: return QLatin1StringView("Custom-3");
    case MicEMessage::Custom4: return QLatin1StringView("Custom-4");
    case MicEMessage::Custom5: return QLatin1StringView("Custom-5");
    case MicEMessage::Custom6: return QLatin1StringView("Custom-6");
    case MicEMessage::Emergency: return QLatin1StringView("Emergency");
    case MicEMessage::Unknown: return QLatin1StringView("Unknown");
    }
    return {};
}

std::optional<PhgValues> phgValues(QByteArrayView phg)
{
    if ((phg.size() != 4 && phg.size() != 5) || !isDigit(phg[0]) || phg[1] < '0' || phg[1] > '0' + 30
        || !isDigit(phg[2]) || !isDigit(phg[3]))
        return std::nullopt;
    PhgValues v;
    // PHGR's rate: 1-9, then A-Z for 10-35 beacons an hour.
    if (phg.size() == 5) {
        const char r = phg[4];
        v.beaconsPerHour = r >= '1' && r <= '9' ? r - '0' : isUpper(r) ? r - 'A' + 10 : 0;
        if (v.beaconsPerHour == 0)
            return std::nullopt;
    }
    const int power = phg[0] - '0';
    v.powerW = power * power;
    v.heightM = 10.0 * std::pow(2.0, phg[1] - '0') * FeetToM;
    v.gainDb = phg[2] - '0';
    v.directivityDeg = (phg[3] - '0') * 45;
    return v;
}

} // namespace korvale::aprs
