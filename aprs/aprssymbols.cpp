#include "aprssymbols.h"

#include <array>
#include <cstring>

namespace korvale::aprs {

namespace {

// Codes '!' to '~'; empty for the reserved ones.
constexpr std::array<const char *, 94> PrimaryNames{
    "police, sheriff", // !
    "", // "
    "digipeater", // #
    "phone", // $
    "DX cluster", // %
    "HF gateway", // &
    "small aircraft", // '
    "mobile satellite station", // (
    "wheelchair", // )
    "snowmobile", // *
    "Red Cross", // +
    "Boy Scouts", // ,
    "house", // -
    "X", // .
    "red dot", // /
    "circle 0", // 0
    "circle 1", // 1
    "circle 2", // 2
    "circle 3", // 3
    "circle 4", // 4
    "circle 5", // 5
    "circle 6", // 6
    "circle 7", // 7
    "circle 8", // 8
    "circle 9", // 9
    "fire", // :
    "campground", // ;
    "motorcycle", // <
    "railroad engine", // =
    "car", // >
    "file server", // ?
    "hurricane prediction", // @
    "aid station", // A
    "BBS", // B
    "canoe", // C
    "", // D
    "eyeball", // E
    "tractor", // F
    "grid square", // G
    "hotel", // H
    "TCP/IP", // I
    "", // J
    "school", // K
    "PC user", // L
    "MacAPRS", // M
    "NTS station", // N
    "balloon", // O
    "police", // P
    "", // Q
    "recreational vehicle", // R
    "space shuttle", // S
    "SSTV", // T
    "bus", // U
    "ATV", // V
    "National Weather Service site", // W
    "helicopter", // X
    "sailing yacht", // Y
    "WinAPRS", // Z
    "person", // [
    "DF station", // backslash
    "post office", // ]
    "large aircraft", // ^
    "weather station", // _
    "dish antenna", // `
    "ambulance", // a
    "bicycle", // b
    "incident command post", // c
    "fire department", // d
    "horse", // e
    "fire truck", // f
    "glider", // g
    "hospital", // h
    "IOTA", // i
    "jeep", // j
    "truck", // k
    "laptop", // l
    "Mic-E repeater", // m
    "node", // n
    "EOC", // o
    "rover", // p
    "grid square above 128 miles", // q
    "repeater", // r
    "power boat", // s
    "truck stop", // t
    "semi-trailer truck", // u
    "van", // v
    "water station", // w
    "X-APRS", // x
    "Yagi at QTH", // y
    "", // z
    "", // {
    "TNC stream switch", // |
    "", // }
    "TNC stream switch", // ~
};

// Codes '!' to '~'; empty for the reserved ones.
constexpr std::array<const char *, 94> AlternateNames{
    "emergency", // !
    "", // "
    "digipeater", // #
    "bank or ATM", // $
    "power plant", // %
    "gateway", // &
    "crash site", // '
    "cloudy", // (
    "Firenet MEO", // )
    "snow", // *
    "church", // +
    "Girl Scouts", // ,
    "house (HF)", // -
    "ambiguous", // .
    "waypoint destination", // /
    "circle", // 0
    "", // 1
    "", // 2
    "", // 3
    "", // 4
    "", // 5
    "", // 6
    "", // 7
    "network node", // 8
    "gas station", // 9
    "hail", // :
    "park", // ;
    "advisory", // <
    "APRStt", // =
    "vehicle", // >
    "information kiosk", // ?
    "hurricane", // @
    "box", // A
    "blowing snow", // B
    "Coast Guard", // C
    "drizzle", // D
    "smoke", // E
    "freezing rain", // F
    "snow shower", // G
    "haze", // H
    "rain shower", // I
    "lightning", // J
    "Kenwood radio", // K
    "lighthouse", // L
    "MARS", // M
    "navigation buoy", // N
    "rocket", // O
    "parking", // P
    "earthquake", // Q
    "restaurant", // R
    "satellite", // S
    "thunderstorm", // T
    "sunny", // U
    "VORTAC", // V
    "National Weather Service site", // W
    "pharmacy", // X
    "radio or device", // Y
    "", // Z
    "wall cloud", // [
    "GPS symbol", // backslash
    "", // ]
    "aircraft", // ^
    "weather site", // _
    "rain", // `
    "ARRL or ARES", // a
    "blowing dust", // b
    "civil defence", // c
    "DX spot", // d
    "sleet", // e
    "funnel cloud", // f
    "gale flags", // g
    "store", // h
    "point of interest", // i
    "work zone", // j
    "special vehicle", // k
    "area", // l
    "value sign", // m
    "triangle", // n
    "small circle", // o
    "partly cloudy", // p
    "", // q
    "restrooms", // r
    "ship", // s
    "tornado", // t
    "truck", // u
    "van", // v
    "flooding", // w
    "wreck or obstruction", // x
    "Skywarn", // y
    "shelter", // z
    "fog", // {
    "TNC stream switch", // |
    "", // }
    "TNC stream switch", // ~
};

QLatin1StringView nameIn(const std::array<const char *, 94> &names, char code)
{
    if (code < '!' || code > '~')
        return {};
    const char *name = names[size_t(code - '!')];
    return QLatin1StringView(name, qsizetype(std::strlen(name)));
}

} // namespace

QLatin1StringView primarySymbolName(char code)
{
    return nameIn(PrimaryNames, code);
}

QLatin1StringView alternateSymbolName(char code)
{
    return nameIn(AlternateNames, code);
}

bool isOverlay(char table)
{
    return (table >= '0' && table <= '9') || (table >= 'A' && table <= 'Z');
}

QLatin1StringView symbolName(char table, char code)
{
    if (table == '/')
        return primarySymbolName(code);
    if (table == '\\' || isOverlay(table))
        return alternateSymbolName(code);
    return {};
}

void appendSymbolText(QByteArray &out, char table, char code)
{
    const QLatin1StringView name = symbolName(table, code);
    if (name.isEmpty()) {
        out.append("symbol ");
        out.append(table >= '!' && table <= '~' ? table : '?');
        out.append(code >= '!' && code <= '~' ? code : '?');
        return;
    }
    out.append(name.data(), name.size());
    if (isOverlay(table)) {
        out.append(" (overlay ");
        out.append(table);
        out.append(')');
    }
}

} // namespace korvale::aprs
