/*
 * Puts an original back under its name after checking that nothing but the conversion's own output
 * would be lost. The backup and the file are looked at first, then the file's content is judged by
 * its record or by converting again, and only then are the two names exchanged. After the exchange
 * the identity of what was moved away is checked against the file that was judged, and the
 * converted file is removed last. A restore that stopped between exchange and removal can be
 * recognised and finished by a later one.
 */
#include "pipeline/place/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/shown_name.h"

namespace glyfto {

namespace {

// Device and inode together identify a file whatever its name, which lets a file be followed
// across a rename.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string reasonOf(int error) { return std::strerror(error); }

// A file system that cannot swap two names says so with one of these.
bool cannotSwap(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

void step(const RestorePlan& plan, RestoreStep which) {
    if (plan.before_step) plan.before_step(which);
}

Restored failed(std::string why) {
    Restored result;
    result.error = std::move(why);
    return result;
}

// Sets changed besides the error, so that a caller can tell a refusal that force would override
// from a failure.
Restored refusedAsChanged(std::string why) {
    Restored result = failed(std::move(why) + "; it is left as it is (--force puts the original back all the same)");
    result.changed = true;
    return result;
}

Restored done(std::string warning = {}) {
    Restored result;
    result.ok = true;
    result.warning = std::move(warning);
    return result;
}

bool digestOf(const std::string& path, ContentDigest& digest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool read = DigestOfFile(fd, digest);
    ::close(fd);
    return read;
}

// Why FILE may not be swapped for its original, or an empty text; changed:
// because it is not what the conversion wrote. finished: FILE is the original
// already, an earlier restore having stopped after its swap; seen also when
// forced, since a forced swap would then put the converted file back.
std::string changedSince(const RestorePlan& plan, const std::string& backup, int fd, bool& changed, bool& finished) {
    std::string record;
    const Record kind = ReadRecord(fd, record);
    ContentDigest now;
    if (!DigestOfFile(fd, now)) return "cannot read it: " + reasonOf(errno);
    // A matching record settles it without converting anything.
    if (kind == Record::kPresent && record == now.text()) return {};
    std::string error;
    if (plan.reconverted) {
        ContentDigest expected;
        // The backup is converted only for a FILE without a readable record. A record that is
        // present but does not match already shows a change, and a new conversion is not allowed
        // to overrule it.
        const bool converted = kind != Record::kPresent && plan.reconverted(backup, expected, error);
        if (converted && expected.text() == now.text()) return {};
        // Looks for the state after an interrupted restore, where the names have been exchanged:
        // FILE is then the original and the backup name holds the converted file. In that case
        // converting FILE gives exactly the bytes under the backup name.
        ContentDigest original, fromFile;
        std::string ignored;
        if (digestOf(backup, original) && plan.reconverted(plan.file, fromFile, ignored) &&
            fromFile.text() == original.text()) {
            finished = true;
            return {};
        }
        // Without a record and without a conversion to compare with there is no verdict, so this
        // is reported as a failure and changed stays false.
        if (kind != Record::kPresent && !converted && !plan.force)
            return "cannot tell whether it was changed: converting " + ShownName(backup) + " failed: " + error;
    }
    // Stands after the search for a finished swap on purpose: force skips the complaint about
    // changes, not the check that keeps a second swap from undoing the first.
    if (plan.force) return {};
    changed = true;
    if (kind == Record::kPresent) return "it was changed after it was converted";
    if (!plan.reconverted) return "it carries no record of its conversion";
    return "it is not what converting " + ShownName(backup) +
           " gives: changed since, or converted with other options (give them as for the conversion)";
}

}  // namespace

// A name with its own backup wins over the suffix: "a-BAK" stands for itself if "a-BAK-BAK"
// exists, and for "a" otherwise. A bare "-BAK" gives an empty text, since nothing would be left of
// it. Whether the shortened name or its backup exists is left to Restore.
std::string RestoredFile(const std::string& name) {
    static const std::string kBackup = "-BAK";
    if (exists(name + kBackup)) return name;
    if (name.size() > kBackup.size() && name.compare(name.size() - kBackup.size(), kBackup.size(), kBackup) == 0)
        return name.substr(0, name.size() - kBackup.size());
    return {};
}

Restored Restore(const RestorePlan& plan) {
    const std::string backup = plan.file + "-BAK";
    struct stat original;
    // lstat rather than stat, so that a symbolic link under the backup name is seen as a link and
    // refused below.
    if (::lstat(backup.c_str(), &original) != 0) {
        if (errno == ENOENT) return failed("there is no " + ShownName(backup) + " to restore from");
        return failed("cannot look at " + ShownName(backup) + ": " + reasonOf(errno));
    }
    if (!S_ISREG(original.st_mode)) return failed(ShownName(backup) + " is not a regular file; nothing is restored");

    const int fd = ::open(plan.file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // Nothing is lost: the original only takes its name again.
        step(plan, RestoreStep::kSwap);
        // RENAME_NOREPLACE makes the kernel refuse with EEXIST if another program has created FILE
        // since the open failed, instead of overwriting it.
        int renamed = ::renameat2(AT_FDCWD, backup.c_str(), AT_FDCWD, plan.file.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && cannotSwap(errno) && !exists(plan.file))
            renamed = ::rename(backup.c_str(), plan.file.c_str());
        if (renamed == 0) return done();
        if (errno == EEXIST) return failed("it appeared while it was restored; nothing is changed");
        return failed("cannot give " + ShownName(backup) + " its name again: " + reasonOf(errno));
    }
    if (fd < 0) {
        // ELOOP is how O_NOFOLLOW reports that the last part of the path is a symbolic link.
        if (errno == ELOOP) return failed("it is a symbolic link; nothing is restored");
        return failed("cannot read it: " + reasonOf(errno));
    }
    struct stat converted;
    if (::fstat(fd, &converted) != 0 || !S_ISREG(converted.st_mode)) {
        ::close(fd);
        return failed("it is not a regular file; nothing is restored");
    }
    // Two hard links to one inode hold one content, so there is no separate original to bring
    // back.
    if (sameFile(converted, original)) {
        ::close(fd);
        return failed("it and " + ShownName(backup) + " are one file; nothing is restored");
    }
    bool changed = false, finished = false;
    // The descriptor ties the verdict to the file opened above; its identity stays in converted,
    // and the steps after the close compare the names with that.
    const std::string why = changedSince(plan, backup, fd, changed, finished);
    ::close(fd);
    if (changed) return refusedAsChanged(why);
    if (!why.empty()) return failed(why);
    // The names are already right, so only the converted file under the backup name goes; a swap
    // here would bring it back as FILE.
    if (finished) {
        step(plan, RestoreStep::kRemoveConverted);
        if (::unlink(backup.c_str()) != 0) return failed("cannot remove " + ShownName(backup) + ": " + reasonOf(errno));
        return done("it was the original already (an earlier restore had stopped); " + ShownName(backup) +
                    " is removed");
    }

    step(plan, RestoreStep::kSwap);
    // FILE goes first: a file manager takes the second of the swap's two
    // renames for the last word on FILE, and that must be "renamed to FILE".
    if (::renameat2(AT_FDCWD, plan.file.c_str(), AT_FDCWD, backup.c_str(), RENAME_EXCHANGE) != 0) {
        if (!cannotSwap(errno)) return failed("cannot swap it with " + ShownName(backup) + ": " + reasonOf(errno));
        // Replacing the name in one step keeps FILE there too; only a change
        // made in this very moment could go unseen.
        struct stat now;
        // The rename below destroys whatever is under FILE, so the name must still lead to the
        // file that was judged.
        if (::lstat(plan.file.c_str(), &now) != 0 || !sameFile(now, converted))
            return failed("it changed while it was restored; nothing is changed");
        if (::rename(backup.c_str(), plan.file.c_str()) != 0)
            return failed("cannot give " + ShownName(backup) + " its name again: " + reasonOf(errno));
        // The rename has already replaced the converted file, so no removal step follows.
        return done();
    }
    struct stat swapped;
    // Another program may have put a new file under FILE between the check and the swap. What now
    // lies under the backup name must be the inode that was judged, or the unlink below would
    // delete someone else's work.
    if (::lstat(backup.c_str(), &swapped) != 0 || !sameFile(swapped, converted)) {
        // A second exchange returns both names to where they were. If it fails, nothing is deleted
        // and the message says which name holds what.
        if (::renameat2(AT_FDCWD, plan.file.c_str(), AT_FDCWD, backup.c_str(), RENAME_EXCHANGE) != 0)
            return failed("it was replaced while it was restored, and swapping back failed: " + reasonOf(errno) +
                          "; the original is under its name, what replaced it is " + ShownName(backup));
        return failed("it was replaced while it was restored; nothing is changed");
    }
    step(plan, RestoreStep::kRemoveConverted);
    // The original is in place by now, so a failed removal is a warning with ok set, not an error.
    if (::unlink(backup.c_str()) != 0)
        return done("the original is back, but the converted file stays as " + ShownName(backup) + ": " +
                    reasonOf(errno));
    return done();
}

}  // namespace glyfto
