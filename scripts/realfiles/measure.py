#!/usr/bin/env python3
"""Measures glyfto-convert's detection on real text files from Debian packages.

Not a test: the files come from the archive, so the figures are measurements
of the build at hand. Every package named in the lists (legacy.tsv: legacy
8-bit files and their true set; utf8.tsv: folders of UTF-8 text in other
languages; extra.tsv: legacy files of other packages and languages, kept apart
so that the figures are not those of one corpus only; heldout.tsv: legacy
files of yet other packages, gathered after the rules were made and never
tuned on, for an estimate that does not flatter them) is fetched with
`apt-get download` and unpacked with `dpkg-deb -x` into a scratch folder
(SCRATCH, default /tmp/glyfto-realfiles), never into the repository. Then
each file is given to `glyfto-convert --detect`, to a conversion in the
default mode (for the summary line's warning) and to uchardet, and the report
says, in one table per list, per true set how many files got the right set,
how many got the expected text (right text: a wrong set may write it, é is 82
in TOS and cp437 alike), how many got a wrong result without a word (silent:
a conversion that differs from the expected text, with no warning), and how
many right ones were warned about anyway.

Where a list names the exact standard set of a file (column exact_set:
latin1, cp1252, latin9, cp437, cp850, macroman), the expected text is iconv's
from that set (control characters and line ends aside: the conversion drops
the one and writes line feeds); otherwise it is glyfto-convert's from the true
set. A right set can so give a silent wrong result: the ANSI preset is not
cp1252 or latin9 everywhere.

  scripts/realfiles/measure.py [--convert BIN] [--save FILE] [--compare FILE] [--wrong]
                               [--lists LIST...]

It needs uchardet (apt-get install uchardet), apt-get and dpkg-deb.

--save writes one line per file; --compare takes such a file of an earlier
build and adds its figures beside these, with every file whose set changed,
and says whether any German text changed.
"""
import argparse
import codecs
import collections
import csv
import gzip
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(os.path.dirname(here))

# uchardet's names, by the set of ours they stand for.
UCHARDET_SETS = {
    "ASCII": "utf8", "UTF-8": "utf8",
    "WINDOWS-1252": "ansi", "ISO-8859-1": "ansi", "ISO-8859-15": "ansi",
    "IBM437": "pc", "IBM850": "pc", "IBM858": "pc",
    "MACINTOSH": "mac", "MAC-ROMAN": "mac",
}
# The exact sets a list may name: iconv's name and Python's codec.
EXACT_SETS = {
    "latin1": ("ISO-8859-1", "latin_1"), "cp1252": ("CP1252", "cp1252"), "latin9": ("ISO-8859-15", "iso8859_15"),
    "cp437": ("CP437", "cp437"), "cp850": ("CP850", "cp850"), "macroman": ("MACINTOSH", "mac_roman"),
}
# The exact sets that glyfto-convert --from takes as well.
FROM_SETS = {"cp1252", "latin9", "cp850", "macroman"}
GERMAN_LETTERS = set("äöüÄÖÜß")
# cp1252 has no character at 81, 8D, 8F, 90 and 9D: Latin-1's there.
codecs.register_error("latin1", lambda e: (chr(e.object[e.start]), e.start + 1))


def read_list(path):
    """The entries of a list; a line that begins with # is a note on the entry below it."""
    with open(path, newline="", encoding="utf-8") as f:
        rows = csv.DictReader((line for line in f if not line.startswith("#")), delimiter="\t")
        return [(r["package"], r["path"], r["true_set"], r.get("exact_set") or None) for r in rows]


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def unpack(packages, scratch):
    debs = os.path.join(scratch, "debs")
    os.makedirs(debs, exist_ok=True)
    os.makedirs(os.path.join(scratch, "root"), exist_ok=True)
    for package in sorted(packages):
        root = os.path.join(scratch, "root", package)
        if os.path.isdir(root):
            continue
        have = [d for d in os.listdir(debs) if d.startswith(package + "_")]
        if not have:
            run(["apt-get", "download", "-q", package], cwd=debs, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            have = [d for d in os.listdir(debs) if d.startswith(package + "_")]
        run(["dpkg-deb", "-x", os.path.join(debs, have[0]), root + ".part"])
        os.rename(root + ".part", root)


def files_of(scratch, package, path):
    """The files an entry names: one file, or every regular file below a folder."""
    root = os.path.join(scratch, "root", package)
    full = root + path
    if not path.endswith("/"):
        return [(path, full)] if os.path.isfile(full) and not os.path.islink(full) else []
    found = []
    for folder, _, names in os.walk(full):
        for name in sorted(names):
            f = os.path.join(folder, name)
            if os.path.isfile(f) and not os.path.islink(f):
                found.append((f[len(root):], f))
    return found


def text_of(path):
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def decoded(data, true_set, exact_set=None):
    """The text as the true set reads it; None where Python has no codec (TOS)."""
    if exact_set:
        return data.decode(EXACT_SETS[exact_set][1])
    if true_set == "utf8":
        return data.decode("utf-8", "strict")
    if true_set == "pc":
        return data.decode("cp437")
    if true_set == "mac":
        return data.decode("mac_roman")
    if true_set == "ansi":
        return data.decode("cp1252", "latin1")
    return None


def is_german(package, text):
    if package == "texlive-lang-german":
        return True
    if text is None:
        return False
    high = [c for c in text if ord(c) > 0x7F and c.isalpha()]
    return bool(high) and sum(c in GERMAN_LETTERS for c in high) >= 0.6 * len(high)


def in_batches(items, size=300):
    for i in range(0, len(items), size):
        yield items[i:i + size]


def detect_all(convert, files):
    found = {}
    for batch in in_batches(files):
        out = run([convert, "--detect", *batch], capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split("\t")
            found[fields[0]] = (fields[1], fields[3] if len(fields) > 3 else "scores")
    return found


def summaries_of(convert, files):
    """The summary line of each file's conversion in the default mode; the outputs are removed."""
    found = {}
    for batch in in_batches(files):
        out = subprocess.run([convert, "-n", *batch], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, errors="replace").stderr
        for line in out.splitlines():
            path = line.split(": ", 1)[0]
            found[path] = line
        for f in batch:
            if os.path.exists(f + "-N"):
                os.remove(f + "-N")
    return found


# The conversion drops control characters (escape, vertical tab, ^A) and writes line feeds; iconv does neither.
CONTROLS = bytes(c for c in range(0x20) if c not in b"\t\n\r") + b"\x7f"


def comparable(text):
    """The text with line feeds for its line ends: CR LF, or CR where it has no LF (a lone CR goes, as a control)."""
    text = text.translate(None, CONTROLS).replace(b"\r\n", b"\n")
    return text.replace(b"\r", b"\n" if b"\n" not in text else b"")


def converted(convert, path, *args):
    return comparable(subprocess.run([convert, "-q", *args, "-o", "-", path], capture_output=True).stdout)


def expected_text(convert, path, true_set, exact_set):
    """What the conversion should write: iconv's text from the exact set, or glyfto's from the true set."""
    if exact_set:
        return comparable(run(["iconv", "-f", EXACT_SETS[exact_set][0], "-t", "UTF-8", path],
                              capture_output=True).stdout)
    return converted(convert, path, "--from", true_set)


def uchardet_all(files):
    found = {}
    for batch in in_batches(files):
        out = run(["uchardet", *batch], capture_output=True, text=True).stdout
        for line in out.splitlines():
            path, _, name = line.rpartition(": ")
            found[path] = UCHARDET_SETS.get(name.strip(), name.strip().lower())
    return found


def report(records, earlier, wrong):
    """The table of one list: per true set, then the German legacy files and all legacy files."""
    groups = collections.OrderedDict()
    for r in sorted(records, key=lambda r: r["true"]):
        groups.setdefault(r["true"], []).append(r)
    groups["German legacy"] = [r for r in records if r["german"] and r["true"] != "utf8"]
    groups["all legacy"] = [r for r in records if r["true"] != "utf8"]
    columns = ("true set", "files", "right", "right text", "before", "uchardet", "silent wrong", "warned right",
               "warned", "letters")
    print("%-16s %6s %6s %10s %7s %9s %13s %13s %7s %8s" % columns)
    for key, rs in groups.items():
        if not rs:
            continue
        right = sum(r["set"] == r["true"] for r in rs)
        before = sum(earlier[(r["package"], r["path"])]["set"] == r["true"]
                     for r in rs if (r["package"], r["path"]) in earlier) if earlier else "-"
        print("%-16s %6d %6d %10d %7s %9d %13d %13d %7d %8d" % (
            key, len(rs), right, sum(r["result"] for r in rs), before, sum(r["uchardet"] == r["true"] for r in rs),
            sum(not r["result"] and not r["warned"] for r in rs),
            sum(r["set"] == r["true"] and r["warned"] for r in rs), sum(r["warned"] for r in rs),
            sum(r["judgement"] == "letters" for r in rs)))
    for r in records:
        if r["true"] == "utf8":
            continue
        if not r["result"] and not r["warned"]:
            print("  silent: %s %s: %s %s (true %s)" % (r["package"], r["path"], r["set"], r["judgement"],
                                                      r["exact"] or r["true"]))
        elif wrong and r["set"] != r["true"]:
            print("  wrong:  %s %s: %s %s (true %s)%s" % (r["package"], r["path"], r["set"], r["judgement"],
                                                        r["exact"] or r["true"],
                                                        " warned" if r["warned"] else " same text"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--convert", default=os.path.join(top, "build", "cli", "glyfto-convert"))
    parser.add_argument("--save", help="write one line per file here")
    parser.add_argument("--compare", help="the --save file of an earlier build")
    lists = ("legacy.tsv", "utf8.tsv", "extra.tsv", "heldout.tsv")
    parser.add_argument("--lists", nargs="*", default=[os.path.join(here, name) for name in lists])
    parser.add_argument("--wrong", action="store_true", help="also list the wrong sets that were warned about")
    options = parser.parse_args()
    scratch = os.environ.get("SCRATCH", "/tmp/glyfto-realfiles")
    if shutil.which("uchardet") is None:
        sys.exit("uchardet is missing: apt-get install uchardet")

    entries = [(os.path.basename(path), *e) for path in options.lists for e in read_list(path)]
    unpack({package for _, package, _, _, _ in entries}, scratch)

    texts = os.path.join(scratch, "texts")
    os.makedirs(texts, exist_ok=True)
    records = []
    for listed_in, package, path, true_set, exact_set in entries:
        for name, full in files_of(scratch, package, path):
            data = text_of(full)
            # A UTF-8 file of plain ASCII says nothing about false alarms.
            if true_set == "utf8" and not any(b > 0x7F for b in data):
                continue
            try:
                text = decoded(data, true_set, exact_set)
            except UnicodeDecodeError:
                continue  # not UTF-8 after all: not what the list stands for
            copy = os.path.join(texts, "%05d.txt" % len(records))
            with open(copy, "wb") as f:
                f.write(data)
            records.append({"file": copy, "package": package, "path": name, "true": true_set, "exact": exact_set,
                            "list": listed_in, "german": is_german(package, text)})
    missing = [p for _, p, path, _, _ in entries if not path.endswith("/") and not files_of(scratch, p, path)]
    if missing:
        print("missing from their packages: %d entries" % len(missing), file=sys.stderr)

    files = [r["file"] for r in records]
    detected = detect_all(options.convert, files)
    summaries = summaries_of(options.convert, files)
    uchardet = uchardet_all(files)
    for r in records:
        r["set"], r["judgement"] = detected.get(r["file"], ("?", "?"))
        r["warned"] = "try --from" in summaries.get(r["file"], "")
        r["uchardet"] = uchardet.get(r["file"], "?")
        # A wrong set may still write the right text (© is A9 in Mac and ANSI alike); a right one may not
        # (the ANSI preset is not cp1252 everywhere in 80-9F).
        if r["true"] == "utf8":
            r["result"] = r["set"] == r["true"]
        else:
            expected = expected_text(options.convert, r["file"], r["true"], r["exact"])
            r["result"] = converted(options.convert, r["file"]) == expected
            if r["exact"] in FROM_SETS and converted(options.convert, r["file"], "--from", r["exact"]) != expected:
                print("--from %s differs from iconv: %s %s" % (r["exact"], r["package"], r["path"]), file=sys.stderr)

    earlier = {}
    if options.compare:
        with open(options.compare, newline="", encoding="utf-8") as f:
            earlier = {(row["package"], row["path"]): row for row in csv.DictReader(f, delimiter="\t")}

    for listed_in in dict.fromkeys(r["list"] for r in records):
        print("%s:" % listed_in)
        report([r for r in records if r["list"] == listed_in], earlier, options.wrong)
    if earlier:
        changed = [(r, earlier[(r["package"], r["path"])]["set"]) for r in records
                   if (r["package"], r["path"]) in earlier and earlier[(r["package"], r["path"])]["set"] != r["set"]]
        german = [c for c in changed if c[0]["german"]]
        print("changed decisions: %d, on German text: %d" % (len(changed), len(german)))
        for r, was in changed:
            if r["true"] != "utf8" or r["german"]:
                print("  %s %s: %s -> %s (true %s)%s" % (r["package"], r["path"], was, r["set"], r["true"],
                                                          " German" if r["german"] else ""))

    if options.save:
        with open(options.save, "w", newline="", encoding="utf-8") as f:
            fields = ("list", "package", "path", "true", "exact", "german", "set", "judgement", "warned", "result", "uchardet")
            out = csv.DictWriter(f, fields, delimiter="\t", extrasaction="ignore")
            out.writeheader()
            out.writerows(records)


if __name__ == "__main__":
    main()
