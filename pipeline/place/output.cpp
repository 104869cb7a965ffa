#include "pipeline/place/output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "core/shown_name.h"
#include "pipeline/place/attributes.h"
#include "storage/HiddenFileGuard.h"
#include "storage/UncutSection.h"

namespace glyfto {

namespace {

constexpr std::size_t kLongestName = NAME_MAX;
constexpr char kHiddenTag[] = ".glyfto-";
constexpr std::size_t kRandomLength = 6;

std::string reasonOf(int error) { return std::strerror(error); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why a name that already exists cannot take a new output; null when it can.
const char* refusalOf(const struct stat& named, const struct stat& source) {
    if (S_ISLNK(named.st_mode)) return "is a link";
    if (S_ISDIR(named.st_mode)) return "is a folder";
    if (!S_ISREG(named.st_mode)) return "is not a regular file";
    if (sameFile(named, source)) return "is the source itself";
    return nullptr;
}

// Renames without replacing anything; EEXIST when to is taken. File systems
// without the flag get a hard link and an unlink, or, without hard links,
// a check before the rename.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0 ? 0 : -1;
    if (errno == EEXIST) return -1;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

std::string randomTag() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomLength];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        unsigned long long mix = static_cast<unsigned long long>(std::time(nullptr)) ^
                                 (static_cast<unsigned long long>(::getpid()) << 16) ^ (counter++ * 7919ULL);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
    }
    std::string tag;
    for (unsigned char b : bytes) tag += kLetters[b % (sizeof kLetters - 1)];
    return tag;
}

// The folder part of path with its slash; empty for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".NAME.glyfto-XXXXXX" in the folder of path. A long name leaves less of
// itself in the hidden one, cut where a UTF-8 character begins.
std::string hiddenNameBeside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = folderOf(path);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t keep = std::min(leaf.size(), kLongestName - 1 - (sizeof kHiddenTag - 1) - kRandomLength);
    while (keep > 0 && keep < leaf.size() && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
    return folder + "." + leaf.substr(0, keep) + kHiddenTag + randomTag();
}

// An earlier backup that is to be replaced waits under a hidden name until
// the new result is in place, so that a failure can give it its name back.
// It is the user's file: a stop signal never removes it.
class EarlierBackup {
public:
    // False with errno when it is there and cannot be moved aside.
    bool moveAside(const std::string& backup) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            aside_ = hiddenNameBeside(backup);
            if (renameNoReplace(backup, aside_) == 0) {
                backup_ = backup;
                return true;
            }
            int error = errno;
            aside_.clear();
            if (error == ENOENT) return true;
            if (error != EEXIST) return (errno = error, false);
        }
        return false;
    }
    void putBack() {
        if (!aside_.empty() && renameNoReplace(aside_, backup_) == 0) aside_.clear();
    }
    // An empty text, or why the earlier backup is still there.
    std::string remove() {
        std::string problem;
        if (!aside_.empty() && ::unlink(aside_.c_str()) != 0)
            problem = "the earlier backup stays as " + aside_ + ": " + reasonOf(errno);
        aside_.clear();
        return problem;
    }

private:
    std::string backup_, aside_;
};

// A file without a name gets one through its entry in /proc; without /proc
// there is no way to name it.
bool canNameUnnamedFiles() {
    static const bool procMounted = ::access("/proc/self/fd", X_OK) == 0;
    return procMounted;
}

// The file the result is written to, beside its place and hidden there: under
// a hidden name, or, for a name nothing stands under yet, without any name
// in the target's folder until it is linked into place. A folder of small
// files takes its outputs about two and a half times as fast so: a create
// and a rename of a named file take the folder's lock in turn with every
// other file's, an unnamed file takes it once, for the link. An unnamed file
// needs nothing removed on a stop signal or a kill: it goes with the last
// descriptor, and so with the process.
class HiddenFile {
public:
    HiddenFile() = default;
    HiddenFile(const HiddenFile&) = delete;
    HiddenFile& operator=(const HiddenFile&) = delete;
    ~HiddenFile() { discard(); }

    // errno when it cannot be created. unnamed: without a name where the
    // file system and /proc allow it.
    int create(const std::string& target, bool unnamed) {
        UncutSection uncut;
        if (uncut.Stopped()) return EINTR;
        if (unnamed && canNameUnnamedFiles()) {
            const std::string folder = folderOf(target);
            fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            unnamed_ = fd_ >= 0;
            if (unnamed_) return 0;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = hiddenNameBeside(target);
            guard_.Watch(path_);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd_ >= 0) return 0;
            int error = errno;
            guard_.Forget();
            path_.clear();
            if (error != EEXIST) return error;
        }
        return EEXIST;
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // errno of a failed close; the data may not have reached the disk. An
    // unnamed file lives by its descriptor until it is linked: a copy stays
    // open for that, and the close of the first is the one checked.
    int close() {
        const int kept = unnamed_ ? ::dup(fd_) : -1;
        if (unnamed_ && kept < 0) return errno;
        int closed = ::close(fd_);
        fd_ = kept;
        return closed == 0 ? 0 : errno;
    }

    // Gives the file the name target, never over anything standing there:
    // -1 with errno EEXIST when target is taken.
    int placeAt(const std::string& target) {
        if (!unnamed_) return renameNoReplace(path_, target);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    }

    // After the rename: the file is someone's now, no longer ours to remove.
    void placed() {
        guard_.Forget();
        path_.clear();
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!path_.empty()) ::unlink(path_.c_str());
        placed();
    }

private:
    std::string path_;
    int fd_ = -1;
    HiddenFileGuard guard_;  // removes the named file on a stop signal until it is placed
    bool unnamed_ = false;
};

// Gives the hidden file what the source had: attributes (and the type),
// those only the replaced output had, owner and mode. Empty, or what failed.
std::string giveWhatTheSourceHad(const OutputPlan& plan, int fd, const struct stat* replaced, const Diagnostics& diag,
                                 Placement& result) {
    bool warnedUnsupported = false;
    // A file system without attributes is one warning per file; any other
    // failure fails the file.
    auto attributeTrouble = [&](int error, const std::string& name) -> std::string {
        if (error == 0) return {};
        if (error == ENOTSUP) {
            if (!warnedUnsupported) result.warnings.push_back("attributes cannot be kept here: " + reasonOf(error));
            warnedUnsupported = true;
            return {};
        }
        return "cannot give the output the attribute " + name + ": " + reasonOf(error);
    };

    int sourceFd = ::open(plan.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (sourceFd >= 0) {
        AttributeFailure failure = dup_attr(sourceFd, fd, plan.attribute_echo);
        ::close(sourceFd);
        if (std::string why = attributeTrouble(failure.error, failure.name); !why.empty()) return why;
    }
    if (plan.file_type != nullptr) {
        if (std::string why = attributeTrouble(mim_setA(fd, plan.file_type, diag), "mime_type"); !why.empty())
            return why;
    }
    // Where no attribute can be kept the result goes without its record.
    if (const int error = plan.written != nullptr ? WriteRecord(fd, *plan.written) : 0; error != ENOTSUP) {
        if (std::string why = attributeTrouble(error, kWrittenAttribute); !why.empty()) return why;
    }
    if (replaced != nullptr) {
        int oldFd = ::open(plan.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st;
        if (oldFd >= 0 && ::fstat(oldFd, &st) == 0 && sameFile(st, *replaced)) {
            AttributeFailure failure = dup_attr(oldFd, fd, nullptr, true);
            if (std::string why = attributeTrouble(failure.error, failure.name); !why.empty()) {
                ::close(oldFd);
                return why;
            }
        }
        if (oldFd >= 0) ::close(oldFd);
    }

    const struct stat& source = plan.source_status;
    // Run by root on someone else's file, the result stays theirs.
    const bool foreign = source.st_uid != ::geteuid() || source.st_gid != ::getegid();
    if (::geteuid() == 0 && foreign && ::fchown(fd, source.st_uid, source.st_gid) != 0)
        return "cannot give the output the source's owner: " + reasonOf(errno);
    if (::fchmod(fd, source.st_mode & 0777) != 0) return "cannot give the output the source's mode: " + reasonOf(errno);
    if (plan.keep_date) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
        if (::futimens(fd, times) != 0) return "cannot give the output the source's date: " + reasonOf(errno);
    }
    return {};
}

// One result on its way into place: the checks of the names, the hidden
// file, and the renames of its naming.
class Placing {
public:
    Placing(const OutputPlan& plan, const Diagnostics& diag) : plan_(plan), diag_(diag) {}

    Placement run(const ContentWriter& write) {
        if (!namesAllowIt()) return result_;
        // Only a name nothing stands under can take an unnamed file: a link
        // never replaces, and backup mode swaps names.
        const bool unnamed = plan_.backup.empty() && !replacing_;
        if (int error = hidden_.create(plan_.target, unnamed); error != 0) return refuseTarget(reasonOf(error));
        if (std::string why = write(hidden_.fd()); !why.empty()) return fail(why);
        if (std::string why = giveWhatTheSourceHad(plan_, hidden_.fd(), replacing_ ? &named_ : nullptr, diag_, result_);
            !why.empty())
            return fail(why);
        if (int error = hidden_.close(); error != 0) return fail("write failed: " + reasonOf(error));

        UncutSection uncut;
        if (uncut.Stopped()) return fail("stopped");
        return plan_.backup.empty() ? placeNewFile() : placeWithBackup();
    }

private:
    // What stands under the names the run will take, before anything is
    // written. False, with the result filled in, when they forbid the run.
    bool namesAllowIt() {
        if (!plan_.backup.empty()) {
            if (::lstat(plan_.backup.c_str(), &named_) != 0) {
                if (errno == ENOENT) return true;
                refuseBackup(errno);
                return false;
            }
            if (!plan_.replace_backup) {
                result_.backup_in_the_way = true;
                result_.error = "the backup " + plan_.backup + " is already there";
                return false;
            }
            if (!S_ISDIR(named_.st_mode)) return true;
            refuseBackup(EISDIR);
            return false;
        }
        if (::lstat(plan_.target.c_str(), &named_) != 0) {
            if (errno == ENOENT) return true;
            refuseTarget(reasonOf(errno));
            return false;
        }
        if (const char* why = refusalOf(named_, plan_.source_status)) {
            refuseTarget(why);
            return false;
        }
        replacing_ = true;
        return true;
    }

    Placement placeNewFile() {
        if (plan_.before_rename) plan_.before_rename(RenameStep::kOutputToName);
        int renamed;
        struct stat now;
        if (!replacing_) {
            renamed = hidden_.placeAt(plan_.target);
        } else if (::lstat(plan_.target.c_str(), &now) == 0 && sameFile(now, named_)) {
            renamed = ::rename(hidden_.path().c_str(), plan_.target.c_str());
        } else {
            return fail(plan_.target + " changed while the file was converted; it is left as it is");
        }
        if (renamed != 0) {
            if (errno == EEXIST)
                return fail(plan_.target + " appeared while the file was converted; it is left as it is");
            return fail("cannot put the output in place: " + reasonOf(errno));
        }
        return succeed();
    }

    Placement placeWithBackup() {
        if (plan_.before_rename) plan_.before_rename(RenameStep::kSourceToBackup);
        struct stat now;
        if (::stat(plan_.source.c_str(), &now) != 0 || !sameFile(now, plan_.source_status))
            return fail("the file was replaced while it was converted; nothing is renamed");
        if (plan_.replace_backup && !earlier_.moveAside(plan_.backup)) {
            int error = errno;
            hidden_.discard();
            return refuseBackup(error);
        }
        if (::link(plan_.source.c_str(), plan_.backup.c_str()) == 0) {
            if (std::optional<Placement> swapped = swapIntoPlace()) return *swapped;
        } else if (errno == EEXIST) {
            return backupTaken(EEXIST);
        }
        return renameIntoPlace();
    }

    // The source has its backup name as a second name; the result swaps
    // places with it, so the file's name never goes missing, not even for an
    // instant. Nothing when the file system cannot swap names.
    std::optional<Placement> swapIntoPlace() {
        backupMade();
        const std::string swapped = hidden_.path();
        if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, plan_.target.c_str(), RENAME_EXCHANGE) != 0) {
            int error = errno;
            dropSecondName();
            if (error == EINVAL || error == ENOSYS) return std::nullopt;
            earlier_.putBack();
            return fail("cannot put the output in place: " + reasonOf(error));
        }
        hidden_.placed();
        struct stat was;
        const int unseen = ::stat(swapped.c_str(), &was) == 0 ? 0 : errno;
        if (unseen == 0 && sameFile(was, plan_.source_status)) {
            if (::unlink(swapped.c_str()) != 0)
                result_.warnings.push_back("the source's second name " + swapped + " stays: " + reasonOf(errno));
            return succeed();
        }
        // Not the source, or not known to be: what was under the name gets it back.
        if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, plan_.target.c_str(), RENAME_EXCHANGE) != 0) {
            int error = errno;
            earlier_.remove();
            return fail("the result took the name " + plan_.target + ", and what was under it is at " + swapped + " (" +
                        reasonOf(error) + "); the source is kept as " + plan_.backup);
        }
        ::unlink(swapped.c_str());
        if (unseen != 0) {
            dropSecondName();
            earlier_.putBack();
            return fail("cannot put the output in place: " + reasonOf(unseen));
        }
        return someoneElsesFile();
    }

    // Two renames, for file systems without hard links or swaps.
    Placement renameIntoPlace() {
        if (renameNoReplace(plan_.source, plan_.backup) != 0) return backupTaken(errno);
        backupMade();
        if (hidden_.placeAt(plan_.target) == 0) return succeed();
        int error = errno;
        if (error == EEXIST) return someoneElsesFile();
        if (renameNoReplace(plan_.backup, plan_.source) == 0) {
            result_.source_is_backup = false;
            earlier_.putBack();
            return fail("cannot put the output in place: " + reasonOf(error));
        }
        earlier_.remove();
        return fail("cannot put the output in place: " + reasonOf(error) + "; the source is kept as " + plan_.backup);
    }

    // The source is under its backup name; the rename line says so when it happens.
    void backupMade() {
        result_.source_is_backup = true;
        if (announced_) return;
        announced_ = true;
        diag_.print("\n rename: '%s' \n \t to: '%s'", ShownInQuotes(plan_.target).c_str(),
                    ShownInQuotes(plan_.backup).c_str());
        if (plan_.before_rename) plan_.before_rename(RenameStep::kOutputToName);
    }

    // Takes the backup name away again, when it is still the source's.
    void dropSecondName() {
        struct stat second;
        if (::stat(plan_.backup.c_str(), &second) == 0 && sameFile(second, plan_.source_status))
            ::unlink(plan_.backup.c_str());
        result_.source_is_backup = false;
    }

    Placement backupTaken(int error) {
        earlier_.putBack();
        hidden_.discard();
        result_.backup_in_the_way = error == EEXIST && !plan_.replace_backup;
        return refuseBackup(error);
    }

    Placement someoneElsesFile() {
        earlier_.remove();
        return fail(plan_.target + " appeared while it was converted and is someone else's; the source is kept as " +
                    plan_.backup);
    }

    Placement succeed() {
        hidden_.placed();
        if (std::string left = earlier_.remove(); !left.empty()) result_.warnings.push_back(left);
        result_.ok = true;
        return result_;
    }

    Placement fail(const std::string& why) {
        diag_.print("\n %s: '%s'\n", why.c_str(), ShownInQuotes(plan_.target).c_str());
        hidden_.discard();
        result_.error = why;
        return result_;
    }

    Placement refuseTarget(const std::string& why) {
        diag_.print(" No Target access ! %s\n", why.c_str());
        result_.error = "no access to the output " + plan_.target + ": " + why;
        return result_;
    }

    Placement refuseBackup(int error) {
        diag_.print("\n rename failed: '%s' \n \t to: '%s' (%s)\n", ShownInQuotes(plan_.source).c_str(),
                    ShownInQuotes(plan_.backup).c_str(), std::strerror(error));
        result_.error = "cannot keep a backup: " + reasonOf(error);
        return result_;
    }

    const OutputPlan& plan_;
    const Diagnostics& diag_;
    Placement result_;
    HiddenFile hidden_;
    EarlierBackup earlier_;
    struct stat named_ {};  // what stood under the backup or output name at the start
    bool replacing_ = false;
    bool announced_ = false;
};

}  // namespace

Placement PutInPlace(const OutputPlan& plan, const ContentWriter& write, const Diagnostics& diag) {
    return Placing(plan, diag).run(write);
}

void RemoveOutputsOnStopSignals() { HiddenFileGuard::RemoveOnStopSignals(); }

}  // namespace glyfto
