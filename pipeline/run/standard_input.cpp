#include "pipeline/run/standard_input.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace glyfto {

namespace {

// A guess that changes starts the output again; a text whose guess keeps
// changing is written when it is complete.
constexpr int kMostRestarts = 3;

bool writesAlike(const mt* a, const mt* b) {
    for (int byte = 0; byte < 256; ++byte)
        if (a[byte].getb() != b[byte].getb() || std::strcmp(a[byte].text(), b[byte].text()) != 0) return false;
    return true;
}

bool hasSkips(const mt* table) {
    for (int byte = 0; byte < 256; ++byte)
        if (table[byte].getb() != 0) return true;
    return false;
}

}  // namespace

StandardInputWriteAhead::StandardInputWriteAhead(int fd, const RunConfig& config) : fd_(fd), silent_(config) {
    silent_.diag = Diagnostics();
    silent_.host = nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // The position must be the file's end, so that cutting back removes
    // nothing but what this run wrote. A file opened for appending may have
    // other writers adding to it meanwhile, whose lines a cut would take.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_APPEND) != 0) return;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position != st.st_size) return;
    // Cutting back must work, which an append-only file refuses.
    int attributes = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) return;
    start_ = position;
    possible_ = true;
}

Detection StandardInputWriteAhead::guess(const unsigned char* bytes) {
    return DecisionWithGivenSet(detection_, bytes, silent_, false);
}

bool StandardInputWriteAhead::startWith(const Detection& guess) {
    // The LaTeX pairs are rewritten in the text before it is converted.
    if (RewritesLatex(guess, silent_)) return false;
    BuildTable(table_, guess, silent_);
    // A letter's skipped bytes can lie beyond the bytes there so far.
    if (hasSkips(table_)) return false;
    written_with_ = guess;
    done_ = 0;
    raw_ = 0;
    writing_ = true;
    return true;
}

void StandardInputWriteAhead::take(const unsigned char* bytes, int64_t count) {
    if (!possible_) return;
    detection_.extend(bytes, static_cast<std::size_t>(count));

    const Detection now = guess(bytes);
    if (writing_ && !GuessHolds(written_with_, now, silent_)) {
        undo();
        if (++restarts_ > kMostRestarts) possible_ = false;
    }
    if (!possible_) return;
    if (!writing_ && !startWith(now)) {
        possible_ = false;
        return;
    }
    DescriptorSink sink(fd_);
    int64_t raw = 0;
    const bool written = WriteConverted(reinterpret_cast<const char*>(bytes) + done_, count - done_, table_,
                                        written_with_, silent_, nullptr, sink, raw);
    if (!written) {
        // The run writes it all again and reports what fails then.
        undo();
        possible_ = false;
        return;
    }
    done_ = count;
    raw_ += raw;
}

int64_t StandardInputWriteAhead::keep(const mt* table, const Detection& detection, int64_t& raw_bytes) {
    if (!stuck_.empty()) return -1;
    if (!writing_) return 0;
    if (!GuessHolds(written_with_, detection, silent_) || !writesAlike(table, table_)) {
        undo();
        return stuck_.empty() ? 0 : -1;
    }
    raw_bytes += raw_;
    return done_;
}

void StandardInputWriteAhead::undo() {
    if (!writing_) return;
    writing_ = false;
    done_ = 0;
    raw_ = 0;
    // Bytes that another writer added after this run's are not cut away.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size != ::lseek(fd_, 0, SEEK_CUR)) {
        stuck_ = "another program wrote to it meanwhile";
    } else if (::ftruncate(fd_, start_) != 0 || ::lseek(fd_, start_, SEEK_SET) != start_) {
        stuck_ = std::strerror(errno);
    }
    if (!stuck_.empty()) possible_ = false;
}

std::string StandardInputWriteAhead::stuckNote() const {
    return "standard output holds text written ahead that is not the converted text, and it cannot be cut back: " +
           stuck_;
}

RunResult ConvertToStandardOutput(LoadedFile& input, const RunConfig& config, ConversionHost* progress,
                                  StandardInputWriteAhead* ahead) {
    RunResult result;
    result.detection =
        AnalyseLoaded(input.data(), input.size(), config, ahead != nullptr ? &ahead->detection() : nullptr);
    Table table;
    BuildTable(table, result.detection, config);
    int64_t ahead_raw = 0;
    const int64_t from = ahead != nullptr ? ahead->keep(table, result.detection, ahead_raw) : 0;
    if (from < 0) {
        result.error = ahead->stuckNote();
        return result;
    }
    DescriptorSink sink(STDOUT_FILENO);
    const bool written = WriteConverted(input.data() + from, input.size() - from, table, result.detection, config,
                                        progress, sink, result.raw_bytes);
    result.raw_bytes += ahead_raw;
    result.misread = LooksMisread(result.detection, result.raw_bytes, config);
    if (!written) {
        result.error = sink.error() != 0
                           ? std::string("cannot write to standard output: ") + std::strerror(sink.error())
                           : std::string("not enough memory to convert it");
        return result;
    }
    if (input.damaged()) {
        result.error = "changed while it was converted";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace glyfto
