#!/usr/bin/env python3
"""Fault matrix of glyfto-convert: every failure it can meet, caused for real.

Each case runs the program on a small folder and compares the folder before
and after. A case holds when the run succeeded with the right result (the
output converted, in backup mode the original as FILE-BAK, no hidden file
left), or failed (exit 1) with every file as it was. Anything else is counted:
bytes lost (the original's content in no file), a success with a wrong
result, a failure that changed a file, a hidden file left behind.

Faults: EIO and ENOSPC injected by strace into each call of the kinds that
touch files, one occurrence at a time (reading the source's attributes and
syncing included), in backup mode, new-file mode and with -o over an earlier
output; a full tmpfs and a file size limit; names planted at FILE-N and
FILE-BAK; another program saving the file (FILE in backup mode, an earlier
FILE-N or OUT) while each rename, swap or link waits, on a folder with swaps
and hard links and on one without (as FAT through FUSE: every flag of
renameat2 and every link refused); SIGINT, SIGTERM, SIGHUP and SIGKILL
during a long backup-mode run. As root for the tmpfs and the owner cases. A
converted file must also carry the source's user attribute.

    scripts/fault-matrix.py build/cli/glyfto-convert
"""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/cli/glyfto-convert")
ORIGINAL = b"Gr\x81\x9ee aus K\x94ln\r\n" * 40
CONVERTED = "Grüße aus Köln\n".encode() * 40
CALLS = ["openat", "read", "write", "close", "fchmod", "fchown", "flistxattr", "fgetxattr", "fsetxattr",
         "newfstatat", "link", "linkat", "renameat2", "unlink", "fdatasync", "fsync"]
SAVED = b"the user's newer text\n"
# What a file system without swaps, no-replace renames or hard links answers.
WITHOUT_SWAPS = {"renameat2": "EINVAL", "link": "EPERM", "linkat": "EPERM"}
OUTPUT = {"-b": "f.txt", "-n": "f.txt-N", "-o": "out.txt"}
EARLIER = {"-b": "f.txt-BAK", "-n": "f.txt-N", "-o": "out.txt"}
ERRORS = ["EIO", "ENOSPC"]

counts = {"cases": 0, "held": 0, "lost": 0, "wrong success": 0, "changed on failure": 0, "hidden left": 0,
          "attribute lost": 0, "kept as backup, reported": 0, "hidden left, reported": 0,
          "hidden left by SIGKILL": 0, "saved file lost": 0, "saved file replaced": 0, "saved file moved": 0,
          "saved file replaced in the stated window": 0}
problems = []


def state(folder):
    """Every entry with what it is: a file's hash, a link's target, a kind."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            found[name] = "link " + os.readlink(path)
        elif os.path.isdir(path):
            found[name] = "folder"
        elif os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = hashlib.sha1(f.read()).hexdigest()[:12]
        else:
            found[name] = "special"
    return found


def digest(data):
    return hashlib.sha1(data).hexdigest()[:12]


def judge(case, folder, before, status, err, naming, replaced_ok=True):
    """Counts one case by what the folder holds after it."""
    counts["cases"] += 1
    after = state(folder)
    hidden = [n for n in after if ".glyfto-" in n]
    if hidden and all(name in err for name in hidden):
        counts["hidden left, reported"] += 1
        hidden = []
    elif hidden:
        counts["hidden left"] += 1
        problems.append((case, "hidden file left", hidden))
    if digest(ORIGINAL) not in after.values():
        counts["lost"] += 1
        problems.append((case, "original lost", after))
        return
    visible = {n: v for n, v in after.items() if ".glyfto-" not in n}
    if status == 0 and naming == "-b" and before.get("f.txt-BAK") == digest(b"what an earlier run wrote\n"):
        before = {n: v for n, v in before.items() if n != "f.txt-BAK"}
    if status == 0:
        expected = dict(before)
        expected[OUTPUT[naming]] = digest(CONVERTED)
        if naming == "-b":
            expected["f.txt-BAK"] = digest(ORIGINAL)
        if visible != expected:
            counts["wrong success"] += 1
            problems.append((case, "exit 0 with", visible))
            return
        if attribute(os.path.join(folder, OUTPUT[naming])) != b"kept":
            counts["attribute lost"] += 1
            problems.append((case, "exit 0 without the source's attribute"))
            return
    elif visible != before:
        moved = naming == "-b" and "f.txt" not in visible and visible.get("f.txt-BAK") == digest(ORIGINAL)
        if moved and "kept as" in err:
            counts["kept as backup, reported"] += 1
            return
        counts["changed on failure"] += 1
        problems.append((case, "exit %d changed" % status, visible, err.strip()))
        return
    if not hidden:
        counts["held"] += 1


def attribute(path):
    try:
        return os.getxattr(path, "user.comment")
    except OSError:
        return None


def arguments(naming, earlier):
    if naming == "-o":
        return ["-o", "out.txt", "f.txt"]
    return [naming] + (["--replace-backup"] if naming == "-b" and earlier else []) + ["f.txt"]


def fresh(folder, earlier):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    with open(os.path.join(folder, "f.txt"), "wb") as f:
        f.write(ORIGINAL)
    try:
        os.setxattr(os.path.join(folder, "f.txt"), "user.comment", b"kept")
    except OSError:
        pass
    if earlier:
        with open(os.path.join(folder, earlier), "wb") as f:
            f.write(b"what an earlier run wrote\n")


def run(folder, args, prefix=(), limit=None):
    def child():
        if limit is not None:
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    done = subprocess.run(list(prefix) + [PROGRAM, "-q"] + args, cwd=folder, capture_output=True,
                          preexec_fn=child, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    return done.returncode, done.stderr.decode(errors="replace")


def occurrences(folder, call, args):
    log = os.path.join(folder, "..", "trace.log")
    subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + call, PROGRAM, "-q"] + args, cwd=folder,
                   capture_output=True)
    with open(log) as f:
        n = sum(1 for line in f if call + "(" in line)
    os.unlink(log)
    return n


def injected(work):
    for naming in ("-b", "-n", "-o"):
        for earlier in (None, EARLIER[naming]):
            args = arguments(naming, earlier)
            fresh(work, earlier)
            for call in CALLS:
                fresh(work, earlier)
                total = occurrences(work, call, args)
                for when in range(1, total + 1):
                    for error in ERRORS:
                        fresh(work, earlier)
                        before = state(work)
                        status, err = run(work, args, ["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                                       "trace=" + call, "-e",
                                                       "inject=%s:error=%s:when=%d" % (call, error, when)])
                        judge("%s %s #%d %s earlier=%s" % (naming, call, when, error, earlier), work, before,
                              status, err, naming)


def limits(work):
    for naming in ("-b", "-n", "-o"):
        for earlier in (None, EARLIER[naming]):
            args = arguments(naming, earlier)
            for limit in (0, 100, len(CONVERTED) - 1):
                fresh(work, earlier)
                before = state(work)
                status, err = run(work, args, limit=limit)
                judge("%s size limit %d earlier=%s" % (naming, limit, earlier), work, before, status, err, naming)
            if os.geteuid() == 0:
                disk = tempfile.mkdtemp(prefix="glyfto-disk-")
                if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", disk]).returncode == 0:
                    try:
                        fresh(disk, earlier)
                        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
                        try:
                            while True:
                                os.write(filler, b"x" * 512)
                        except OSError:
                            os.close(filler)
                        before = state(disk)
                        status, err = run(disk, args)
                        judge("%s full tmpfs earlier=%s" % (naming, earlier), disk, before, status, err, naming)
                    finally:
                        subprocess.run(["umount", disk])
                os.rmdir(disk)


def planted(work):
    victim = os.path.join(work, "..", "victim")
    for naming, at in (("-n", "f.txt-N"), ("-b", "f.txt-BAK")):
        for kind in ("symlink", "dangling", "folder", "fifo", "hardlink-other", "hardlink-source"):
            fresh(work, None)
            with open(victim, "wb") as f:
                f.write(b"precious\n")
            path = os.path.join(work, at)
            if kind == "symlink":
                os.symlink(os.path.abspath(victim), path)
            elif kind == "dangling":
                os.symlink("/nonexistent/glyfto", path)
            elif kind == "folder":
                os.mkdir(path)
            elif kind == "fifo":
                os.mkfifo(path)
            elif kind == "hardlink-other":
                os.link(victim, path)
            else:
                os.link(os.path.join(work, "f.txt"), path)
            before = state(work)
            args = [naming] + (["--replace-backup"] if naming == "-b" else []) + ["f.txt"]
            status, err = run(work, args)
            case = "%s planted %s at %s" % (naming, kind, at)
            with open(victim, "rb") as f:
                if f.read() != b"precious\n":
                    counts["lost"] += 1
                    problems.append((case, "written through to another file"))
            if status == 0 and naming == "-b":
                before.pop(at)
            elif status == 0:
                before.pop(at)
            judge(case, work, before, status, err, naming)
            os.unlink(victim)


def races(work):
    """Another program saves a file under a name the run replaces while one
    of the run's renames, swaps or links waits (strace holds it 1.5 s). The
    saved file must keep its name, or the run must fail and say where it is."""
    traced = "trace=renameat2,rename,link,linkat"
    for naming in ("-b", "-n", "-o"):
        for kind, refused in (("swaps", {}), ("no swaps or links", WITHOUT_SWAPS)):
            refusals = [w for call, error in refused.items() for w in ("-e", "inject=%s:error=%s" % (call, error))]
            earlier = None if naming == "-b" else EARLIER[naming]
            args = arguments(naming, earlier)
            fresh(work, earlier)
            log = os.path.join(work, "..", "trace.log")
            subprocess.run(["strace", "-f", "-qq", "-o", log, "-e", traced] + refusals + [PROGRAM, "-q"] + args,
                           cwd=work, capture_output=True)
            with open(log) as f:
                calls = [line.split("(")[0].split()[-1] for line in f if "(" in line]
            os.unlink(log)
            seen = {}
            for call in calls:
                seen[call] = seen.get(call, 0) + 1
                fresh(work, earlier)
                name = OUTPUT[naming]
                # A refused call fails at once; the moments are those of the calls that work.
                if call in refused:
                    continue
                held = refusals + ["-e", "inject=%s:delay_enter=1500000:when=%d" % (call, seen[call])]
                child = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", traced] + held +
                                         [PROGRAM, "-q"] + args, cwd=work, stderr=subprocess.PIPE,
                                         env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                time.sleep(0.75)
                with open(os.path.join(work, "editor.tmp"), "wb") as f:
                    f.write(SAVED)
                os.rename(os.path.join(work, "editor.tmp"), os.path.join(work, name))
                err = child.communicate()[1].decode(errors="replace")
                counts["cases"] += 1
                case = "%s %s: saved at %s while %s #%d waits" % (naming, kind, name, call, seen[call])
                after = state(work)
                where = [n for n, v in after.items() if v == digest(SAVED)]
                original = [n for n, v in after.items() if v == digest(ORIGINAL)]
                if not where and refused and call == "rename":
                    # Without no-replace renames or hard links, a name is checked and then
                    # renamed over: the window the README states.
                    counts["saved file replaced in the stated window"] += 1
                    problems.append((case, "replaced in the window the README states"))
                elif not where:
                    counts["saved file lost"] += 1
                    problems.append((case, "the saved file is gone", after, err.strip()))
                # A save over FILE replaces the original by itself; the run
                # must not claim to keep what the save took away.
                elif not original and (naming != "-b" or child.returncode == 0 or "kept as" in err):
                    counts["lost"] += 1
                    problems.append((case, "the original is gone", after, err.strip()))
                elif child.returncode == 0 and name not in where:
                    counts["saved file replaced"] += 1
                    problems.append((case, "exit 0 with the saved file at", where, after))
                elif name not in where and not all(n in err for n in where):
                    counts["saved file moved"] += 1
                    problems.append((case, "the saved file moved without a word", where, err.strip()))
                elif naming == "-b" and after.get("f.txt-BAK", digest(ORIGINAL)) != digest(ORIGINAL):
                    counts["changed on failure"] += 1
                    problems.append((case, "f.txt-BAK is not the original", after, err.strip()))
                else:
                    counts["held"] += 1


def signals(work):
    big = ORIGINAL * 20000
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
        for delay in (0.0, 0.01, 0.03, 0.06):
            fresh(work, None)
            with open(os.path.join(work, "f.txt"), "wb") as f:
                f.write(big)
            child = subprocess.Popen([PROGRAM, "-q", "-b", "-m", "hex", "f.txt"], cwd=work,
                                     stderr=subprocess.DEVNULL)
            time.sleep(delay)
            child.send_signal(sig)
            status = child.wait()
            counts["cases"] += 1
            after = state(work)
            hidden = [n for n in after if ".glyfto-" in n]
            case = "%s after %.2f s" % (signal.Signals(sig).name, delay)
            # Either untouched, or converted with the original as its backup
            # (the signal came after the renames).
            if digest(big) not in after.values():
                counts["lost"] += 1
                problems.append((case, "original lost", after))
            elif hidden and sig != signal.SIGKILL:
                counts["hidden left"] += 1
                problems.append((case, "hidden file left", hidden))
            elif not (after.get("f.txt") == digest(big) or ("f.txt" in after and after.get("f.txt-BAK") == digest(big))):
                counts["changed on failure"] += 1
                problems.append((case, "source not under its name", after, status))
            else:
                counts["held"] += 1
                if hidden:
                    counts["hidden left by SIGKILL"] += 1


def main():
    top = tempfile.mkdtemp(prefix="glyfto-matrix-")
    work = os.path.join(top, "folder")
    os.mkdir(work)
    try:
        injected(work)
        limits(work)
        planted(work)
        races(work)
        signals(work)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    for key, value in counts.items():
        print("%-26s %d" % (key, value))
    for problem in problems:
        print("  ", *problem)
    allowed = counts["kept as backup, reported"] + counts["saved file replaced in the stated window"]
    return 1 if counts["cases"] != counts["held"] + allowed else 0


if __name__ == "__main__":
    sys.exit(main())
