/*
 * Compiles the table, then converts the input by one of two routes: through a single output buffer
 * on this thread, or in stretches shared with the helpers when the input is large and neither skip
 * counts nor a scan stand in the way. Both routes hand the sink its output in input order.
 */
#include "pipeline/convert/convert.h"

#include <algorithm>
#include <memory>
#include <new>

#include "pipeline/convert/buffer_cache.h"
#include "pipeline/convert/kernel.h"
#include "pipeline/convert/parallel.h"
#include "pipeline/convert/progress.h"
#include "pipeline/detect/byte_marks.h"
#include "pipeline/workers/workers.h"

namespace glyfto {

namespace {

constexpr std::size_t kOutChunk = std::size_t{1} << 20;

bool convertSerial(const kernel::CompiledTable& t, const unsigned char* data, int64_t len, Progress& progress,
                   ByteSink& sink, int64_t& raw, const ConvertedPart& converted, ByteMarks* marks) {
    // A small input gets no more room than its longest output, so that many
    // small files do not each pay for a whole chunk.
    const std::size_t room =
        static_cast<std::size_t>(std::min<uint64_t>(kOutChunk, static_cast<uint64_t>(len) * sizeof t.text[0])) +
        kernel::kOutSlack;
    // The kernel stops within kOutSlack of the end, so the slack comes on top: 100 input bytes
    // take 100 * 16 + 1088 = 2688.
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
        // A skip can carry the cursor past the end: at 98 of 100, a skip of 4 leaves it at 103,
        // and the part told is [98, 100).
        if (converted) converted(from, std::min(cursor.pos, len));
        if (fill >= kOutChunk) {
            ok = sink.put(reinterpret_cast<const char*>(out.bytes.get()), fill);
            fill = 0;
        }
    }
    raw = cursor.raw;
    // Writes what the last flush left; after a failed put, ok keeps the sink from being called
    // again.
    ok = ok && (fill == 0 || sink.put(reinterpret_cast<const char*>(out.bytes.get()), fill));
    BufferCache::Give(std::move(out));
    return ok;
}

}  // namespace

bool ConvertBytes(const unsigned char* data, int64_t len, const mt* table, int32_t nyl_mod, ConversionHost* host,
                  ByteSink& sink, int64_t* raw_bytes, const ConvertedPart& converted, ByteMarks* scan) {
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
        // The scan reads each part before converted is told of it, since the owner may then
        // release that memory.
        const ConvertedPart scanned = [&](int64_t from, int64_t to) {
            scan->feed(data + from, static_cast<std::size_t>(to - from));
            if (converted) converted(from, to);
        };
        return convertSerial(*compiled, data, len, progress, sink, raw, scanned, nullptr);
    }

    // A short text starts no helpers.
    const bool stretches = !compiled->anySkip && len >= 4 * ParallelConversion::kStretch;
    // Sharing starts at four stretches of 512 KiB, 2 MiB. Tables with skips stay serial, as a skip
    // could cross into the next stretch.
    const int helpers = stretches ? std::min(Workers::Shared().helpers(), 4) : 0;
    if (helpers > 0) {
        // Declared after compiled, so its destructor waits for the active helpers before the table
        // they read is freed.
        ParallelConversion parallel(*compiled, data, len, helpers, converted);
        return parallel.run(progress, sink, raw);
    }
    return convertSerial(*compiled, data, len, progress, sink, raw, converted, nullptr);
}

}  // namespace glyfto
