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

// Swaps what two names stand for, in one step. A file manager learns of a
// swap as two renames and takes the second for the last word on the name:
// the name the user sees goes first, so that word is "the hidden file was
// renamed to FILE", as after a plain rename over FILE.
int exchangeNames(const std::string& shown, const std::string& hidden) {
    return ::renameat2(AT_FDCWD, shown.c_str(), AT_FDCWD, hidden.c_str(), RENAME_EXCHANGE);
}

bool cannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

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

// errno of a failed sync of the entries of the folder that holds path; 0
// when they are on the disk. A file system that cannot sync a folder (some
// FUSE ones) has nothing to add.
int syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return error;
}

// A file of the user's that a new result replaces (an earlier backup, or an
// earlier output without a swap of names) waits under a hidden name until
// the result is in place, so that a failure can give it its name back. A
// stop signal never removes it.
class MovedAside {
public:
    explicit MovedAside(const char* what) : what_(what) {}

    // False with errno when it is there and cannot be moved aside; true also
    // when nothing stands under the name.
    bool moveAside(const std::string& name) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            aside_ = hiddenNameBeside(name);
            if (renameNoReplace(name, aside_) == 0) {
                name_ = name;
                return true;
            }
            int error = errno;
            aside_.clear();
            if (error == ENOENT) return true;
            if (error != EEXIST) return (errno = error, false);
        }
        return false;
    }
    bool moved() const { return !aside_.empty(); }
    const std::string& aside() const { return aside_; }

    // False when it could not get its name back, and stays aside.
    bool putBack() {
        if (aside_.empty() || renameNoReplace(aside_, name_) == 0) {
            aside_.clear();
            return true;
        }
        return false;
    }
    // An empty text, or why the file is still there.
    std::string remove() {
        std::string problem;
        if (!aside_.empty() && ::unlink(aside_.c_str()) != 0)
            problem = std::string(what_) + " stays as " + ShownName(aside_) + ": " + reasonOf(errno);
        aside_.clear();
        return problem;
    }

private:
    const char* what_;
    std::string name_, aside_;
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
    // Attributes that cannot be read would be lost without a word: that
    // fails the file, as a failed write does. Only a file system without
    // attributes on the output's side is one warning per file.
    auto attributeTrouble = [&](const AttributeFailure& failure, const char* whose) -> std::string {
        if (failure.error == 0) return {};
        if (failure.reading)
            return std::string("cannot read ") + whose + (failure.name.empty() ? " attributes" : " attribute ") +
                   failure.name + ": " + reasonOf(failure.error);
        if (failure.error == ENOTSUP) {
            if (!warnedUnsupported) result.warnings.push_back("attributes cannot be kept here: " + reasonOf(ENOTSUP));
            warnedUnsupported = true;
            return {};
        }
        return "cannot give the output the attribute " + failure.name + ": " + reasonOf(failure.error);
    };

    const int sourceFd = ::open(plan.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (sourceFd < 0) return "cannot read the source's attributes: " + reasonOf(errno);
    const AttributeFailure fromSource = dup_attr(sourceFd, fd, plan.attribute_echo);
    ::close(sourceFd);
    if (std::string why = attributeTrouble(fromSource, "the source's"); !why.empty()) return why;
    if (plan.file_type != nullptr) {
        if (std::string why = attributeTrouble({mim_setA(fd, plan.file_type, diag), "mime_type"}, ""); !why.empty())
            return why;
    }
    // Where no attribute can be kept the result goes without its record.
    if (const int error = plan.written != nullptr ? WriteRecord(fd, *plan.written) : 0; error != ENOTSUP) {
        if (std::string why = attributeTrouble({error, kWrittenAttribute}, ""); !why.empty()) return why;
    }
    if (replaced != nullptr) {
        // Gone meanwhile, or another file now: the placing finds that out.
        const int oldFd = ::open(plan.target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (oldFd < 0 && errno != ENOENT && errno != ELOOP)
            return "cannot read the earlier output's attributes: " + reasonOf(errno);
        struct stat st;
        AttributeFailure fromEarlier;
        if (oldFd >= 0 && ::fstat(oldFd, &st) == 0 && sameFile(st, *replaced))
            fromEarlier = dup_attr(oldFd, fd, nullptr, true);
        if (oldFd >= 0) ::close(oldFd);
        if (std::string why = attributeTrouble(fromEarlier, "the earlier output's"); !why.empty()) return why;
    }

    const struct stat& source = plan.source_status;
    // Run by root on someone else's file, the result stays theirs.
    const bool foreign = source.st_uid != ::geteuid() || source.st_gid != ::getegid();
    if (::geteuid() == 0 && foreign && ::fchown(fd, source.st_uid, source.st_gid) != 0)
        return "cannot give the output the source's owner: " + reasonOf(errno);
    // A file system that keeps no modes (FAT through FUSE) refuses them all:
    // one warning, as for attributes; the hidden file's own mode is private.
    if (::fchmod(fd, source.st_mode & 0777) != 0) {
        if (errno != ENOSYS && errno != ENOTSUP) return "cannot give the output the source's mode: " + reasonOf(errno);
        result.warnings.push_back("modes cannot be kept here: " + reasonOf(errno));
    }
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
        // A result that takes a name the user has is on the disk before it
        // does: after a power cut the name would otherwise show an empty or
        // partial file, with the original only under its backup name, if
        // that reached the disk. A new name needs no sync: nothing was there.
        if (replacesAName() && ::fdatasync(hidden_.fd()) != 0)
            return fail("cannot write the output to the disk: " + reasonOf(errno));
        if (int error = hidden_.close(); error != 0) return fail("write failed: " + reasonOf(error));

        UncutSection uncut;
        if (uncut.Stopped()) return fail("stopped");
        Placement placed = plan_.backup.empty() ? placeNewFile() : placeWithBackup();
        if (placed.ok && replacesAName()) {
            if (int error = syncFolderOf(plan_.target); error != 0)
                placed.warnings.push_back("the folder's new entries may not be on the disk yet: " + reasonOf(error));
        }
        return placed;
    }

private:
    bool replacesAName() const { return !plan_.backup.empty() || replacing_; }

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
                result_.error = "the backup " + ShownName(plan_.backup) + " is already there";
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
        if (replacing_) return replaceOutput();
        if (hidden_.placeAt(plan_.target) == 0) return succeed();
        if (errno == EEXIST) return fail(ShownName(plan_.target) + " appeared while the file was converted; " + kLeft);
        return fail("cannot put the output in place: " + reasonOf(errno));
    }

    // The earlier output swaps names with the result, and what came back is
    // checked: a file another program saved under the name meanwhile gets
    // its name back, and the run fails.
    Placement replaceOutput() {
        const std::string swapped = hidden_.path();
        if (exchangeNames(plan_.target, swapped) != 0) {
            const int error = errno;
            if (cannotExchange(error)) return replaceByRenames();
            if (error == ENOENT) return placeAfterAll();
            return fail("cannot put the output in place: " + reasonOf(error));
        }
        hidden_.placed();
        int unseen = 0;
        switch (checkSwapped(swapped, named_, unseen)) {
            case CameBack::kExpected:
                if (::unlink(swapped.c_str()) != 0)
                    result_.warnings.push_back("the earlier output stays as " + ShownName(swapped) + ": " +
                                               reasonOf(errno));
                return succeed();
            case CameBack::kOther:
                if (unseen != 0) return fail("cannot put the output in place: " + reasonOf(unseen));
                return fail(ShownName(plan_.target) + " changed while the file was converted; " + kLeft);
            case CameBack::kStuck: break;
        }
        return fail("the result took the name " + ShownName(plan_.target) + ", and what was under it is at " +
                    ShownName(swapped) + " (" + reasonOf(unseen) + ")");
    }

    // Without swaps: the earlier output is renamed aside and checked, then
    // the result takes the free name. The name is missing in between.
    Placement replaceByRenames() {
        MovedAside earlier("the earlier output");
        if (!earlier.moveAside(plan_.target)) return fail("cannot put the output in place: " + reasonOf(errno));
        if (!earlier.moved()) return placeAfterAll();
        struct stat was;
        if (::lstat(earlier.aside().c_str(), &was) != 0 || !sameFile(was, named_)) {
            if (!earlier.putBack())
                return fail(ShownName(plan_.target) + " changed while the file was converted and is at " +
                            ShownName(earlier.aside()) + ": its name was taken again meanwhile");
            return fail(ShownName(plan_.target) + " changed while the file was converted; " + kLeft);
        }
        if (hidden_.placeAt(plan_.target) != 0) {
            const int error = errno;
            const std::string why = error == EEXIST ? ShownName(plan_.target) + " appeared while the file was converted"
                                                    : "cannot put the output in place: " + reasonOf(error);
            if (earlier.putBack()) return fail(why);
            return fail(why + "; the earlier output is kept as " + ShownName(earlier.aside()));
        }
        if (std::string left = earlier.remove(); !left.empty()) result_.warnings.push_back(left);
        return succeed();
    }

    // The earlier output went away while the file was converted: the result
    // takes the free name, as a new one.
    Placement placeAfterAll() {
        if (hidden_.placeAt(plan_.target) == 0) return succeed();
        if (errno == EEXIST) return fail(ShownName(plan_.target) + " changed while the file was converted; " + kLeft);
        return fail("cannot put the output in place: " + reasonOf(errno));
    }

    Placement placeWithBackup() {
        struct stat now;
        if (::stat(plan_.source.c_str(), &now) != 0 || !sameFile(now, plan_.source_status)) return sourceChanged();
        if (plan_.before_rename) plan_.before_rename(RenameStep::kSourceToBackup);
        if (plan_.replace_backup && !earlier_.moveAside(plan_.backup)) {
            int error = errno;
            hidden_.discard();
            return refuseBackup(error);
        }
        if (::link(plan_.source.c_str(), plan_.backup.c_str()) == 0) {
            // Another program may have saved the file since the check: then
            // the backup name went to its file, and is taken away again.
            struct stat linked;
            if (::lstat(plan_.backup.c_str(), &linked) != 0 || !sameFile(linked, plan_.source_status)) {
                ::unlink(plan_.backup.c_str());
                earlier_.putBack();
                return sourceChanged();
            }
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
        if (exchangeNames(plan_.target, swapped) != 0) {
            int error = errno;
            dropSecondName();
            if (cannotExchange(error)) return std::nullopt;
            earlier_.putBack();
            return fail("cannot put the output in place: " + reasonOf(error));
        }
        hidden_.placed();
        int unseen = 0;
        switch (checkSwapped(swapped, plan_.source_status, unseen)) {
            case CameBack::kExpected:
                if (::unlink(swapped.c_str()) != 0)
                    result_.warnings.push_back("the source's second name " + ShownName(swapped) +
                                               " stays: " + reasonOf(errno));
                return succeed();
            case CameBack::kOther:
                if (unseen != 0) {
                    dropSecondName();
                    earlier_.putBack();
                    return fail("cannot put the output in place: " + reasonOf(unseen));
                }
                // Saved by another program after the backup name was given:
                // that file stays, and the backup holds the source.
                earlier_.remove();
                return fail(ShownName(plan_.target) + " was saved by another program while it was converted and " +
                            "stays as it is; the source is kept as " + ShownName(plan_.backup));
            case CameBack::kStuck: break;
        }
        earlier_.remove();
        return fail("the result took the name " + ShownName(plan_.target) + ", and what was under it is at " +
                    ShownName(swapped) + " (" + reasonOf(unseen) + "); the source is kept as " +
                    ShownName(plan_.backup));
    }

    // Two renames, for file systems without hard links or swaps. Each is
    // checked: a file saved under the source's name in between is given its
    // name back.
    Placement renameIntoPlace() {
        if (renameNoReplace(plan_.source, plan_.backup) != 0) return backupTaken(errno);
        struct stat moved;
        if (::lstat(plan_.backup.c_str(), &moved) != 0 || !sameFile(moved, plan_.source_status)) {
            if (renameNoReplace(plan_.backup, plan_.source) != 0)
                return fail(ShownName(plan_.target) + " changed while it was converted and is at " +
                            ShownName(plan_.backup) + ": its name was taken again meanwhile");
            earlier_.putBack();
            return sourceChanged();
        }
        backupMade();
        if (hidden_.placeAt(plan_.target) == 0) return succeed();
        int error = errno;
        if (error == EEXIST) {
            earlier_.remove();
            return fail(ShownName(plan_.target) + " appeared while it was converted and is someone else's; " +
                        "the source is kept as " + ShownName(plan_.backup));
        }
        if (renameNoReplace(plan_.backup, plan_.source) == 0) {
            result_.source_is_backup = false;
            earlier_.putBack();
            return fail("cannot put the output in place: " + reasonOf(error));
        }
        earlier_.remove();
        return fail("cannot put the output in place: " + reasonOf(error) + "; the source is kept as " +
                    ShownName(plan_.backup));
    }

    // What a swap brought back under the hidden name.
    enum class CameBack {
        kExpected,  // the file that was checked: it may go
        kOther,     // something else, or unseen (unseen holds why): the names are swapped back
        kStuck      // something else, and the swap back failed (unseen holds why)
    };
    CameBack checkSwapped(const std::string& swapped, const struct stat& expected, int& unseen) {
        struct stat was;
        unseen = ::lstat(swapped.c_str(), &was) == 0 ? 0 : errno;
        if (unseen == 0 && sameFile(was, expected)) return CameBack::kExpected;
        if (exchangeNames(plan_.target, swapped) != 0) {
            unseen = errno;
            return CameBack::kStuck;
        }
        ::unlink(swapped.c_str());  // the result, back under its hidden name
        return CameBack::kOther;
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
        if (::lstat(plan_.backup.c_str(), &second) == 0 && sameFile(second, plan_.source_status))
            ::unlink(plan_.backup.c_str());
        result_.source_is_backup = false;
    }

    Placement backupTaken(int error) {
        earlier_.putBack();
        hidden_.discard();
        result_.backup_in_the_way = error == EEXIST && !plan_.replace_backup;
        return refuseBackup(error);
    }

    Placement sourceChanged() {
        return fail(ShownName(plan_.source) + " changed while it was converted; it is left as it is, and nothing " +
                    "is renamed");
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
        result_.error = "no access to the output " + ShownName(plan_.target) + ": " + why;
        return result_;
    }

    Placement refuseBackup(int error) {
        diag_.print("\n rename failed: '%s' \n \t to: '%s' (%s)\n", ShownInQuotes(plan_.source).c_str(),
                    ShownInQuotes(plan_.backup).c_str(), std::strerror(error));
        result_.error = "cannot keep a backup: " + reasonOf(error);
        return result_;
    }

    static constexpr char kLeft[] = "it is left as it is";

    const OutputPlan& plan_;
    const Diagnostics& diag_;
    Placement result_;
    HiddenFile hidden_;
    MovedAside earlier_{"the earlier backup"};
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
