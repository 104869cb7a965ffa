// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace glyfto::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyfto-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs a writable string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have removed its own rights on the folder, and without them remove_all could
        // not list or unlink the contents.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const { return WriteAt(file(name), bytes); }

    static std::string WriteAt(const std::string& at, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(at, std::ios::binary) << bytes;
        return at;
    }

private:
    std::string path_;
};

// Read in one go: a byte at a time is slow for texts of megabytes under the sanitizers.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A missing file inserts nothing and so reads as an empty string, just like an empty one.
    bytes << in.rdbuf();
    return bytes.str();
}

inline bool Exists(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling symlink counts as existing.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// Diagnostics captured in memory.
class CapturedStream {
public:
    CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {}
    ~CapturedStream() {
        // Closing comes first because it may still write to the buffer, which the caller of
        // open_memstream must free.
        std::fclose(stream_);
        std::free(buffer_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* stream() { return stream_; }
    std::string text() {
        // buffer_ and size_ are current only after a flush.
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    // Declared last so that the initializers above run before open_memstream receives those
    // addresses.
    std::FILE* stream_;
};

}  // namespace glyfto::test
