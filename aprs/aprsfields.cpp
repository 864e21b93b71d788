#include "aprsfields.h"

#include "aprsnumber.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace korvale::aprs {

namespace {

// A default FieldValue counts as absent, which the field functions below rely on to leave a key
// out.
FieldValue none()
{
    return {};
}

// An empty view counts as absent, so an ack without message text gets no "text" key. Fields that
// must show an empty value set present themselves afterwards.
FieldValue text(QByteArrayView v)
{
    FieldValue f;
    f.present = !v.isEmpty();
    f.text = v;
    return f;
}

FieldValue text(QLatin1StringView v)
{
    return text(QByteArrayView(v.data(), v.size()));
}

// OptionalNumber fields of the packet arrive here through their conversion to
// std::optional<double>. The 0 for a missing number is a filler; present tells it apart from a
// real zero.
FieldValue number(const std::optional<double> &v)
{
    FieldValue f;
    f.present = v.has_value();
    f.number = v.value_or(0);
    return f;
}

// Present whatever the value, zero included.
FieldValue number(double v)
{
    return number(std::optional<double>(v));
}

// False is a value too: a killed object is written with "alive":false rather than without the key.
FieldValue boolean(bool v)
{
    FieldValue f;
    f.present = true;
    f.boolean = v;
    return f;
}

// Carries presence and nothing else; the children fetch their values from the packet themselves.
FieldValue group(bool present)
{
    FieldValue f;
    f.present = present;
    return f;
}

// Limits the ambiguity field to the two formats named here; compressed and NMEA positions do not
// get the key.
bool hasUnitPosition(const Packet &p)
{
    return p.hasPosition() && (p.format == Format::Uncompressed || p.format == Format::MicE);
}

bool isObjectOrItem(const Packet &p, Type type)
{
    return p.type == type;
}

using FK = FieldKind;
using L = QLatin1StringView;

std::span<const Field> weatherValueFields();

const std::array ObjectFields{
    Field{L("name"), FK::Text, -1, NameFilterKey, [](const Packet &p) { return text(p.name); }, {}},
    Field{L("alive"), FK::Boolean, -1, {}, [](const Packet &p) { return boolean(p.alive); }, {}},
};

const std::array MessageFields{
    Field{L("addressee"), FK::Text, -1, AddresseeFilterKey, [](const Packet &p) { return text(p.message.addressee); }, {}},
    Field{L("text"), FK::Text, -1, {}, [](const Packet &p) { return text(p.message.text); }, {}},
    Field{L("id"), FK::Text, -1, {}, [](const Packet &p) { return text(p.message.id); }, {}},
    Field{L("ack"), FK::Text, -1, {}, [](const Packet &p) { return text(p.message.ack); }, {}},
    Field{L("rej"), FK::Text, -1, {}, [](const Packet &p) { return text(p.message.rej); }, {}},
    Field{L("reply_ack"), FK::Text, -1, {}, [](const Packet &p) { return text(p.message.replyAck); }, {}},
};

const std::array WeatherFields{
    Field{L("wind_direction_deg"), FK::Number, 0, {}, [](const Packet &p) { return number(p.weather.windDirectionDeg); }, {}},
    Field{L("wind_speed_ms"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.windSpeedMs); }, {}},
    Field{L("wind_gust_ms"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.windGustMs); }, {}},
    Field{L("temperature_c"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.temperatureC); }, {}},
    Field{L("humidity_pct"), FK::Number, 0, {}, [](const Packet &p) { return number(p.weather.humidityPct); }, {}},
    Field{L("pressure_hpa"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.pressureHpa); }, {}},
    Field{L("rain_1h_mm"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.rain1hMm); }, {}},
    Field{L("rain_24h_mm"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.rain24hMm); }, {}},
    Field{L("rain_midnight_mm"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.rainMidnightMm); }, {}},
    Field{L("luminosity_wm2"), FK::Number, 0, {}, [](const Packet &p) { return number(p.weather.luminosityWm2); }, {}},
    Field{L("snow_24h_mm"), FK::Number, 1, {}, [](const Packet &p) { return number(p.weather.snow24hMm); }, {}},
    Field{L("software"), FK::Text, -1, {}, [](const Packet &p) { return text(p.weather.software); }, {}},
    Field{L("out_of_range"), FK::Names, -1, {}, [](const Packet &p) {
              FieldValue f;
              f.present = p.weather.outOfRange != 0;
              f.bits = p.weather.outOfRange;
              f.named = weatherValueFields();
              return f;
          }, {}},
};

// The fields of the weather values, in the order of WeatherValue.
std::span<const Field> weatherValueFields()
{
    return std::span<const Field>(WeatherFields).first(size_t(WeatherValue::Snow24h) + 1);
}

const std::array TelemetryFields{
    Field{L("sequence"), FK::Text, -1, {}, [](const Packet &p) { return text(p.telemetry.sequence); }, {}},
    Field{L("values"), FK::NumberArray, -1, {}, [](const Packet &p) {
              // The span covers just the values received, not the whole array of
              // MaxTelemetryValues, and points into the packet itself.
              FieldValue f;
              f.present = p.telemetry.valueCount > 0;
              f.numbers = std::span<const double>(p.telemetry.values.data(), p.telemetry.valueCount);
              return f;
          }, {}},
    Field{L("bits"), FK::Text, -1, {}, [](const Packet &p) { return text(p.telemetry.bits); }, {}},
};

const std::array ThirdPartyFields{
    Field{L("source"), FK::Text, -1, {}, [](const Packet &p) { return text(p.thirdParty.source); }, {}},
    Field{L("destination"), FK::Text, -1, {}, [](const Packet &p) { return text(p.thirdParty.destination); }, {}},
    Field{L("path"), FK::TextList, -1, {}, [](const Packet &p) {
              // Overrides the presence set by text(): once a header was read, a packet without a
              // path still gets "path":[].
              FieldValue f = text(p.thirdParty.path);
              f.present = p.type == Type::ThirdParty && !p.thirdParty.source.isEmpty();
              return f;
          }, {}},
    Field{L("info"), FK::Text, -1, {}, [](const Packet &p) {
              // As for the path, an empty inner information field is written as "info":"" when the
              // header was read.
              FieldValue f = text(p.thirdParty.info);
              f.present = p.type == Type::ThirdParty && !p.thirdParty.source.isEmpty();
              return f;
          }, {}},
    Field{L("aprs"), FK::Packet, -1, {}, [](const Packet &p) {
              // Presence is decided without decoding the inner packet; appendValue does that when
              // it writes the field. A third-party packet with an error has no "aprs" key, which
              // also ends the nesting at the depth limit.
              return group(p.type == Type::ThirdParty && p.error == Error::None);
          }, {}},
};

const std::array PacketFields{
    Field{L("type"), FK::Text, -1, TypeFilterKey, [](const Packet &p) { return text(typeName(p.type)); }, {}},
    Field{L("format"), FK::Text, -1, {}, [](const Packet &p) { return text(formatName(p.format)); }, {}},
    Field{L("latitude"), FK::Number, 6, {}, [](const Packet &p) { return number(p.latitude); }, {}},
    Field{L("longitude"), FK::Number, 6, {}, [](const Packet &p) { return number(p.longitude); }, {}},
    Field{L("ambiguity"), FK::Integer, -1, {}, [](const Packet &p) {
              return hasUnitPosition(p) ? number(double(p.ambiguity)) : none();
          }, {}},
    Field{L("resolution_m"), FK::Number, 2, {}, [](const Packet &p) {
              return p.hasPosition() ? number(p.resolutionM) : none();
          }, {}},
    Field{L("symbol"), FK::Text, -1, {}, [](const Packet &p) {
              return p.hasSymbol() ? text(QByteArrayView(p.symbol.data(), 2)) : none();
          }, {}},
    Field{L("messaging"), FK::Boolean, -1, {}, [](const Packet &p) {
              return p.messaging ? boolean(*p.messaging) : none();
          }, {}},
    Field{L("timestamp"), FK::Text, -1, {}, [](const Packet &p) { return text(p.timestamp); }, {}},
    Field{L("course_deg"), FK::Number, 0, {}, [](const Packet &p) { return number(p.courseDeg); }, {}},
    Field{L("speed_kmh"), FK::Number, 1, {}, [](const Packet &p) { return number(p.speedKmh); }, {}},
    Field{L("altitude_m"), FK::Number, 1, {}, [](const Packet &p) { return number(p.altitudeM); }, {}},
    Field{L("comment"), FK::Text, -1, WordFilterKey, [](const Packet &p) { return text(p.comment.view()); }, {}},
    Field{L("phg"), FK::Text, -1, {}, [](const Packet &p) { return text(p.phg); }, {}},
    Field{L("mic_e_bits"), FK::Text, -1, {}, [](const Packet &p) {
              return p.hasMicEBits() ? text(QByteArrayView(p.micEBits.data(), 3)) : none();
          }, {}},
    Field{L("mic_e_message"), FK::Text, -1, {}, [](const Packet &p) { return text(micEMessageName(p.micEMessage)); }, {}},
    Field{L("object"), FK::Group, -1, {}, [](const Packet &p) { return group(isObjectOrItem(p, Type::Object)); },
          ObjectFields},
    Field{L("item"), FK::Group, -1, {}, [](const Packet &p) { return group(isObjectOrItem(p, Type::Item)); },
          ObjectFields},
    Field{L("message"), FK::Group, -1, {}, [](const Packet &p) { return group(p.type == Type::Message); },
          MessageFields},
    Field{L("weather"), FK::Group, -1, {}, [](const Packet &p) {
              return group(p.weather.hasData() || !p.weather.software.isEmpty() || p.weather.outOfRange);
          }, WeatherFields},
    // A T# report's, or a comment's in any other packet.
    Field{L("telemetry"), FK::Group, -1, {}, [](const Packet &p) {
              return group(!p.telemetry.sequence.isEmpty() || p.telemetry.valueCount > 0);
          }, TelemetryFields},
    Field{L("status"), FK::Text, -1, WordFilterKey, [](const Packet &p) { return text(p.status); }, {}},
    Field{L("third_party"), FK::Group, -1, {}, [](const Packet &p) {
              return group(p.type == Type::ThirdParty && !p.thirdParty.source.isEmpty());
          }, ThirdPartyFields},
    Field{L("error"), FK::Text, -1, {}, [](const Packet &p) { return text(errorText(p.error)); }, {}},
    // The keys above are the converter's documented ones in their documented
    // order; those below add what a packet may carry beyond them, after
    // error so that scripts reading the documented keys in order never meet
    // one of them in between.
    Field{L("data_type"), FK::Text, -1, {}, [](const Packet &p) {
              return p.type == Type::Other ? text(QByteArrayView(&p.dataType, 1)) : none();
          }, {}},
    Field{L("range_km"), FK::Number, 1, {}, [](const Packet &p) { return number(p.rangeKm); }, {}},
    Field{L("dfs"), FK::Text, -1, {}, [](const Packet &p) { return text(p.dfs); }, {}},
    Field{L("dao"), FK::Text, -1, {}, [](const Packet &p) { return text(p.dao); }, {}},
    Field{L("text"), FK::Text, -1, {}, [](const Packet &p) { return text(p.text); }, {}},
    Field{L("beacons_per_hour"), FK::Integer, -1, {}, [](const Packet &p) {
              const auto phg = p.phg.size() == 5 ? phgValues(p.phg) : std::nullopt;
              return phg ? number(double(phg->beaconsPerHour)) : none();
          }, {}},
    Field{L("locator"), FK::Text, -1, {}, [](const Packet &p) { return text(p.locator); }, {}},
};

// ---------------------------------------------------------------------------
// JSON

// Length of the valid UTF-8 sequence at s[i], or 0.
int utf8Length(QByteArrayView s, qsizetype i)
{
    // The lead byte fixes the length n, the smallest code point that needs that length, and the
    // first bits of the code point. For C3 A9, n is 2 and cp starts at 3; the second byte makes it
    // 3 << 6 | 0x29 = 0xE9.
    const uchar c = uchar(s[i]);
    int n = 0;
    quint32 min = 0;
    quint32 cp = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xc2 && c <= 0xdf)
        n = 2, min = 0x80, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3, min = 0x800, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4, min = 0x10000, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid; the check also keeps the loop below
    // inside the view.
    if (i + n > s.size())
        return 0;
    for (int k = 1; k < n; ++k) {
        const uchar d = uchar(s[i + k]);
        if ((d & 0xc0) != 0x80)
            return 0;
        cp = cp << 6 | (d & 0x3f);
    }
    // Rejects what the byte patterns alone let through: overlong forms (E0 80 AF gives 0x2F, below
    // 0x800), surrogates (ED A0 80 gives 0xD800) and values above the Unicode range.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

// Bytes from 0x80 up are not plain, as they must pass the UTF-8 check first. 0x7F is, since JSON
// does not require it to be escaped.
bool isPlainJson(uchar c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The rest of a JSON string after its opening quote: s escaped, then the
// closing quote.
void appendJsonStringBody(QByteArray &out, QByteArrayView s)
{
    static constexpr char Hex[] = "0123456789abcdef";
    qsizetype i = 0;
    while (i < s.size()) {
        // Runs of characters that need no escape go in at once; most texts
        // are one run, written with their closing quote.
        qsizetype run = i;
        while (run < s.size() && isPlainJson(uchar(s[run])))
            ++run;
        if (run == s.size()) {
            char *p = growBy(out, run - i + 1);
            std::memcpy(p, s.data() + i, size_t(run - i));
            p[run - i] = '"';
            return;
        }
        if (run > i) {
            appendBytes(out, s.data() + i, run - i);
            i = run;
            continue;
        }
        const uchar c = uchar(s[i]);
        if (c == '"' || c == '\\') {
            const char esc[] = {'\\', char(c)};
            appendBytes(out, esc, 2);
        } else if (c < 0x20) {
            const char esc[] = {'\\', 'u', '0', '0', Hex[c >> 4], Hex[c & 15]};
            appendBytes(out, esc, 6);
        } else if (const int n = utf8Length(s, i)) {
            // C1 controls steer a terminal that prints the text, and U+2028
            // and U+2029 end a line for JavaScript and Python's splitlines():
            // valid JSON raw, but escaped they stay inside the record.
            const uchar next = uchar(s[i + 1]);
            if (n == 2 && c == 0xc2 && next <= 0x9f) {
                const char esc[] = {'\\', 'u', '0', '0', Hex[next >> 4], Hex[next & 15]};
                appendBytes(out, esc, 6);
            } else if (n == 3 && c == 0xe2 && next == 0x80 && (uchar(s[i + 2]) == 0xa8 || uchar(s[i + 2]) == 0xa9)) {
                appendLiteral(out, uchar(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029");
            } else {
                appendBytes(out, s.data() + i, n);
            }
            i += n;
            continue;
        } else {
            appendLiteral(out, "\xef\xbf\xbd");
        }
        ++i;
    }
    appendByte(out, '"');
}

void appendJsonString(QByteArray &out, QByteArrayView s)
{
    appendByte(out, '"');
    appendJsonStringBody(out, s);
}

void appendNumber(QByteArray &out, double v, int decimals)
{
    // JSON has no notation for NaN or infinity. The key is already out by now, so some value has
    // to follow it.
    if (!std::isfinite(v)) {
        appendLiteral(out, "null");
        return;
    }
    if (decimals >= 0) {
        appendFixedNumber(out, v, decimals);
        return;
    }
    // Without a fixed precision, to_chars writes the shortest form that reads back as the same
    // double. That takes at most 24 characters, so the buffer suffices and the result needs no
    // error check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    appendBytes(out, buffer, result.ptr - buffer);
}

// Writes ,"name": and, when given, the character that opens the value
// ('"' or '{'), all in one piece: a record has dozens of keys.
void appendKey(QByteArray &out, bool &first, QLatin1StringView name, char open = 0)
{
    // The 3 stands for two quotes and the colon. A first key "type" with an opening quote takes 4
    // + 3 + 0 + 1 = 8 bytes. The count must match the writes below exactly, and the name is copied
    // unescaped, so table names must be plain JSON characters.
    const qsizetype n = name.size() + 3 + (first ? 0 : 1) + (open ? 1 : 0);
    char *p = growBy(out, n);
    if (!first)
        *p++ = ',';
    first = false;
    *p++ = '"';
    std::memcpy(p, name.data(), size_t(name.size()));
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    if (open)
        *p = open;
}

// Declared ahead because groups make appendValue and appendFields call each other.
void appendFields(QByteArray &out, const Packet &packet, std::span<const Field> fields);

// A value of a field's kind (Text and Group are written by the caller in
// one piece with their key, but are handled here too).
void appendValue(QByteArray &out, const Packet &packet, const Field &field, const FieldValue &v)
{
    switch (field.kind) {
    case FieldKind::Text:
        appendJsonString(out, v.text);
        break;
    case FieldKind::Number:
        appendNumber(out, v.number, field.decimals);
        break;
    case FieldKind::Integer:
        appendNumber(out, v.number, 0);
        break;
    case FieldKind::Boolean:
        if (v.boolean)
            appendLiteral(out, "true");
        else
            appendLiteral(out, "false");
        break;
    case FieldKind::TextList: {
        appendByte(out, '[');
        // Every part, empty ones too: "A,,B" has three.
        QByteArrayView rest = v.text;
        while (!v.text.isEmpty()) {
            const qsizetype comma = rest.indexOf(',');
            appendJsonString(out, comma < 0 ? rest : rest.first(comma));
            if (comma < 0)
                break;
            appendByte(out, ',');
            rest = rest.sliced(comma + 1);
        }
        appendByte(out, ']');
        break;
    }
    case FieldKind::NumberArray:
        appendByte(out, '[');
        for (size_t i = 0; i < v.numbers.size(); ++i) {
            if (i > 0)
                appendByte(out, ',');
            appendNumber(out, v.numbers[i], field.decimals);
        }
        appendByte(out, ']');
        break;
    case FieldKind::Names: {
        appendByte(out, '[');
        bool firstName = true;
        for (size_t i = 0; i < v.named.size(); ++i) {
            if (!(v.bits & (1u << i)))
                continue;
            if (!firstName)
                appendByte(out, ',');
            firstName = false;
            appendJsonString(out, QByteArrayView(v.named[i].name.data(), v.named[i].name.size()));
        }
        appendByte(out, ']');
        break;
    }
    case FieldKind::Group:
        appendFields(out, packet, field.children);
        break;
    case FieldKind::Packet:
        appendJson(out, decodeInner(packet));
        break;
    }
}

// The fields after the object's opening brace (written by the caller), then
// the closing one.
void appendFieldsBody(QByteArray &out, const Packet &packet, std::span<const Field> fields)
{
    // Each object has its own flag, so a nested group starts without a comma and leaves the outer
    // one's state alone.
    bool first = true;
    for (const Field &field : fields) {
        const FieldValue v = field.value(packet);
        // An absent field leaves no trace, not even a null.
        if (!v.present)
            continue;
        switch (field.kind) {
        case FieldKind::Text:
            // The opening quote goes out with the key, so the body function must follow directly
            // to complete the string; the same holds for the brace of a group.
            appendKey(out, first, field.name, '"');
            appendJsonStringBody(out, v.text);
            break;
        case FieldKind::Group:
            appendKey(out, first, field.name, '{');
            appendFieldsBody(out, packet, field.children);
            break;
        default:
            appendKey(out, first, field.name);
            appendValue(out, packet, field, v);
            break;
        }
    }
    appendByte(out, '}');
}

void appendFields(QByteArray &out, const Packet &packet, std::span<const Field> fields)
{
    appendByte(out, '{');
    appendFieldsBody(out, packet, fields);
}

} // namespace

// The span refers to a static table and stays valid for the life of the program.
std::span<const Field> packetFields()
{
    return PacketFields;
}

// Appends one complete object and keeps what out already holds, which lets the inner packet be
// written in the middle of the outer one.
void appendJson(QByteArray &out, const Packet &packet)
{
    appendFields(out, packet, PacketFields);
}

} // namespace korvale::aprs
