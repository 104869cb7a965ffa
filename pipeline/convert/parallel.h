// Converting the stretches of a large input on the shared helpers.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pipeline/convert/buffer_cache.h"
#include "pipeline/convert/convert.h"
#include "pipeline/convert/kernel.h"
#include "pipeline/convert/progress.h"
#include "pipeline/workers/workers.h"

namespace glyfto {

// A table without skip counts converts every stretch of the input on its
// own, so stretches go to the shared helpers while this thread makes the
// progress calls and hands the results to the sink in order. When the next
// result is not ready and a stretch is still free, this thread converts it
// itself: it never waits on a helper that is busy with something else.
class ParallelConversion {
public:
    static constexpr int64_t kStretch = int64_t{512} << 10;

    ParallelConversion(const kernel::CompiledTable& t, const unsigned char* data, int64_t len, int helpers,
                       const ConvertedPart& converted)
        : state_(std::make_shared<State>(t, data, len, helpers + 2, converted)) {
        for (int h = 0; h < helpers; ++h)
            if (!Workers::Shared().post([state = state_] { state->help(); })) break;
    }
    ~ParallelConversion() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->changed.notify_all();
        // A helper that has not started yet finds the run stopped and touches nothing.
        state_->changed.wait(lock, [&] { return state_->active == 0; });
        for (Slot& slot : state_->slots) BufferCache::Give(std::move(slot.out));
    }

    bool run(Progress& progress, ByteSink& sink, int64_t& raw) {
        State& st = *state_;
        for (int64_t s = 0; s < st.stretches; ++s) {
            Slot& slot = st.slots[static_cast<std::size_t>(s) % st.slots.size()];
            {
                std::unique_lock<std::mutex> lock(st.mutex);
                while (!(slot.ready && slot.stretch == s)) {
                    if (st.claimable()) st.convertNext(lock);
                    else st.changed.wait(lock);
                }
            }
            if (slot.failed) return false;
            raw += slot.raw;
            progress.coverStretch(std::min(st.len, (s + 1) * kStretch));
            if (!sink.put(reinterpret_cast<const char*>(slot.out.bytes.get()), slot.used)) return false;
            {
                std::lock_guard<std::mutex> lock(st.mutex);
                slot.ready = false;
                ++st.written;
            }
            st.changed.notify_all();
        }
        return true;
    }

private:
    // Output buffers are reused and never cleared.
    struct Slot {
        BufferCache::Buffer out;
        std::size_t used = 0;
        int64_t raw = 0;
        int64_t stretch = -1;
        bool ready = false;
        bool failed = false;
    };

    // Shared with the helpers, which may start after the run has ended.
    struct State {
        State(const kernel::CompiledTable& table, const unsigned char* bytes, int64_t size, int slotCount,
              const ConvertedPart& told)
            : t(table),
              data(bytes),
              len(size),
              stretches((size + kStretch - 1) / kStretch),
              slots(static_cast<std::size_t>(slotCount)),
              converted(told) {}

        // A stretch is taken only when its slot has been written out.
        bool claimable() const {
            return !stopping && next < stretches && next < written + static_cast<int64_t>(slots.size());
        }

        // Converts the next stretch with the lock released meanwhile.
        void convertNext(std::unique_lock<std::mutex>& lock) {
            const int64_t s = next++;
            Slot& slot = slots[static_cast<std::size_t>(s) % slots.size()];
            lock.unlock();
            slot.failed = !convert(s, slot);
            if (converted) converted(s * kStretch, std::min(len, (s + 1) * kStretch));
            lock.lock();
            slot.stretch = s;
            slot.ready = true;
            changed.notify_all();
        }

        void help() {
            std::unique_lock<std::mutex> lock(mutex);
            ++active;
            for (;;) {
                if (stopping || next >= stretches) break;
                if (claimable()) convertNext(lock);
                else changed.wait(lock);
            }
            --active;
            changed.notify_all();
        }

        bool convert(int64_t s, Slot& slot) {
            const int64_t end = std::min(len, (s + 1) * kStretch);
            kernel::Cursor cursor;
            cursor.pos = s * kStretch;
            slot.used = 0;
            while (cursor.pos < end) {
                if (slot.out.capacity - slot.used < kernel::kOutSlack + 4096) {
                    std::size_t grown = std::max<std::size_t>(2 * slot.out.capacity, kStretch + kStretch / 2);
                    BufferCache::Buffer bigger = BufferCache::Take(grown);
                    if (bigger.bytes == nullptr) return false;
                    if (slot.used > 0) std::memcpy(bigger.bytes.get(), slot.out.bytes.get(), slot.used);
                    BufferCache::Give(std::exchange(slot.out, std::move(bigger)));
                }
                slot.used += kernel::ConvertFast(t, data, end, cursor, INT64_MAX / 2, slot.out.bytes.get() + slot.used,
                                                 slot.out.capacity - slot.used);
            }
            slot.raw = cursor.raw;
            return true;
        }

        const kernel::CompiledTable& t;
        const unsigned char* const data;
        const int64_t len;
        const int64_t stretches;
        std::vector<Slot> slots;
        // Called only while the run lasts: its end waits for the helpers at work.
        const ConvertedPart& converted;
        std::mutex mutex;
        std::condition_variable changed;
        int64_t next = 0;     // the next stretch to convert
        int64_t written = 0;  // stretches handed to the sink
        int active = 0;       // helpers inside help()
        bool stopping = false;
    };

    std::shared_ptr<State> state_;
};

}  // namespace glyfto
