#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "pipeline/convert.h"
#include "pipeline/convert_kernel.h"
#include "pipeline/detect.h"
#include "pipeline/workers.h"
#include "storage/ReadWrite.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glyfto {

namespace kernel {

void Compile(const mt* table, bool nul_kept, CompiledTable* t, bool count_raw) {
    t->anySkip = false;
    t->countsRaw = false;
    bool identity[256];
    for (int b = 0; b < 256; ++b) {
        const char* text = table[b].text();
        std::size_t n = std::strlen(text);
        std::memset(t->text[b], 0, sizeof t->text[b]);
        unsigned char* slot = t->text[b];
        if (b == 0 && nul_kept) *slot++ = 0;
        std::memcpy(slot, text, n);
        t->length[b] = static_cast<uint8_t>(n + (slot - t->text[b]));
        t->skip[b] = table[b].getb();
        t->anySkip = t->anySkip || t->skip[b] != 0;
        const bool unchanged = t->skip[b] == 0 && t->length[b] == 1 && t->text[b][0] == b;
        t->raw[b] = count_raw && unchanged && b > 0x7F;
        t->countsRaw = t->countsRaw || t->raw[b];
        identity[b] = unchanged;
    }
    // The longest run of bytes written as themselves.
    int bestLow = 1, bestHigh = 0;
    for (int low = 0; low < 256;) {
        if (!identity[low]) {
            ++low;
            continue;
        }
        int high = low;
        while (high + 1 < 256 && identity[high + 1]) ++high;
        if (high - low > bestHigh - bestLow) {
            bestLow = low;
            bestHigh = high;
        }
        low = high + 1;
    }
    t->runLow = static_cast<unsigned char>(bestLow);
    t->runHigh = static_cast<unsigned char>(bestHigh);
    t->runHasRaw = count_raw && bestLow <= bestHigh && bestHigh > 0x7F;
    // Up to two bytes outside the run are tested one by one; a slot left
    // over repeats a byte that passes anyway, so that the test has no branch.
    int extras = 0;
    for (int b : {0x0A, 0x09, 0x0D, 0x20}) {
        bool inRun = bestLow <= bestHigh && b >= bestLow && b <= bestHigh;
        if (identity[b] && !inRun && extras < 2) t->extra[extras++] = static_cast<unsigned char>(b);
    }
    if (extras == 0) t->extra[extras++] = static_cast<unsigned char>(bestLow);
    if (extras == 1) t->extra[1] = t->extra[0];
}

namespace {

// Writes the text of the byte at cursor.pos and moves past it and its skip;
// with marks, marks it and, after a quotation mark, the byte that follows.
template <bool kMarks>
inline unsigned char* step(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor,
                           unsigned char* out, Detector* marks) {
    unsigned char b = in[cursor.pos];
    if (kMarks) {
        marks->mark(cursor.pos > 0 ? in[cursor.pos - 1] : 0, b);
        if (b == 0x22 && cursor.pos + 1 < len) marks->mark(b, in[cursor.pos + 1]);
    }
    std::memcpy(out, t.text[b], 16);
    int32_t skip = t.skip[b];
    if (__builtin_expect(skip != 0, 0)) cursor.pos += skip;
    cursor.pos += 1;
    cursor.converted += 1;
    cursor.raw += t.raw[b];
    return out + t.length[b];
}

}  // namespace

std::size_t ConvertScalar(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                          unsigned char* out, std::size_t room, Detector* marks) {
    unsigned char* const begin = out;
    unsigned char* const limit = out + (room > kOutSlack ? room - kOutSlack : 0);
    const int64_t stop = cursor.converted + budget;
    if (marks != nullptr) {
        while (cursor.pos < len && cursor.converted < stop && out < limit)
            out = step<true>(t, in, len, cursor, out, marks);
    } else {
        while (cursor.pos < len && cursor.converted < stop && out < limit)
            out = step<false>(t, in, len, cursor, out, nullptr);
    }
    return static_cast<std::size_t>(out - begin);
}

bool MarksAlong(const CompiledTable& t) {
    if (t.anySkip) return false;
    const bool run = t.runLow <= t.runHigh;
    for (int b = 0x80; b < 256; ++b) {
        const bool passes = run && ((b >= t.runLow && b <= t.runHigh) || b == t.extra[0] || b == t.extra[1]);
        if (passes && Detector::Scored(static_cast<unsigned char>(b))) return false;
    }
    return true;
}

#if defined(__SSE2__)

namespace {

inline __m128i load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The bytes of a 64-byte block that need the table, as a mask.
class BlockTest {
public:
    explicit BlockTest(const CompiledTable& t)
        : everything_(_mm_set1_epi8(t.runLow <= t.runHigh ? 0 : -1)),
          bias_(_mm_set1_epi8(static_cast<char>(0x80 - t.runLow))),
          top_(_mm_set1_epi8(static_cast<char>(static_cast<unsigned char>(0x80 + (t.runHigh - t.runLow))))),
          extra0_(_mm_set1_epi8(static_cast<char>(t.extra[0]))),
          extra1_(_mm_set1_epi8(static_cast<char>(t.extra[1]))) {}

    uint64_t special(const unsigned char* block) const {
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) mask |= uint64_t{needsTable(load(block + 16 * part))} << (16 * part);
        return mask;
    }

    // The bytes from 80 up.
    static uint64_t high(const unsigned char* block) {
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part)
            mask |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(load(block + 16 * part)))} << (16 * part);
        return mask;
    }

private:
    // A byte passes unchanged when it lies in the run or equals one of the
    // extra bytes; the range test is one signed compare after a bias, which
    // maps the run to -128 .. top and everything else above top. Without a
    // run, every byte needs the table, whatever the extra bytes hold.
    unsigned needsTable(__m128i v) const {
        __m128i needs = _mm_cmpgt_epi8(_mm_add_epi8(v, bias_), top_);
        needs = _mm_andnot_si128(_mm_cmpeq_epi8(v, extra0_), needs);
        needs = _mm_andnot_si128(_mm_cmpeq_epi8(v, extra1_), needs);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(needs, everything_)));
    }

    __m128i everything_, bias_, top_, extra0_, extra1_;
};

// Bits set in a block mask, counted in the register: without a popcount
// instruction in the target, the builtin is a library call.
inline int bitsIn(uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ULL;
    mask = (mask & 0x3333333333333333ULL) + ((mask >> 2) & 0x3333333333333333ULL);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int>((mask * 0x0101010101010101ULL) >> 56);
}

// 64 bytes: a block of text mostly holds a byte to look up, and the walk's
// end is mispredicted about once a block, so a longer block pays it less often.
constexpr int64_t kBlock = 64;
// A block with at least this many bytes to look up is walked byte by byte:
// finding each of them in the mask would cost more.
constexpr int kDense = 32;

// The quotation marks of a 64-byte block, and its line ends of a kind not
// marked yet: the bytes of note to the detection that the table may pass.
class NoteTest {
public:
    explicit NoteTest(const Detector* marks)
        : quote_(_mm_set1_epi8(0x22)),
          lineFeed_(marks == nullptr || marks->marked(0x0A) ? quote_ : _mm_set1_epi8(0x0A)),
          carriageReturn_(marks == nullptr || marks->marked(0x0D) ? quote_ : _mm_set1_epi8(0x0D)) {}

    uint64_t notes(const unsigned char* block) const {
        uint64_t mask = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i v = load(block + 16 * part);
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed_), _mm_cmpeq_epi8(v, carriageReturn_));
            mask |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, quote_))))}
                    << (16 * part);
        }
        return mask;
    }

    // Marks them; a line end marked needs no further look. block[-1] and
    // block[64] must be there.
    void mark(const unsigned char* block, uint64_t notes, Detector& marks) {
        do {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(notes));
            const unsigned char c = block[k];
            marks.mark(block[static_cast<int>(k) - 1], c);
            if (c == 0x22) marks.mark(c, block[k + 1]);
            else if (c == 0x0A) lineFeed_ = quote_;
            else carriageReturn_ = quote_;
            notes &= notes - 1;
        } while (notes != 0);
    }

private:
    __m128i quote_, lineFeed_, carriageReturn_;
};

// The loop, for tables with and without skip counts, with and without the
// count of raw bytes, and with and without marks for the detection (only
// without skips), so that none costs a test where it is not needed. The
// cursor is kept in locals: stores to out could alias it.
template <bool kSkips, bool kCount, bool kMarks>
std::size_t convertBlocks(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                          unsigned char* out, std::size_t room, Detector* marks) {
    static_assert(!(kSkips && kMarks), "skipped bytes would go unmarked");
    unsigned char* const begin = out;
    unsigned char* const limit = out + (room > kOutSlack ? room - kOutSlack : 0);
    const int64_t stop = cursor.converted + budget;
    // The blocks read the byte before each; the first byte has none.
    if (kMarks && cursor.pos == 0 && len > 0 && budget > 0 && out < limit)
        out = step<true>(t, in, len, cursor, out, marks);
    int64_t pos = cursor.pos, converted = cursor.converted, raw = 0;
    const BlockTest test(t);
    const bool rawInRun = kCount && t.runHasRaw;
    NoteTest notes(marks);

    // A block needs 128 bytes of input left: the 64-byte copies of its clean
    // stretches read that far.
    while (len - pos >= 2 * kBlock && stop - converted >= kBlock && out < limit) {
        const unsigned char* block = in + pos;
        uint64_t special = test.special(block);
        if constexpr (kMarks) {
            const uint64_t noted = notes.notes(block);
            if (noted != 0) notes.mark(block, noted, *marks);
        }
        // Counted bytes of the run pass with the stretches, so the mask counts them.
        uint64_t counted = 0;
        if (rawInRun) {
            counted = BlockTest::high(block) & ~special;
            raw += bitsIn(counted);
        }
        if (special == 0) {
            std::memcpy(out, block, kBlock);
            out += kBlock;
            pos += kBlock;
            converted += kBlock;
            continue;
        }
        if (!kSkips && bitsIn(special) >= kDense) {
            // Every byte through the table; unchanged bytes have themselves as text.
            for (int k = 0; k < kBlock; ++k) {
                // Read before the store, which could alias the table as far as the compiler knows.
                const unsigned char b = block[k];
                const unsigned length = t.length[b];
                if (kCount) raw += t.raw[b];
                if (kMarks) marks->mark(block[k - 1], b);
                std::memcpy(out, t.text[b], 16);
                out += length;
            }
            if (rawInRun) raw -= bitsIn(counted);  // counted by the table just now
            pos += kBlock;
            converted += kBlock;
            continue;
        }
        // Walk the bytes that need the table; copy the stretches between them.
        unsigned done = 0;
        bool skipped = false;
        do {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(special));
            std::memcpy(out, block + done, kBlock);
            out += k - done;
            const unsigned char b = block[k];
            const unsigned length = t.length[b];
            if (kCount) raw += t.raw[b];
            if (kMarks) marks->mark(block[static_cast<int>(k) - 1], b);
            std::memcpy(out, t.text[b], 16);
            out += length;
            if (kSkips && __builtin_expect(t.skip[b] != 0, 0)) {
                if (rawInRun) raw -= bitsIn(counted & ~((uint64_t{2} << k) - 1));  // left for the next block
                pos += k + 1 + t.skip[b];
                converted += k + 1;
                skipped = true;
                break;
            }
            done = k + 1;
            special &= special - 1;
        } while (special != 0);
        if (skipped) continue;
        std::memcpy(out, block + done, kBlock);
        out += kBlock - done;
        pos += kBlock;
        converted += kBlock;
    }
    cursor.pos = pos;
    cursor.converted = converted;
    cursor.raw += raw;
    // The last bytes, and any left by the budget or the room, one at a time.
    while (cursor.pos < len && cursor.converted < stop && out < limit)
        out = step<kMarks>(t, in, len, cursor, out, marks);
    return static_cast<std::size_t>(out - begin);
}

}  // namespace

std::size_t ConvertFast(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                        unsigned char* out, std::size_t room, Detector* marks) {
    const bool count = t.countsRaw;
    if (t.anySkip) {
        if (marks != nullptr) return ConvertScalar(t, in, len, cursor, budget, out, room, marks);
        return count ? convertBlocks<true, true, false>(t, in, len, cursor, budget, out, room, nullptr)
                     : convertBlocks<true, false, false>(t, in, len, cursor, budget, out, room, nullptr);
    }
    if (marks != nullptr) {
        return count ? convertBlocks<false, true, true>(t, in, len, cursor, budget, out, room, marks)
                     : convertBlocks<false, false, true>(t, in, len, cursor, budget, out, room, marks);
    }
    return count ? convertBlocks<false, true, false>(t, in, len, cursor, budget, out, room, nullptr)
                 : convertBlocks<false, false, false>(t, in, len, cursor, budget, out, room, nullptr);
}

#else

std::size_t ConvertFast(const CompiledTable& t, const unsigned char* in, int64_t len, Cursor& cursor, int64_t budget,
                        unsigned char* out, std::size_t room, Detector* marks) {
    return ConvertScalar(t, in, len, cursor, budget, out, room, marks);
}

#endif

}  // namespace kernel

namespace {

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

constexpr std::size_t kOutChunk = std::size_t{1} << 20;

bool convertSerial(const kernel::CompiledTable& t, const unsigned char* data, int64_t len, Progress& progress,
                   ByteSink& sink, int64_t& raw, const ConvertedPart& converted, Detector* marks) {
    // A small input gets no more room than its longest output, so that many
    // small files do not each pay for a whole chunk.
    const std::size_t room =
        static_cast<std::size_t>(std::min<uint64_t>(kOutChunk, static_cast<uint64_t>(len) * sizeof t.text[0])) +
        kernel::kOutSlack;
    BufferCache::Buffer out = BufferCache::Take(room);
    if (out.bytes == nullptr) return false;
    kernel::Cursor cursor;
    std::size_t fill = 0;
    bool ok = true;
    while (ok && cursor.pos < len) {
        progress.reached(cursor.converted, cursor.pos);
        const int64_t from = cursor.pos;
        fill += kernel::ConvertFast(t, data, len, cursor, progress.budget(cursor.converted), out.bytes.get() + fill,
                                    room - fill, marks);
        if (converted) converted(from, std::min(cursor.pos, len));
        if (fill >= kOutChunk) {
            ok = sink.put(reinterpret_cast<const char*>(out.bytes.get()), fill);
            fill = 0;
        }
    }
    raw = cursor.raw;
    ok = ok && (fill == 0 || sink.put(reinterpret_cast<const char*>(out.bytes.get()), fill));
    BufferCache::Give(std::move(out));
    return ok;
}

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

}  // namespace

bool ConvertBytes(const unsigned char* data, int64_t len, const mt* table, int32_t nyl_mod, ConversionHost* host,
                  ByteSink& sink, int64_t* raw_bytes, const ConvertedPart& converted, Detector* scan) {
    int64_t uncounted = 0;
    int64_t& raw = raw_bytes != nullptr ? *raw_bytes : uncounted;
    raw = 0;
    if (len <= 0) return true;
    std::unique_ptr<kernel::CompiledTable> compiled(new (std::nothrow) kernel::CompiledTable);
    if (compiled == nullptr) return false;
    kernel::Compile(table, nyl_mod == 2, compiled.get(), raw_bytes != nullptr);
    Progress progress(len, host);

    if (scan != nullptr) {
        if (kernel::MarksAlong(*compiled))
            return convertSerial(*compiled, data, len, progress, sink, raw, converted, scan);
        const ConvertedPart scanned = [&](int64_t from, int64_t to) {
            scan->feed(data + from, static_cast<std::size_t>(to - from));
            if (converted) converted(from, to);
        };
        return convertSerial(*compiled, data, len, progress, sink, raw, scanned, nullptr);
    }

    // A short text starts no helpers.
    const bool stretches = !compiled->anySkip && len >= 4 * ParallelConversion::kStretch;
    const int helpers = stretches ? std::min(Workers::Shared().helpers(), 4) : 0;
    if (helpers > 0) {
        ParallelConversion parallel(*compiled, data, len, helpers, converted);
        return parallel.run(progress, sink, raw);
    }
    return convertSerial(*compiled, data, len, progress, sink, raw, converted, nullptr);
}

bool DescriptorSink::put(const char* bytes, std::size_t count) {
    if (WriteFully(fd_, bytes, count)) return true;
    error_ = errno;
    return false;
}

}  // namespace glyfto
