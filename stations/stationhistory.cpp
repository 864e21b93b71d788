#include "stationhistory.h"

#include <algorithm>

namespace korvale::stations {

namespace {

// What a history's node and a vector's bookkeeping cost besides the contents.
constexpr size_t NodeBytes = sizeof(StationHistory) + 64;
constexpr size_t FrameBytes = sizeof(HistoryFrame) + 32; // QByteArray's header and slack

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
    size_t total = NodeBytes + positions.capacity() * sizeof(PositionFix) + pathBytes(paths);
    for (const HistoryFrame &frame : frames)
        total += FrameBytes + size_t(frame.payload.capacity());
    total += size_t(telemetry.names.capacity() + telemetry.units.capacity() + telemetry.equations.capacity()
                    + telemetry.bits.capacity() + telemetry.valueBits.capacity() + telemetry.sequence.capacity());
    return total;
}

StationHistory &StationHistories::at(StationId id, qint64 utc)
{
    if (id >= m_histories.size())
        m_histories.resize(size_t(id) + 1);
    std::unique_ptr<StationHistory> &history = m_histories[id];
    if (!history) {
        history = std::make_unique<StationHistory>();
        ++m_count;
        m_bytes += history->bytes();
    }
    m_trimming = id;
    history->lastHeard = std::max(history->lastHeard, utc);
    return *history;
}

void StationHistories::settle(const StationHistory &history, size_t bytesBefore)
{
    m_bytes += history.bytes();
    m_bytes -= std::min(m_bytes, bytesBefore);
    if (m_bytes > m_budget)
        trim();
}

void StationHistories::addFrame(StationId id, const Packet &packet, std::string_view path)
{
    StationHistory &history = at(id, packet.utc.msecs);
    // What changes of bytes(), without summing the whole history again for
    // every frame of a station heard again and again: the frame that comes,
    // the one it pushes out, and a path that is new.
    size_t before = 0;
    size_t after = 0;
    // A copy of its own: the packet's payload shares the block of its whole read.
    HistoryFrame frame{packet.utc.msecs, qint16(packet.port), qint16(packet.engine), packet.payload().toByteArray()};
    after += FrameBytes + size_t(frame.payload.capacity());
    if (history.frames.size() >= StationHistory::MaxFrames)
        before += FrameBytes + size_t(history.frames.front().payload.capacity());
    pushBounded(history.frames, std::move(frame), StationHistory::MaxFrames);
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
    m_bytes += after;
    m_bytes -= std::min(m_bytes, before);
    if (m_bytes > m_budget)
        trim();
}

void StationHistories::addPosition(StationId id, qint64 utc, float latitude, float longitude)
{
    StationHistory &history = at(id, utc);
    if (!history.positions.empty() && history.positions.back().latitude == latitude
        && history.positions.back().longitude == longitude)
        return;
    const size_t before = history.bytes();
    pushBounded(history.positions, PositionFix{utc, latitude, longitude}, StationHistory::MaxPositions);
    settle(history, before);
}

void StationHistories::setTelemetryLabel(StationId id, qint64 utc, aprs::MessageKind kind, QByteArrayView text)
{
    StationHistory &history = at(id, utc);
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

void StationHistories::setTelemetryValues(StationId id, qint64 utc, const aprs::Telemetry &telemetry)
{
    StationHistory &history = at(id, utc);
    const size_t before = history.bytes();
    TelemetryLabels &labels = history.telemetry;
    labels.values = telemetry.values;
    labels.valueCount = telemetry.valueCount;
    labels.valueBits = telemetry.bits.toByteArray();
    labels.sequence = telemetry.sequence.toByteArray();
    labels.utc = utc;
    settle(history, before);
}

const StationHistory *StationHistories::find(StationId id) const
{
    return id < m_histories.size() ? m_histories[id].get() : nullptr;
}

void StationHistories::forget(StationId id)
{
    if (id >= m_histories.size() || !m_histories[id])
        return;
    m_bytes -= std::min(m_bytes, m_histories[id]->bytes());
    m_histories[id].reset();
    --m_count;
}

void StationHistories::clear()
{
    m_histories.clear();
    m_count = 0;
    m_bytes = 0;
}

// Down to three quarters of the budget at once, so that the sort of the
// ages is paid once per many frames, not per frame.
void StationHistories::trim()
{
    std::vector<std::pair<qint64, StationId>> byAge;
    byAge.reserve(m_count);
    for (StationId id = 0; id < m_histories.size(); ++id) {
        if (m_histories[id] && id != m_trimming)
            byAge.emplace_back(m_histories[id]->lastHeard, id);
    }
    std::sort(byAge.begin(), byAge.end());
    const size_t goal = m_budget / 4 * 3;
    for (const auto &[lastHeard, id] : byAge) {
        if (m_bytes <= goal)
            break;
        forget(id);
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
