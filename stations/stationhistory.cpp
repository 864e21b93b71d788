#include "stationhistory.h"

#include <algorithm>
#include <cstring>

namespace korvale::stations {

namespace {

// What a map node and a vector's bookkeeping cost besides the contents.
constexpr size_t NodeBytes = sizeof(StationHistory) + 64;
constexpr size_t FrameBytes = sizeof(HistoryFrame) + 32; // QByteArray's header and slack

size_t heldBytes(const HistoryFrame &frame)
{
    return FrameBytes + size_t(frame.payload.capacity());
}

// A station's frames are mostly of one length, its beacon's: the oldest
// frame's buffer is used again when it has just the room a new copy would
// have (so the station weighs the same) and no one shares it.
void copyInto(QByteArray &to, QByteArrayView bytes)
{
    if (!to.isDetached() || to.capacity() != bytes.size()) {
        to = bytes.toByteArray();
        return;
    }
    if (to.size() != bytes.size()) // a beacon again: mostly the same length
        to.resize(bytes.size());
    std::memcpy(to.data(), bytes.data(), size_t(bytes.size()));
}

template<typename T>
void pushBounded(std::vector<T> &items, T item, size_t max)
{
    if (items.size() >= max)
        items.erase(items.begin());
    items.push_back(std::move(item));
}

// What a station's paths hold on the heap.
size_t pathBytes(const std::vector<PathCount> &paths)
{
    size_t total = paths.capacity() * sizeof(PathCount);
    for (const PathCount &path : paths)
        total += path.path.capacity() > 15 ? path.path.capacity() : 0;
    return total;
}

} // namespace

size_t StationHistory::bytes() const
{
    size_t total = NodeBytes + m_frameBytes + positions.capacity() * sizeof(PositionFix) + pathBytes(paths);
    total += size_t(telemetry.names.capacity() + telemetry.units.capacity() + telemetry.equations.capacity()
                    + telemetry.bits.capacity() + telemetry.valueBits.capacity() + telemetry.sequence.capacity());
    return total;
}

StationHistory &StationHistories::at(quint64 key, qint64 utc)
{
    auto &recent = m_recent.slot(key);
    if (!recent.value || recent.key != key) {
        const auto [it, inserted] = m_histories.try_emplace(key);
        if (inserted)
            m_bytes += NodeBytes;
        recent = {key, &it->second};
    }
    m_trimming = key;
    recent.value->lastHeard = std::max(recent.value->lastHeard, utc);
    return *recent.value;
}

void StationHistories::settle(const StationHistory &history, size_t bytesBefore)
{
    settle(bytesBefore, history.bytes());
}

void StationHistories::settle(size_t bytesBefore, size_t bytesAfter)
{
    m_bytes += bytesAfter;
    m_bytes -= std::min(m_bytes, bytesBefore);
    if (m_bytes > m_budget)
        trim();
}

void StationHistories::addFrame(quint64 key, const Packet &packet, std::string_view path)
{
    StationHistory &history = at(key, packet.utc.msecs);
    // Only its frames change, and its paths when a new one comes: the rest
    // of bytes() is not summed twice for every frame.
    size_t before = history.m_frameBytes;
    HistoryFrame *slot = nullptr;
    if (history.m_frames.size() < StationHistory::MaxFrames) {
        slot = &history.m_frames.emplace_back();
    } else {
        slot = &history.m_frames[history.m_oldest];
        history.m_oldest = (history.m_oldest + 1) % history.m_frames.size();
        history.m_frameBytes -= heldBytes(*slot);
    }
    slot->utc = packet.utc.msecs;
    slot->port = qint16(packet.port);
    slot->engine = qint16(packet.engine);
    // A copy of its own: the packet's payload shares the block of its whole read.
    copyInto(slot->payload, packet.payload());
    history.m_frameBytes += heldBytes(*slot);
    size_t after = history.m_frameBytes;
    const auto it = std::find_if(history.paths.begin(), history.paths.end(),
                                 [&](const PathCount &p) { return p.path == path; });
    if (it != history.paths.end()) {
        ++it->frames;
    } else if (history.paths.size() < StationHistory::MaxPaths) {
        before += pathBytes(history.paths);
        history.paths.push_back({std::string(path), 1});
        after += pathBytes(history.paths);
    } else {
        ++history.otherPathFrames;
    }
    settle(before, after);
}

void StationHistories::addPosition(quint64 key, qint64 utc, float latitude, float longitude)
{
    StationHistory &history = at(key, utc);
    if (!history.positions.empty() && history.positions.back().latitude == latitude
        && history.positions.back().longitude == longitude)
        return;
    const size_t before = history.bytes();
    pushBounded(history.positions, PositionFix{utc, latitude, longitude}, StationHistory::MaxPositions);
    settle(history, before);
}

void StationHistories::setTelemetryLabel(quint64 key, qint64 utc, aprs::MessageKind kind, QByteArrayView text)
{
    StationHistory &history = at(key, utc);
    const size_t before = history.bytes();
    TelemetryLabels &labels = history.telemetry;
    switch (kind) {
    case aprs::MessageKind::TelemetryNames: labels.names = text.toByteArray(); break;
    case aprs::MessageKind::TelemetryUnits: labels.units = text.toByteArray(); break;
    case aprs::MessageKind::TelemetryEquations: labels.equations = text.toByteArray(); break;
    case aprs::MessageKind::TelemetryBits: labels.bits = text.toByteArray(); break;
    default: break;
    }
    settle(history, before);
}

void StationHistories::setTelemetryValues(quint64 key, qint64 utc, const aprs::Telemetry &telemetry)
{
    StationHistory &history = at(key, utc);
    const size_t before = history.bytes();
    TelemetryLabels &labels = history.telemetry;
    labels.values = telemetry.values;
    labels.valueCount = telemetry.valueCount;
    labels.valueBits = telemetry.bits.toByteArray();
    labels.sequence = telemetry.sequence.toByteArray();
    labels.utc = utc;
    settle(history, before);
}

const StationHistory *StationHistories::find(quint64 key) const
{
    const auto it = m_histories.find(key);
    return it == m_histories.end() ? nullptr : &it->second;
}

void StationHistories::forget(quint64 key)
{
    const auto it = m_histories.find(key);
    if (it == m_histories.end())
        return;
    m_bytes -= std::min(m_bytes, it->second.bytes());
    if (auto &recent = m_recent.slot(key); recent.key == key)
        recent = {};
    m_histories.erase(it);
}

void StationHistories::clear()
{
    m_recent.clear();
    m_histories.clear();
    m_bytes = 0;
}

// Down to three quarters of the budget at once, so that the sort of the
// ages is paid once per many frames, not per frame.
void StationHistories::trim()
{
    std::vector<std::pair<qint64, quint64>> byAge;
    byAge.reserve(m_histories.size());
    for (const auto &[key, history] : m_histories) {
        if (key != m_trimming)
            byAge.emplace_back(history.lastHeard, key);
    }
    std::sort(byAge.begin(), byAge.end());
    const size_t goal = m_budget / 4 * 3;
    for (const auto &[lastHeard, key] : byAge) {
        if (m_bytes <= goal)
            break;
        forget(key);
    }
}

QString renderPath(std::string_view raw)
{
    QByteArray out;
    qsizetype lastRepeated = -1;
    for (qsizetype at = 0; at + PathEntrySize <= qsizetype(raw.size()); at += PathEntrySize) {
        if (raw[at + ax25::MaxCallLength] & 0x10)
            lastRepeated = at;
    }
    for (qsizetype at = 0; at + PathEntrySize <= qsizetype(raw.size()); at += PathEntrySize) {
        ax25::DecodedAddress address = ax25::BlankAddress;
        std::copy_n(raw.data() + at, ax25::MaxCallLength, address.call.begin());
        int length = ax25::MaxCallLength;
        while (length > 0 && address.call[length - 1] == ' ')
            --length;
        address.callLength = quint8(length);
        address.ssid = quint8(raw[at + ax25::MaxCallLength] & 0x0F);
        if (!out.isEmpty())
            out += ',';
        ax25::appendCallText(out, address);
        if (at == lastRepeated)
            out += '*';
    }
    return QString::fromUtf8(out);
}

QList<QByteArrayView> telemetryFields(QByteArrayView text)
{
    QList<QByteArrayView> out;
    if (text.isEmpty())
        return out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            out.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

double scaledTelemetry(const TelemetryLabels &labels, int index)
{
    const double x = labels.values[size_t(index)];
    const QList<QByteArrayView> coefficients = telemetryFields(labels.equations);
    if (coefficients.size() < 3 * (index + 1))
        return x;
    bool okA = false, okB = false, okC = false;
    const double a = coefficients[3 * index].toDouble(&okA);
    const double b = coefficients[3 * index + 1].toDouble(&okB);
    const double c = coefficients[3 * index + 2].toDouble(&okC);
    if (!okA || !okB || !okC)
        return x;
    return a * x * x + b * x + c;
}

} // namespace korvale::stations
