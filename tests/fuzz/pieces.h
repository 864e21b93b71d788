// How the stream fuzz targets cut their input into the pieces a reader is
// fed, so that every split of a stream across reads gets tried.
//
// Input: one byte n (taken modulo 16), then n piece sizes, then the stream.
// The sizes are used in turn, over and over: 0 feeds an empty piece, 1..239
// that many bytes, 240 and above everything that is left. With no sizes the
// stream goes in whole.
#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvale::fuzz {

struct PiecedInput
{
    std::vector<uint8_t> sizes;
    QByteArrayView stream;
};

// Splits a non-empty input into the piece sizes and the stream.
inline PiecedInput splitInput(const uint8_t *data, size_t size)
{
    const std::size_t count = std::min<std::size_t>(data[0] % 16, size - 1);
    return {std::vector<uint8_t>(data + 1, data + 1 + count), QByteArrayView(data + 1 + count, qsizetype(size - 1 - count))};
}

// Calls feed(piece) for consecutive pieces that together make the stream.
template<typename Feed>
void feedInPieces(const PiecedInput &input, Feed &&feed)
{
    const QByteArrayView stream = input.stream;
    const std::vector<uint8_t> &sizes = input.sizes;
    qsizetype fed = 0;
    std::size_t turn = 0;
    std::size_t emptyInARow = 0;
    while (fed < stream.size()) {
        const qsizetype left = stream.size() - fed;
        qsizetype piece = left;
        if (!sizes.empty()) {
            const uint8_t s = sizes[turn++ % sizes.size()];
            piece = s >= 240 ? left : std::min<qsizetype>(s, left);
            // Sizes that are all zero would never finish the stream.
            emptyInARow = piece == 0 ? emptyInARow + 1 : 0;
            if (emptyInARow > sizes.size())
                piece = left;
        }
        feed(stream.sliced(fed, piece));
        fed += piece;
    }
}

} // namespace korvale::fuzz
