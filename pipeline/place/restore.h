// Putting an original back: FILE-BAK takes the name FILE again and the
// converted file goes, swapped in one step so that FILE is never missing.
// Work is never thrown away: a FILE that is not what the conversion wrote is
// left as it is unless the caller forces the restore.
#pragma once

#include <functional>
#include <string>

#include "pipeline/place/record.h"

namespace glyfto {

enum class RestoreStep { kSwap, kRemoveConverted };

struct RestorePlan {
    std::string file;  // FILE; its original is FILE-BAK
    bool force = false;
    // For a FILE without a record: the digest of what converting the original
    // writes, or false with error filled in.
    std::function<bool(const std::string& original, ContentDigest& digest, std::string& error)> reconverted;
    // Called just before each step; only tests set it, to stand for a signal
    // or another program acting at that moment.
    std::function<void(RestoreStep)> before_step;
};

struct Restored {
    bool ok = false;
    bool changed = false;  // refused: FILE is not what the conversion wrote
    std::string error;     // when not ok
    std::string warning;   // done, with something left over
};

// The FILE that a name given to a restore stands for: the name itself when
// its FILE-BAK is there, else FILE for a name FILE-BAK. Empty when neither is.
std::string RestoredFile(const std::string& name);

Restored Restore(const RestorePlan& plan);

}  // namespace glyfto
