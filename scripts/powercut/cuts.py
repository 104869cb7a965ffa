#!/usr/bin/env python3
"""Power cuts, for real: a small virtual machine converts files in place and
the host pulls its plug at a random moment.

Each cut boots a QEMU guest (KVM where /dev/kvm works, plain emulation
otherwise) with Debian's kernel and an initramfs holding busybox, the built
glyfto-convert and Glyfto-Addon and their libraries, on a fresh raw ext4 disk
image. The guest runs `glyfto-convert -b` on one folder and the add-on on
another, both of files of several sizes. A random moment after they start the
host kills QEMU with SIGKILL: what the guest held in its page cache is lost,
what it had written to its disk stays. The guest then boots again, fsck
repairs the disk, and every name is checked:
  FILE      the original bytes or the complete result
  FILE-BAK  where present, the original
  the original's bytes are under one of the two names
  no other visible name; hidden leftovers (".FILE.glyfto-...") are counted,
  never taken for a result.

    scripts/powercut/cuts.py --build build --cuts 200 --jobs 6 --window 20

scripts/power-cut.sh installs what it needs, builds, and runs this script.

The kernel package is fetched with apt-get download into the cache folder
(build/powercut by default) and reused.
"""
import argparse
import glob
import hashlib
import lzma
import os
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES_WANTED = ["virtio_pci", "virtio_blk", "ext4", "crc32c_generic", "crc32c-intel"]
IMAGE_MIB = 256
GUEST_MIB = 1024


def log(*words):
    print(*words, flush=True)


# ---------------------------------------------------------------- the kernel

def fetch_kernel(cache):
    """Debian's kernel and its modules, from the package linux-image-amd64 and
    the versioned package it depends on."""
    root = os.path.join(cache, "kernel")
    found = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))
    if found:
        # Debian 13's package keeps them under /usr/lib, Debian 12's under /lib.
        modules = glob.glob(os.path.join(root, "lib", "modules", "*")) + \
            glob.glob(os.path.join(root, "usr", "lib", "modules", "*"))
        return found[0], modules[0]
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    subprocess.run(["apt-get", "download", "linux-image-amd64"], cwd=debs, check=True, capture_output=True)
    meta = glob.glob(os.path.join(debs, "linux-image-amd64_*.deb"))[0]
    depends = subprocess.run(["dpkg-deb", "-f", meta, "Depends"], check=True, capture_output=True,
                             text=True).stdout
    versioned = re.match(r"\s*(linux-image-[^ ,]+)", depends).group(1)
    subprocess.run(["apt-get", "download", versioned], cwd=debs, check=True, capture_output=True)
    package = glob.glob(os.path.join(debs, versioned + "_*.deb"))[0]
    subprocess.run(["dpkg-deb", "-x", package, root], check=True)
    return fetch_kernel(cache)


# A module file's name without its ending: plain, or compressed with xz as Debian 13 ships them.
MODULE_ENDINGS = (".ko.xz", ".ko")


def module_name(path):
    base = os.path.basename(path)
    for ending in MODULE_ENDINGS:
        if base.endswith(ending):
            return base[:-len(ending)]
    return base


def module_bytes(path):
    """The module as the kernel takes it: busybox's insmod loads no compressed file."""
    with open(path, "rb") as f:
        data = f.read()
    return lzma.decompress(data) if path.endswith(".xz") else data


def module_dependencies(path):
    data = module_bytes(path)
    found = re.search(rb"depends=([^\0]*)\0", data)
    return [d for d in found.group(1).decode().split(",") if d] if found else []


def modules_in_order(module_root):
    """The .ko files the guest needs, each after those it depends on. Names
    with - and _ are one module to the kernel."""
    files = {}
    for ending in MODULE_ENDINGS:
        for path in glob.glob(os.path.join(module_root, "kernel", "**", "*" + ending), recursive=True):
            files[module_name(path).replace("-", "_")] = path
    ordered, seen = [], set()

    def add(name):
        key = name.replace("-", "_")
        if key in seen or key not in files:
            return
        seen.add(key)
        for dep in module_dependencies(files[key]):
            add(dep)
        ordered.append(files[key])

    for name in MODULES_WANTED:
        add(name)
    return ordered


# ---------------------------------------------------------------- the initramfs

class Cpio:
    """An uncompressed newc archive, as the kernel unpacks it."""

    def __init__(self, path):
        self.out = open(path, "wb")
        self.inode = 1
        self.seen = set()

    def _entry(self, name, mode, data=b""):
        encoded = name.encode() + b"\0"
        header = b"070701" + b"".join(b"%08X" % v for v in (
            self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0))
        self.inode += 1
        self.out.write(header + encoded)
        self.out.write(b"\0" * ((4 - (len(header) + len(encoded)) % 4) % 4))
        self.out.write(data)
        self.out.write(b"\0" * ((4 - len(data) % 4) % 4))

    def folder(self, name):
        parts = name.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            sub = "/".join(parts[:i])
            if sub not in self.seen:
                self.seen.add(sub)
                self._entry(sub, stat.S_IFDIR | 0o755)

    def _new(self, name, mode, data):
        """An entry under a name not yet in the archive, after its folders."""
        name = name.strip("/")
        if name in self.seen:
            return
        if "/" in name:
            self.folder(os.path.dirname(name))
        self.seen.add(name)
        self._entry(name, mode, data)

    def file(self, name, source, mode=None):
        with open(source, "rb") as f:
            data = f.read()
        self._new(name, stat.S_IFREG | (mode if mode is not None else os.stat(source).st_mode & 0o777), data)

    def data(self, name, data, mode):
        self._new(name, stat.S_IFREG | mode, data)

    def link(self, name, target):
        self._new(name, stat.S_IFLNK | 0o777, target.encode())

    def close(self):
        self._entry("TRAILER!!!", 0)
        self.out.close()


def libraries_of(binary):
    """Every library the loader maps for binary, with the loader itself."""
    listed = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    found = []
    for line in listed.splitlines():
        match = re.search(r"=>\s*(/\S+)", line) or re.match(r"\s*(/\S+)", line)
        if match:
            found.append(match.group(1))
    return found


def add_with_real_path(archive, path):
    """A library under its own name, with the names it is reached by as links:
    its own link, and folders that are links on the host (/lib and /lib64 of
    a merged /usr)."""
    real = os.path.realpath(path)
    archive.file(real, real)
    named = os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
    if named != real:
        archive.link(named, real)
    folder = os.path.dirname(path)
    while folder != "/":
        if os.path.islink(folder):
            archive.link(folder, os.readlink(folder))
        folder = os.path.dirname(folder)


def build_initramfs(cache, build, module_root):
    converter = os.path.join(build, "cli", "glyfto-convert")
    addon = os.path.join(build, "addon", "Glyfto-Addon")
    plugin = os.path.join(subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], capture_output=True,
                                         text=True, check=True).stdout.strip(), "platforms", "libqoffscreen.so")
    fsck = shutil.which("e2fsck") or "/usr/sbin/e2fsck"
    path = os.path.join(cache, "initramfs.cpio")
    archive = Cpio(path)
    for folder in ("bin", "sbin", "proc", "sys", "dev", "mnt", "tmp", "modules"):
        archive.folder(folder)
    archive.file("init", os.path.join(HERE, "init"), 0o755)
    archive.file("bin/busybox", shutil.which("busybox"), 0o755)
    archive.file("glyfto/glyfto-convert", converter, 0o755)
    archive.file("glyfto/Glyfto-Addon", addon, 0o755)
    archive.file("glyfto/plugins/platforms/libqoffscreen.so", plugin, 0o755)
    archive.file("sbin/e2fsck", fsck, 0o755)
    for binary in (converter, addon, plugin, fsck):
        for library in libraries_of(binary):
            add_with_real_path(archive, library)
    order = []
    for module in modules_in_order(module_root):
        name = module_name(module)
        archive.data("modules/%s.ko" % name, module_bytes(module), 0o644)
        order.append(name)
    with tempfile.NamedTemporaryFile("w", delete=False) as f:
        f.write("\n".join(order) + "\n")
    archive.file("modules/order", f.name, 0o644)
    os.unlink(f.name)
    archive.close()
    return path


# ---------------------------------------------------------------- the files

def text_of(size, seed):
    """PC (code page 437) text with CR LF line ends, every line numbered, so
    that a partial file never equals a whole one."""
    rng = random.Random(seed)
    words = [b"Gr\x81\x9ee", b"aus", b"K\x94ln", b"M\x81nchen", b"\x84rger", b"Stra\xe1e", b"und", b"der"]
    out = bytearray()
    line = 0
    while len(out) < size:
        out += b"%06d " % line + b" ".join(rng.choice(words) for _ in range(8)) + b"\r\n"
        line += 1
    return bytes(out[:size - 2] + b"\r\n") if size > 2 else bytes(out[:size])


SIZES = [200, 200, 4096, 4096, 4096, 4096, 4096, 4096, 65536, 65536, 1 << 20, 16 << 20]


def sha(data):
    return hashlib.sha256(data).hexdigest()


def prepare(cache, build):
    """The folders the guest converts, and what each name may hold afterwards:
    the results come from the same programs run on the host."""
    staging = os.path.join(cache, "staging")
    shutil.rmtree(staging, ignore_errors=True)
    expected = {}
    for folder in ("cli", "addon"):
        os.makedirs(os.path.join(staging, folder))
        for i, size in enumerate(SIZES):
            name = "t%02d-%d.txt" % (i, size)
            data = text_of(size, i + (100 if folder == "addon" else 0))
            with open(os.path.join(staging, folder, name), "wb") as f:
                f.write(data)
            expected["%s/%s" % (folder, name)] = {"original": sha(data)}
    trial = os.path.join(cache, "trial")
    shutil.rmtree(trial, ignore_errors=True)
    shutil.copytree(staging, trial)
    names = sorted(os.listdir(os.path.join(trial, "cli")))
    subprocess.run([os.path.join(build, "cli", "glyfto-convert"), "-q", "-b"] + names,
                   cwd=os.path.join(trial, "cli"), check=True)
    subprocess.run([os.path.join(build, "addon", "Glyfto-Addon")] + names, cwd=os.path.join(trial, "addon"),
                   check=True, capture_output=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    for key, entry in expected.items():
        with open(os.path.join(trial, key), "rb") as f:
            entry["result"] = sha(f.read())
        if entry["result"] == entry["original"]:
            sys.exit("the trial run left %s as it was: nothing to check" % key)
    shutil.rmtree(trial)
    return staging, expected


def make_image(staging, path):
    subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", "-d", staging,
                    path, "%dM" % IMAGE_MIB], check=True, capture_output=True)


# ---------------------------------------------------------------- the machine

def accelerator(kernel, initramfs, scratch):
    """KVM when the machine boots with it: /dev/kvm can be there and still
    hang a guest (nested virtualisation), so a short boot decides."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return ["-accel", "tcg"]
    kvm = ["-accel", "kvm", "-cpu", "host"]
    with tempfile.NamedTemporaryFile(dir=scratch) as empty:
        probe = Guest(kernel, initramfs, empty.name, "probe", kvm)
        booted = probe.wait_for("PROBE", timeout=30) == "PROBE"
        probe.kill()
    return kvm if booted else ["-accel", "tcg"]


class Guest:
    """One boot of the machine; its console lines come in as they are printed."""

    def __init__(self, kernel, initramfs, image, stage, accel, cpus=2):
        self.lines = []
        self.events = {}
        self.changed = threading.Condition()
        command = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-m",
                   str(GUEST_MIB), "-smp", str(cpus), "-kernel", kernel, "-initrd", initramfs, "-append",
                   "console=ttyS0 quiet loglevel=1 panic=-1 no_timer_check glyfto=%s" % stage, "-drive",
                   "file=%s,format=raw,if=virtio,cache=writeback" % image, "-serial", "stdio",
                   "-no-reboot"] + accel
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode(errors="replace").strip()
            with self.changed:
                self.lines.append(line)
                match = re.search(r"GLYFTO-(\w+)", line)
                if match:
                    self.events.setdefault(match.group(1), time.monotonic())
                self.changed.notify_all()
        with self.changed:
            self.events.setdefault("EXIT", time.monotonic())
            self.changed.notify_all()

    def wait_for(self, *events, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while not any(e in self.events for e in events):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)
            return next(e for e in events if e in self.events)

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.reader.join(10)

    def wait(self, timeout):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
        self.reader.join(10)


# ---------------------------------------------------------------- one cut

def boot(kernel, initramfs, image, stage, accel, awaited, cpus=2):
    """A boot that reaches the awaited line, or the last of three tries: an
    emulated machine on a loaded host now and then panics before it mounts
    anything (its timer check), which leaves the disk as it was."""
    for attempt in range(3):
        guest = Guest(kernel, initramfs, image, stage, accel, cpus)
        if stage == "check":
            guest.wait(300)
        else:
            guest.wait_for(awaited, "FAILED", "EXIT", timeout=120)
        mounted = any("GLYFTO-" in line for line in guest.lines)
        if awaited in guest.events or mounted or attempt == 2:
            if awaited not in guest.events:
                guest.kill()
            return guest
        guest.kill()

def judge(expected, listing):
    """What the names hold after the cut; a list of what is wrong."""
    wrong = []
    hidden = 0
    originals = {k for k in expected}
    for key, entry in expected.items():
        here = listing.get(key)
        backup = listing.get(key + "-BAK")
        if here is None:
            wrong.append("%s is missing" % key)
        elif here[1] not in (entry["original"], entry["result"]):
            wrong.append("%s holds %d bytes that are neither the original nor the result" % (key, here[0]))
        if backup is not None and backup[1] != entry["original"]:
            wrong.append("%s-BAK holds %d bytes that are not the original" % (key, backup[0]))
        if entry["original"] not in [v[1] for v in (here, backup) if v is not None]:
            wrong.append("%s: the original is under neither name" % key)
    for name in listing:
        leaf = name.split("/", 1)[1]
        if ".glyfto-" in leaf and leaf.startswith("."):
            hidden += 1
        elif name not in originals and not (name.endswith("-BAK") and name[:-4] in originals):
            wrong.append("%s should not be there" % name)
    return wrong, hidden


def one_cut(number, args, kernel, initramfs, base_image, expected, accel, rng_seed):
    rng = random.Random(rng_seed)
    folder = tempfile.mkdtemp(prefix="glyfto-cut-", dir=args.scratch)
    image = os.path.join(folder, "disk.img")
    try:
        shutil.copyfile(base_image, image)
        guest = boot(kernel, initramfs, image, "work", accel, "GO")
        if "GO" not in guest.events:
            return {"number": number, "error": "the work boot did not start: " + " | ".join(guest.lines[-5:])}
        delay = rng.uniform(0, args.window)
        finished = guest.wait_for("DONE", timeout=delay) == "DONE"
        if finished:
            left = delay - (time.monotonic() - guest.events["GO"])
            if left > 0:
                time.sleep(left)
        guest.kill()
        moment = "after" if "DONE" in guest.events else "during"
        took = guest.events["DONE"] - guest.events["GO"] if "DONE" in guest.events else None
        exits = " ".join(l for l in guest.lines if re.search(r"GLYFTO-(CLI|ADDON) ", l))
        check = boot(kernel, initramfs, image, "check", accel, "END", cpus=1)
        if "END" not in check.events:
            return {"number": number, "error": "the check boot did not finish: " + " | ".join(check.lines[-5:])}
        listing = {}
        fsck = None
        for line in check.lines:
            match = re.search(r"GLYFTO-FILE (\S+) (\d+) ([0-9a-f]+)", line)
            if match:
                listing[match.group(1)] = (int(match.group(2)), match.group(3))
            match = re.search(r"GLYFTO-FSCK (\d+)", line)
            if match:
                fsck = int(match.group(1))
        wrong, hidden = judge(expected, listing)
        converted = sum(1 for k, e in expected.items() if listing.get(k, (0, ""))[1] == e["result"])
        return {"number": number, "delay": delay, "moment": moment, "wrong": wrong, "hidden": hidden,
                "converted": converted, "fsck": fsck, "took": took, "exits": exits}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the build folder with cli/ and addon/")
    parser.add_argument("--cache", help="where the kernel and initramfs are kept (default BUILD/powercut)")
    parser.add_argument("--scratch", default=None, help="where the disk images are made (default: TMPDIR)")
    parser.add_argument("--cuts", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=4, help="machines at once")
    parser.add_argument("--window", type=float, default=20.0,
                        help="the cut comes at a random moment this many seconds after the conversions start")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    args.scratch = args.scratch or tempfile.gettempdir()
    build = os.path.abspath(args.build)
    cache = os.path.abspath(args.cache or os.path.join(build, "powercut"))
    os.makedirs(cache, exist_ok=True)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)

    kernel, module_root = fetch_kernel(cache)
    initramfs = build_initramfs(cache, build, module_root)
    staging, expected = prepare(cache, build)
    base_image = os.path.join(cache, "disk.img")
    make_image(staging, base_image)
    accel = accelerator(kernel, initramfs, args.scratch)
    log("power cuts: %d, %d at once, each within %.1f s of the start, seed %d, %s" %
        (args.cuts, args.jobs, args.window, seed, "KVM" if "kvm" in accel else "emulation"))

    results = []
    with ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(one_cut, n, args, kernel, initramfs, base_image, expected, accel, seed + n)
                   for n in range(args.cuts)]
        for future in futures:
            r = future.result()
            results.append(r)
            if "error" in r:
                log("cut %3d: %s" % (r["number"], r["error"]))
            else:
                log("cut %3d at %5.2f s (%s the conversions%s): %2d of %d converted, %d hidden left, fsck %s%s" %
                    (r["number"], r["delay"], r["moment"],
                     "" if r["took"] is None else ", which took %.2f s: %s" % (r["took"], r["exits"]),
                     r["converted"], len(expected), r["hidden"], r["fsck"],
                     "" if not r["wrong"] else ": %d WRONG: %s" % (len(r["wrong"]), "; ".join(r["wrong"][:3]))))
    done = [r for r in results if "error" not in r]
    losing = [r for r in done if r["wrong"]]
    files_lost = sum(len(r["wrong"]) for r in losing)
    log("cuts: %d, checked: %d, with losses: %d (%d faults), machine errors: %d, hidden files left: %d" %
        (len(results), len(done), len(losing), files_lost, len(results) - len(done),
         sum(r["hidden"] for r in done)))
    return 1 if losing or len(done) != len(results) else 0


if __name__ == "__main__":
    sys.exit(main())
