// Writing loaded bytes through a conversion table, with what is shown of
// the progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/mt.h"
#include "pipeline/convert/sink.h"

namespace glyfto {

// What the run shows while it works. A host without a view keeps the defaults.
class ConversionHost {
public:
    virtual ~ConversionHost() = default;
    virtual void StyUpd(const char* /*text*/) {}
    virtual void StatUpd(int64_t /*len*/, int64_t /*pos*/) {}
    virtual void SetFileName(const char* /*name*/) {}
    virtual void ResetStatus() {}
};

// Told of each part [from, to) of the input once it has been converted: the
// conversion reads it no more, and its owner may give back the memory it
// holds. Each byte is told once; the calls may come from several threads.
using ConvertedPart = std::function<void(int64_t from, int64_t to)>;

class ByteMarks;

// Writes the text of every input byte through the table, with the progress
// calls. False when the sink failed. With raw_bytes, also counts the input
// bytes above 7F that the table writes as themselves.
//
// With scan, byte marks that have seen nothing yet, the input is scanned into
// it on the way, so that it decides as if it had been fed the input: in the
// conversion's own loop where the table allows, else each part once it is
// converted. The conversion then runs on this thread alone. After a failure
// scan holds only part of the input.
bool ConvertBytes(const unsigned char* data, int64_t len, const mt* table, int32_t nyl_mod, ConversionHost* host,
                  ByteSink& sink, int64_t* raw_bytes = nullptr, const ConvertedPart& converted = {},
                  ByteMarks* scan = nullptr);

}  // namespace glyfto
