/*
 * Gives a scan one piece per full MiB, at most 8 and at most the helpers plus the caller.
 */
#include "pipeline/detect/pieces.h"

#include <algorithm>

namespace glyfto {

namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
}

std::size_t PiecesFor(std::size_t count) {
    if (count / kPiece < 2) return 1;
    const std::size_t threads = static_cast<std::size_t>(Workers::Shared().helpers()) + 1;
    return std::min<std::size_t>({threads, 8, count / kPiece});
}

}  // namespace glyfto
