// What a run says and shows while the set it writes with is still a guess:
// held back until the guess is confirmed, dropped when it is not.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "pipeline/convert/convert.h"

namespace glyfto {

// Diagnostic lines held back until release(), then written out in order and
// from then on passed straight through; never released, they are dropped.
// Made released, they pass straight through from the start.
class HeldLines {
public:
    HeldLines(const Diagnostics& to, bool released);
    ~HeldLines();
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    // Without a stream of its own the lines go straight out.
    Diagnostics diagnostics() const { return stream_ != nullptr ? Diagnostics(stream_) : to_; }
    void release();

private:
    void take(const char* bytes, std::size_t count);

    Diagnostics to_;
    std::FILE* stream_ = nullptr;
    std::string held_;
    bool released_ = false;
};

// The calls to a host held back until open() first holds, then made in
// order and from then on passed straight on; when it never holds, they are
// dropped. Calls come from the thread that runs the conversion.
class HeldHost : public ConversionHost {
public:
    HeldHost(ConversionHost& to, std::function<bool()> open) : to_(to), open_(std::move(open)) {}
    void StyUpd(const char* text) override;
    void StatUpd(int64_t len, int64_t pos) override;
    void SetFileName(const char* name) override;
    void ResetStatus() override;
    // Makes the calls held so far, if open() holds now.
    void catchUp();

private:
    void hold(std::function<void()> call);

    ConversionHost& to_;
    std::function<bool()> open_;
    std::vector<std::function<void()>> held_;
    bool released_ = false;
};

}  // namespace glyfto
