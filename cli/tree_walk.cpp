/*
 * Turns the given paths into a flat list of entries, each taken, passed over with a reason, or
 * failed. A folder is listed completely and closed before its children are handled, and that list
 * of names also answers whether a file has an earlier result, or its FILE, beside it. Files given
 * by name go through the same judge(), with lstat answering instead. Errors become entries and do
 * not stop the walk, so the other paths are still visited.
 */
#include "cli/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace glyfto::cli {

const char* ReasonText(PassedOver reason) {
    switch (reason) {
        case PassedOver::kSymbolicLink: return "a symbolic link";
        case PassedOver::kOtherFileSystem: return "on another file system";
        case PassedOver::kNotRegular: return "not a regular file";
        case PassedOver::kEmpty: return "empty";
        case PassedOver::kNotText: return "not text";
        case PassedOver::kEarlierBackup: return "the backup of an earlier run";
        case PassedOver::kEarlierOutput: return "the output of an earlier run";
        case PassedOver::kConvertedBefore: return "converted before";
    }
    // Reached only by a value outside the enumeration; with no default case, a compiler can point
    // out a new reason that lacks a text.
    return "";
}

namespace {

// The text must be longer than the suffix, so a file named just "-BAK" does not match and a stem
// is never empty.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Avoids a double slash: "/" and "a" give "/a", "d" and "a" give "d/a".
std::string joined(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names of one folder, or of the folder of a file given by name.
class Siblings {
public:
    // names is borrowed and must outlive this object. Null means that no listing was made, and
    // has() then asks the file system.
    explicit Siblings(const std::set<std::string>* names, std::string folder)
        : names_(names), folder_(std::move(folder)) {}

    bool has(const std::string& name) const {
        if (names_ != nullptr) return names_->count(name) != 0;
        struct stat st;
        // lstat lets a link count as being there even when its target is missing, as it would in a
        // listing.
        return ::lstat(joined(folder_, name).c_str(), &st) == 0;
    }
    const std::string& folder() const { return folder_; }

private:
    const std::set<std::string>* names_;
    std::string folder_;
};

class Walk {
public:
    explicit Walk(const WalkRules& rules) : rules_(rules) {}

    void start(const std::string& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return fail(path, std::strerror(errno));
        if (S_ISDIR(st.st_mode)) return folder(path, st, st.st_dev);
        const std::size_t slash = path.rfind('/');
        // The three cases: "a.txt" lies in ".", "/a.txt" in "/", and "d/a.txt" in "d".
        const std::string folderName = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        judge(path, leaf, st, st.st_dev, Siblings(nullptr, folderName));
    }

    std::vector<WalkEntry> take() { return std::move(entries_); }

private:
    void fail(const std::string& path, std::string why) {
        entries_.push_back({WalkEntry::Kind::kFail, path, 0, {}, std::move(why), {}});
    }
    void pass(const std::string& path, PassedOver reason, std::string other = {}) {
        entries_.push_back({WalkEntry::Kind::kPass, path, 0, reason, {}, std::move(other)});
    }

    // Lists the folder whole before going into any subfolder, so that one
    // descriptor is open at a time however deep the tree.
    void folder(const std::string& path, const struct stat& seen, dev_t device) {
        // O_NOFOLLOW and the comparison of device and inode below catch a folder that was swapped
        // for a link or another folder since it was seen, so the walk cannot be led elsewhere.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail(path, std::string("cannot read the folder: ") + std::strerror(errno));
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
            ::close(fd);
            return fail(path, "the folder was replaced while it was read");
        }
        // From here on the stream owns fd: closedir closes it, and fd may be used for fstatat only
        // until then.
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return fail(path, std::string("cannot read the folder: ") + std::strerror(errno));
        }
        std::vector<std::pair<std::string, struct stat>> children;
        std::set<std::string> names;
        errno = 0;
        bool broken = false;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Goes in before the fstatat, so a file that cannot be examined still counts as a
            // sibling of the others.
            names.insert(name);
            struct stat child;
            if (::fstatat(fd, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0) {
                fail(joined(path, name), std::strerror(errno));
                continue;
            }
            children.emplace_back(name, child);
        }
        if (errno != 0) broken = true;
        const int error = errno;
        ::closedir(dir);
        if (broken) fail(path, std::string("cannot read the whole folder: ") + std::strerror(error));
        // readdir promises no order; sorting by bytes makes runs repeatable, with "B" before "a".
        std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const Siblings siblings(&names, path);
        for (const auto& [name, child] : children) {
            const std::string childPath = joined(path, name);
            if (S_ISDIR(child.st_mode)) {
                // device is that of the starting folder, handed down unchanged, so a mount point
                // below it is reported and not entered.
                if (child.st_dev != device) pass(childPath, PassedOver::kOtherFileSystem);
                else folder(childPath, child, device);
                continue;
            }
            judge(childPath, name, child, device, siblings);
        }
    }

    // The first rule that fits gives the reason, so the order matters. A link comes before the
    // regular-file test, which would hide what it is, and an empty FILE-BAK is still named a
    // backup because size is tested last. With a.txt and a.txt-BAK in a folder, the second is an
    // earlier backup, and the first is converted before if "-BAK" is in result_suffixes.
    void judge(const std::string& path, const std::string& leaf, const struct stat& st, dev_t device,
               const Siblings& siblings) {
        if (S_ISLNK(st.st_mode)) return pass(path, PassedOver::kSymbolicLink);
        if (!S_ISREG(st.st_mode)) return pass(path, PassedOver::kNotRegular);
        if (st.st_dev != device) return pass(path, PassedOver::kOtherFileSystem);
        if (std::string stem; earlierResult(path, leaf, siblings, stem))
            return pass(path, endsWith(leaf, "-BAK") ? PassedOver::kEarlierBackup : PassedOver::kEarlierOutput,
                        joined(siblings.folder(), stem));
        for (const std::string& suffix : rules_.result_suffixes)
            if (siblings.has(leaf + suffix))
                return pass(path, PassedOver::kConvertedBefore, joined(siblings.folder(), leaf + suffix));
        if (st.st_size == 0) return pass(path, PassedOver::kEmpty);
        entries_.push_back({WalkEntry::Kind::kTake, path, static_cast<int64_t>(st.st_size), {}, {}, {}});
    }

    // A name that is FILE plus a suffix of the outputs, FILE being beside it.
    bool earlierResult(const std::string& path, const std::string& leaf, const Siblings& siblings,
                       std::string& stem) const {
        // Sets stem even when it then finds no such sibling, so stem means something only if
        // earlierResult returns true.
        auto matches = [&](const std::string& suffix) {
            if (!endsWith(leaf, suffix)) return false;
            stem = leaf.substr(0, leaf.size() - suffix.size());
            return siblings.has(stem);
        };
        for (const std::string& suffix : rules_.trusted_suffixes)
            if (matches(suffix)) return true;
        bool named = false;
        // Stops calling matches after the first hit, which keeps the stem of that hit from being
        // overwritten.
        for (const std::string& suffix : rules_.output_suffixes) named = named || matches(suffix);
        // The file itself is asked about last, only when name and sibling fit. With no
        // written_by_us set, the name is not enough and the file is not an earlier result.
        return named && rules_.written_by_us && rules_.written_by_us(path);
    }

    // Held by reference: the rules must outlive the Walk, which lasts no longer than the WalkTrees
    // call.
    const WalkRules& rules_;
    std::vector<WalkEntry> entries_;
};

}  // namespace

std::vector<WalkEntry> WalkTrees(const std::vector<std::string>& paths, const WalkRules& rules) {
    Walk walk(rules);
    for (const std::string& path : paths) walk.start(path);
    return walk.take();
}

}  // namespace glyfto::cli
