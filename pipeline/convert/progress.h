// The progress calls of a conversion.
#pragma once

#include <cstdint>

#include "pipeline/convert/convert.h"

namespace glyfto {

// Progress: a call before every (step + 1)-th byte that is looked up.
class Progress {
public:
    Progress(int64_t len, ConversionHost* host)
        : len_(len),
          host_(host),
          period_((len > 100 ? len / 100 : len / 10) + 1),
          next_(host != nullptr ? period_ - 1 : INT64_MAX) {}

    // How many bytes may be looked up before the next call is due.
    int64_t budget(int64_t converted) const { return next_ - converted; }
    // Makes the call that is due when converted bytes have been looked up.
    void reached(int64_t converted, int64_t pos) {
        if (converted != next_) return;
        host_->StatUpd(len_, pos);
        next_ += period_;
    }
    // Without skip counts each byte is looked up, so the calls of a stretch
    // are known from its positions alone.
    void coverStretch(int64_t end) {
        while (next_ < end) {
            host_->StatUpd(len_, next_);
            next_ += period_;
        }
    }

private:
    int64_t len_;
    ConversionHost* host_;
    int64_t period_;
    int64_t next_;
};

}  // namespace glyfto
