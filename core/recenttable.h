// A small table in front of a hash for keys that come again and again (the
// few stations of a channel, heard over and over): a key has one slot,
// picked by Fibonacci hashing, so a lookup is a multiply, a shift and a
// compare. A slot holds the last key that landed there; the caller checks
// that what it found is still right, or empties the slots it makes wrong.
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace korvale {

template<typename Value>
class RecentTable
{
public:
    struct Slot
    {
        quint64 key = 0; // 0 for an empty slot: keys that use it are never 0
        Value value{};
    };

    static constexpr std::size_t Size = 64;

    // The slot of key: holding key's value when slot.key == key.
    Slot &slot(quint64 key) { return m_slots[std::size_t((key * 0x9E3779B97F4A7C15ull) >> Shift)]; }
    void clear() { m_slots.fill({}); }

    auto begin() { return m_slots.begin(); }
    auto end() { return m_slots.end(); }

private:
    static constexpr int Shift = 58; // the top six bits: Size slots
    std::array<Slot, Size> m_slots{};
};

} // namespace korvale
