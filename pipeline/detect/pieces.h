// A scan of bytes in pieces on the shared helpers, for the byte marks and
// the UTF-8 check alike: each piece is scanned by a part of its own, and the
// parts are merged in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/workers/workers.h"

namespace glyfto {

// How many pieces a scan of count bytes is worth; 1 for a text too short
// to start helpers for.
std::size_t PiecesFor(std::size_t count);

// Part is the scan of one piece:
//   static std::size_t PieceStart(const unsigned char* bytes, std::size_t at)
//       where a piece that should begin at `at` may begin, at or after it;
//   static Part After(const unsigned char* bytes, std::size_t start)
//       a scan of its own for the piece that begins at start;
//   void feed(const unsigned char*, std::size_t) and void merge(const Part& next).
template <class Part>
class Pieces {
public:
    // Scans bytes[0, count), which must stay until finish(), as if after
    // what before has scanned, on at most helpers helpers.
    Pieces(const Part& before, const unsigned char* bytes, std::size_t count, std::size_t pieces, int helpers)
        : bytes_(bytes),
          starts_(startsOf(bytes, count, pieces)),
          parts_(partsOf(before, bytes, starts_)),
          loop_(static_cast<int64_t>(pieces), helpers, [this](int64_t p) {
              const auto piece = static_cast<std::size_t>(p);
              parts_[piece].feed(bytes_ + starts_[piece], starts_[piece + 1] - starts_[piece]);
          }) {}
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    bool done() const { return loop_.done(); }
    // Takes part in the pieces not begun, waits for the others, and gives
    // the scan of before and of every piece.
    Part finish() {
        loop_.finish();
        for (std::size_t p = 1; p < parts_.size(); ++p) parts_[0].merge(parts_[p]);
        return parts_[0];
    }

private:
    static std::vector<std::size_t> startsOf(const unsigned char* bytes, std::size_t count, std::size_t pieces) {
        std::vector<std::size_t> starts(pieces + 1, count);
        starts[0] = 0;
        for (std::size_t p = 1; p < pieces; ++p) starts[p] = Part::PieceStart(bytes, p * (count / pieces));
        return starts;
    }
    static std::vector<Part> partsOf(const Part& before, const unsigned char* bytes,
                                     const std::vector<std::size_t>& starts) {
        // The first piece takes on where before stopped.
        std::vector<Part> parts;
        parts.reserve(starts.size() - 1);
        parts.push_back(before);
        for (std::size_t p = 1; p + 1 < starts.size(); ++p) parts.push_back(Part::After(bytes, starts[p]));
        return parts;
    }

    const unsigned char* bytes_;
    std::vector<std::size_t> starts_;  // of each piece, and the end
    std::vector<Part> parts_;
    SharedLoop loop_;
};

}  // namespace glyfto
