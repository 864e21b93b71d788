#include "sampletraffic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvale::enginesim {

QList<QByteArray> sampleTrafficLines()
{
    // Varied on purpose: SSIDs from 0 to 15, no path up to eight
    // digipeaters, repeated and unrepeated hops, ':' inside the information
    // part, punctuation, bytes above 0x7F and control bytes, an empty
    // information part and a long one. APRS of every kind: positions
    // (uncompressed, compressed, Mic-E, NMEA), objects alive and killed,
    // items, messages with an id, acks, bulletins, status, weather,
    // telemetry, third-party, capabilities and queries. The traffic loops,
    // so the stations that move (N1DEF, KB1XYZ-9, N7QRS-9 and the object
    // LEADER) send points along a track: each later point is further on.
    return {
        R"x(N0CALL-7>APRS,WIDE1-1,WIDE2-1*:!4903.50N/07201.75W-hello)x",
        R"x(KB1XYZ-9>S32U6T,WIDE1-1,WIDE2-2:`(_fn"Oj/]"4-}=)x",
        R"x(W1AW>APRS,TCPIP*:>Maintenance window tonight 2300-0100 UTC)x",
        R"x(KC2ABC-13>APWX01,WIDE2-1:_10090556c220s004g005t077r000p000P000h50b09900wRSW)x",
        R"x(KC2ABC-13>APWX01,WIDE2-1:@092345z4903.50N/07201.75W_220/004g005t077r001p010P008h50b10132)x",
        R"x(N1DEF>APRS,RELAY*,WIDE2-1:=4237.14N/07120.83W>Mobile 146.520MHz)x",
        R"x(N7QRS-9>APRS,WIDE1-1:!/7M(:/MAfb7B[Bike to work)x",
        R"x(VE2GHI-1>APDW16,WIDE2-2:!4531.20NS07334.50W#PHG5360/Digi Montreal)x",
        R"x(K5JKL>APRS,WIDE1-1:;LEADER   *092345z4903.50N/07201.75W>088/036 Parade leader)x",
        R"x(K5JKL>APRS:)AID #2!4903.50N/07201.50W+First aid)x",
        R"x(KB1XYZ-9>S32U9T,WIDE1-1,WIDE2-2:`(_fn"Oj/]"4-}=)x",
        R"x(N0CALL-7>APRS,WIDE2-2:T#005,199,000,255,073,123,01101001)x",
        R"x(N0CALL-7>APRS::N0CALL-7 :PARM.Battery,Temp,Light,RSSI,Load,Door,Fan,Pump,Alarm,Aux,Lamp,Heat,Vent)x",
        R"x(N0CALL-7>APRS::N0CALL-7 :UNIT.Volts,deg.F,Lux,dBm,Pct,Open,On,On,Hi,On,On,On,On)x",
        R"x(W2MNO-5>APRS,WIDE1-1,WIDE2-1::N0CALL-7 :Are you on 146.52?{42)x",
        R"x(N7QRS-9>APRS,WIDE1-1:!/7M(:/MTWb7B[Bike to work)x",
        R"x(N0CALL-7>APRS,WIDE2-1*::W2MNO-5  :ack42)x",
        R"x(KD4PQR-2>APN391,WIDE2-1:>Temp 21<0xb0>C, humidity 45%, wind NW @ 5 mph)x",
        R"x(AB1CD-15>CQ-3,RELAY*,WIDE2-2*,WIDE3:CQ CQ de AB1CD, 73 & good night!)x",
        R"x(K1ABC>ID,WIDE1*,WIDE2:K1ABC/R digipeater + iGate, Portland ME)x",
        R"x(W3STU>BEACON:Net tonight 20:00 on 147.255+ (PL 100.0) - all welcome)x",
        R"x(N0CALL>APRS,A1B2C3-1*,D4E5F6-2*,G7H8I9-3*,J1K2L3-4*,M5N6O7-5*,P8Q9R1-6*,S2T3U4-7*,V5W6X7-8*:eight hops, all used)x",
        R"x(N0CALL-2>APRS,A1B2C3-1*,D4E5F6-2,G7H8I9-3,J1K2L3-4,M5N6O7-5,P8Q9R1-6,S2T3U4-7,V5W6X7-8:eight hops, one used)x",
        R"x(KA9VWX-11>APOT30,WIDE1-1:!3345.12N/08423.45Wk000/000/A=001234 12.8V 34C)x",
        R"x(WB4YZA-10>APMI06,WIDE2-1:@092345z3712.34N/12145.67W-WX3in1Plus2.0 U=13.8V,T=18.4C)x",
        R"x(KF7BCD>APRS,WIDE2-1:$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A)x",
        R"x(N1DEF>APRS,WIDE2-1:=4237.52N/07120.41W>045/030Mobile 146.520MHz)x",
        R"x(W5EFG-1>APRS:)REPEATR!3030.00N/09730.00Wr146.940MHz T123 -060 Net Thu 20:00)x",
        R"x(N0CALL-1>APRS:?APRS?)x",
        R"x(KB1XYZ-10>APJIO4,TCPIP*:<IGATE,MSG_CNT=30,LOC_CNT=2)x",
        R"x(W1AW-10>APRS,WIDE2-1:}KB1XYZ-10>APRS,TCPIP,W1AW-10*:>iGate up, 2 clients)x",
        R"x(K9HIJ>APRS,WIDE2-2::BLN1     :Severe weather watch until 2200 local)x",
        R"x(K9HIJ-4>APRS,WIDE1-1:>092345zNet control station, 3.905 MHz LSB)x",
        R"x(K5JKL>APRS,WIDE1-1:;LEADER   _092350z4904.10N/07201.05W>Parade over)x",
        R"x(KE0KLM-12>TEST:Hello, world! (test) [1/3] #tag @home ~ ^_^ | "quoted" 'single'; semi \back\slash)x",
        R"x(DL1NOP-6>APRS,WIDE1-1:>Gr<0xfc><0xdf>e aus M<0xfc>nchen <0xb0><0xb1><0x7f><0xff> ESC<0x1b>!)x",
        R"x(JA1QRS>APRS:)x",
        R"x(N0CALL-15>APZ123-15,WIDE2-1:SSID 15 at both ends)x",
        R"x(W4TUV-8>APRS,WIDE1-1,WIDE2-1:!3746.50N/12225.10W>Long comment follows: this station is testing a packet with a very long information field so that monitors, logs and counters see more than the usual short beacon; it carries plain ASCII text only, ends here.)x",
        R"x(G4WXY-7>APRS,EI2ZZ-3*,WIDE2-1:>QRV on 144.800 via EI2ZZ-3)x",
    };
}

QList<ax25::UiFrame> sampleTraffic()
{
    QList<ax25::UiFrame> frames;
    for (const QByteArray &line : sampleTrafficLines()) {
        QString error;
        const auto frame = ax25::parseMonitorLine(line, &error);
        Q_ASSERT_X(frame, "sampleTraffic", qPrintable(error));
        if (frame)
            frames.append(*frame);
    }
    return frames;
}

ax25::Address syntheticStation(qint64 index)
{
    constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ax25::Address address;
    address.ssid = int(index % 16);
    QByteArray call(5, 'S');
    qint64 rest = index / 16;
    for (int i = 4; i >= 1; --i, rest /= 36)
        call[i] = digits[rest % 36];
    address.call = call;
    return address;
}

QList<ax25::UiFrame> withDistinctSources(const QList<ax25::UiFrame> &traffic, qint64 stations)
{
    if (traffic.isEmpty())
        return traffic;
    QList<ax25::UiFrame> frames;
    const qint64 total = std::max(stations, qint64(traffic.size()));
    frames.reserve(total);
    for (qint64 i = 0; i < total; ++i) {
        ax25::UiFrame frame = traffic[i % traffic.size()];
        frame.source = syntheticStation(i % std::max<qint64>(stations, 1));
        frames.append(std::move(frame));
    }
    return frames;
}

namespace {

constexpr int MoverSteps = 60;

// "4903.50N" / "07201.75W": degrees and minutes to two decimals.
QByteArray degreesMinutes(double value, int degreeDigits, char positive, char negative)
{
    const double magnitude = std::abs(value);
    int degrees = int(magnitude);
    double minutes = std::round((magnitude - degrees) * 60 * 100) / 100;
    if (minutes >= 60) {
        ++degrees;
        minutes -= 60;
    }
    return QByteArray::number(degrees).rightJustified(degreeDigits, '0')
            + QByteArray::number(minutes, 'f', 2).rightJustified(5, '0') + (value < 0 ? negative : positive);
}

} // namespace

QList<QByteArray> moverLines(int movers)
{
    constexpr double Pi = std::numbers::pi;
    constexpr double KmPerDegree = 111.195; // of latitude, on the mean sphere
    constexpr double CentreLat = 49.0;
    constexpr double CentreLon = -72.1;
    constexpr char Symbols[] = {'>', 'k', 'b', 'j', 'v', 'u'};
    QList<QByteArray> lines;
    for (int step = 0; step < MoverSteps; ++step) {
        for (int k = 1; k <= movers; ++k) {
            const double radiusKm = 4 + 3 * k;
            // Odd movers go clockwise, even ones the other way.
            const double turn = (k % 2 ? 1 : -1) * 2 * Pi * step / MoverSteps + k;
            const double lat = CentreLat + radiusKm * std::cos(turn) / KmPerDegree;
            const double lon = CentreLon + radiusKm * std::sin(turn) / (KmPerDegree * std::cos(CentreLat * Pi / 180));
            const double course = std::fmod((turn * 180 / Pi) + (k % 2 ? 90 : -90) + 720, 360);
            const int speedKnots = 20 + 5 * k;
            lines += "KM0VE-" + QByteArray::number(k) + ">APRS,WIDE1-1:!" + degreesMinutes(lat, 2, 'N', 'S') + '/'
                    + degreesMinutes(lon, 3, 'E', 'W') + Symbols[(k - 1) % 6]
                    + QByteArray::number(int(std::lround(course)) % 360 ? int(std::lround(course)) % 360 : 360)
                              .rightJustified(3, '0')
                    + '/' + QByteArray::number(speedKnots).rightJustified(3, '0') + " Mover " + QByteArray::number(k);
        }
    }
    return lines;
}

QList<ax25::UiFrame> withMovers(const QList<ax25::UiFrame> &traffic, int movers)
{
    QList<ax25::UiFrame> moving;
    for (const QByteArray &line : moverLines(movers)) {
        QString error;
        const auto frame = ax25::parseMonitorLine(line, &error);
        Q_ASSERT_X(frame, "withMovers", qPrintable(error));
        if (frame)
            moving.append(*frame);
    }
    if (movers <= 0)
        return traffic;
    QList<ax25::UiFrame> frames;
    const qsizetype steps = std::max<qsizetype>(MoverSteps, traffic.size());
    for (qsizetype i = 0; i < steps; ++i) {
        if (!traffic.isEmpty() && (i < traffic.size() || i < MoverSteps))
            frames.append(traffic[i % traffic.size()]);
        if (i < MoverSteps)
            frames.append(moving.mid(i * movers, movers));
    }
    return frames;
}

} // namespace korvale::enginesim
