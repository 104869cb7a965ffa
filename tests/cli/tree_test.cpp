// glyfto-convert over folder trees (-r), their survey (--detect -r, --json)
// and the way back (--restore), run as a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/folder_state.h"
#include "support/temp_folder.h"

namespace glyfto {
namespace {

using test::Child;
using test::ChildOutcome;
using test::Exists;
using test::FolderState;
using test::ReadFile;
using test::RunChild;
using test::TempFolder;
using Args = std::vector<std::string>;
using namespace std::string_literals;

// Runs the converter in cwd and returns the exit status and captured text that the tests compare.
// file_limit goes to the child alone; the default, RLIM_INFINITY, sets no limit, and a small value
// makes writing a large output fail on demand.
ChildOutcome convert(const std::string& cwd, Args args, rlim_t file_limit = RLIM_INFINITY) {
    Child child;
    child.argv = {GLYFTO_CONVERT};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    child.cwd = cwd;
    child.file_limit = file_limit;
    return RunChild(child);
}

// Reads one of the sample letters. An empty result is recorded as a failure here, because a
// comparison of two empty strings further on would pass and hide a missing sample.
std::string sample(const std::string& name) {
    std::string text = ReadFile(std::string(GLYFTO_SAMPLES) + "/" + name);
    EXPECT_FALSE(text.empty()) << "no sample " << name;
    return text;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The start of a PNG file: its signature and a header chunk.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff" "a", 33);
// The start of an executable.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(57, '\0') + std::string(200, '\x01');

// A file system mounted on a folder inside a tree, while it lives; root only.
class InnerMount {
public:
    // The folder is made whether or not the mount succeeds, so without root it stays an ordinary
    // empty folder of the tree. Tests must ask mounted() before they expect anything about another
    // file system.
    explicit InnerMount(const std::string& at) : at_(at) {
        std::filesystem::create_directory(at);
        mounted_ = geteuid() == 0 && mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, so that
    // the folder around it can be removed.
    ~InnerMount() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

// The tree of the tests: text in several sets under names with blanks and
// umlauts, a NUL and a ^Z in a text, an image, an executable, a link to a
// folder outside, a file system inside, and an earlier run's FILE-BAK and FILE-N.
struct Archive {
    // The order of these members matters: tree is built from root, so root must come first, and
    // members are destroyed in reverse, so disk is unmounted before root goes.
    TempFolder outside, root;
    std::string tree = root.file("archive");
    // Optional because the mount point lies inside the tree, which exists only once the
    // constructor body has made it.
    std::optional<InnerMount> disk;

    Archive() {
        namespace fs = std::filesystem;
        // Makes both archive and the chapter folder in one call; the writes and the link below
        // need them.
        fs::create_directories(tree + "/Kapitel 2");
        outside.write("elsewhere.txt", sample("letter-tos.txt"));
        fs::create_directory_symlink(outside.path(), tree + "/link to outside");
        root.write("archive/brief tos.txt", sample("letter-tos.txt"));
        root.write("archive/Überblick.txt", sample("letter-pc.txt"));
        root.write("archive/Kapitel 2/mac.txt", sample("letter-mac.txt"));
        root.write("archive/Kapitel 2/ansi.txt", sample("letter-ansi.txt"));
        root.write("archive/Kapitel 2/utf8.txt", sample("letter-utf8.txt"));
        // The s suffix keeps the whole literal, since a plain C string would end at the \0. The
        // literal is split after \xE1 because the e that follows would otherwise be read as
        // another hex digit.
        root.write("archive/dos.txt", "Gr\x81\xE1" "e\0 an alle, die das lesen\r\n\x1a"s);
        root.write("archive/bild.png", kPng + std::string(300, '\x7f'));
        root.write("archive/programm", kElf);
        // alt.txt and its -BAK are written by hand, not by a conversion, so they stand for a pair
        // of which the converter left no record. The restore test relies on that.
        root.write("archive/alt.txt", sample("letter-utf8.txt"));
        root.write("archive/alt.txt-BAK", sample("letter-tos.txt"));
        root.write("archive/notiz.txt", sample("letter-pc.txt"));
        root.write("archive/notiz.txt-N", sample("letter-utf8.txt"));
        disk.emplace(tree + "/disk");
        // Written only onto a real mount. In an ordinary folder this letter would be converted
        // like the others and upset the counts the tests expect.
        if (disk->mounted()) root.write("archive/disk/inner.txt", sample("letter-tos.txt"));
    }
};

// Six files are due for conversion: the five letters named in the loop below and dos.txt. The
// samples all hold the same letter in different sets, so one UTF-8 text serves as the expected
// result for the five.
TEST(Recursive, ConvertsTheTextOfATreeAndPassesOverTheRestSayingWhy) {
    Archive a;
    const ChildOutcome first = convert(a.root.path(), {"-r", "archive"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string letter = sample("letter-utf8.txt");
    for (const char* name : {"brief tos.txt", "Überblick.txt", "Kapitel 2/mac.txt", "Kapitel 2/ansi.txt",
                             "Kapitel 2/utf8.txt"})
        EXPECT_EQ(ReadFile(a.tree + "/" + name + "-N"), letter) << name;
    EXPECT_EQ(ReadFile(a.tree + "/dos.txt-N"), "Grüße an alle, die das lesen\n") << "NUL and ^Z dropped";
    // Outputs that must not appear: of files that are not text, of a file already converted, of
    // earlier backups and outputs, and of a file beyond the mount.
    for (const char* name : {"bild.png-N", "programm-N", "alt.txt-N", "alt.txt-BAK-N", "notiz.txt-N-N", "Kapitel 2/mac.txt-N-N",
                             "disk/inner.txt-N"})
        EXPECT_FALSE(Exists(a.tree + "/" + name)) << name;
    EXPECT_FALSE(Exists(a.outside.file("elsewhere.txt-N")));
    EXPECT_EQ(ReadFile(a.tree + "/notiz.txt-N"), letter) << "the earlier output stays";

    const std::string& report = first.err;
    EXPECT_TRUE(has(report, "Converted 6 files:\n")) << report;
    // Each piece runs to its newline, so a count of 1 cannot be matched by 10, and a heading is
    // tied to the paths listed right under it.
    for (const char* line : {"  Mac: 1\n", "  ANSI: 1\n", "  UTF-8: 1\n",
                             "  a symbolic link: 1\n    archive/link to outside\n",
                             "  not text: 2\n    archive/bild.png (image/png)\n",
                             "  the backup of an earlier run: 1\n    archive/alt.txt-BAK (of archive/alt.txt)\n",
                             "  the output of an earlier run: 1\n    archive/notiz.txt-N (of archive/notiz.txt)\n",
                             "  converted before: 2\n    archive/alt.txt (archive/alt.txt-BAK is there)\n"
                             "    archive/notiz.txt (archive/notiz.txt-N is there)\n"})
        EXPECT_TRUE(has(report, line)) << line << " in\n" << report;
    // The total of eight is one link, two files that are not text, one backup, one earlier output,
    // two converted before and the mounted folder. Without the mount that last one is missing, so
    // neither line is checked.
    if (a.disk->mounted()) {
        EXPECT_TRUE(has(report, "  on another file system: 1\n    archive/disk\n")) << report;
        EXPECT_TRUE(has(report, "Passed over 8 files:\n")) << report;
    }
    EXPECT_FALSE(has(report, "Failed")) << report;

    // Everything is converted or passed over now: a second run changes nothing.
    const auto before = FolderState(a.tree);
    const ChildOutcome second = convert(a.root.path(), {"-r", "archive"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(has(second.err, "Converted 0 files\n")) << second.err;
    EXPECT_EQ(FolderState(a.tree), before);
}

// Seven files are converted here against six without -b: notiz.txt has an earlier -N but no -BAK,
// and only the latter stops a run in backup mode.
TEST(Recursive, InBackupModeASecondRunConvertsNothingTwice) {
    Archive a;
    const ChildOutcome first = convert(a.root.path(), {"-r", "-b", "archive"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(ReadFile(a.tree + "/brief tos.txt"), sample("letter-utf8.txt"));
    EXPECT_EQ(ReadFile(a.tree + "/brief tos.txt-BAK"), sample("letter-tos.txt"));
    EXPECT_EQ(ReadFile(a.tree + "/alt.txt-BAK"), sample("letter-tos.txt")) << "the earlier backup is kept";
    EXPECT_TRUE(has(first.err, "  converted before: 1\n    archive/alt.txt (archive/alt.txt-BAK is there)\n"))
        << first.err;
    // notiz.txt-N is an earlier output; notiz.txt itself is converted in place.
    EXPECT_TRUE(has(first.err, "Converted 7 files:\n")) << first.err;

    const auto before = FolderState(a.tree);
    const ChildOutcome second = convert(a.root.path(), {"-r", "-b", "archive"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(has(second.err, "Converted 0 files\n")) << second.err;
    EXPECT_EQ(FolderState(a.tree), before);
}

// The limit of 1000 bytes lies between the two outputs: small.txt becomes 8 bytes of UTF-8,
// big.txt would need 5000. The run must go on past the failure, leave no partial t/big.txt-N and
// still exit with 1.
TEST(Recursive, AFileThatFailsIsNamedWithItsReasonAndTheRunExitsWithOne) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("t"));
    folder.write("t/small.txt", "Gr\x81\xE1" "e\r\n");
    folder.write("t/big.txt", std::string(5000, 'x'));
    const ChildOutcome o = convert(folder.path(), {"-r", "t"}, 1000);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(ReadFile(folder.file("t/small.txt-N")), "Grüße\n");
    EXPECT_FALSE(Exists(folder.file("t/big.txt-N")));
    EXPECT_TRUE(has(o.err, "Converted 1 file:\n")) << o.err;
    EXPECT_TRUE(has(o.err, "Failed 1 file:\n  t/big.txt: write failed")) << o.err;
}

TEST(Recursive, AResultOfOneLetterIsAnEarlierOutputOnlyWhenAConversionWroteIt) {
    // "chapter17" is chapter1 plus the 7-bit mode's suffix, but no conversion wrote it.
    TempFolder folder;
    std::filesystem::create_directory(folder.file("t"));
    folder.write("t/chapter1", "Kapitel eins: Grüße\n");
    folder.write("t/chapter17", "Kapitel siebzehn: Grüße\n");
    folder.write("t/text", "Grüße\n");
    // A real 7-bit run makes text7, so it differs from chapter17 only in how it came about, not in
    // the form of its name. The upper run below must convert the one and pass over the other.
    ASSERT_EQ(convert(folder.path(), {"-m", "7bit", "t/text"}).status, 0);
    ASSERT_TRUE(Exists(folder.file("t/text7")));
    const ChildOutcome o = convert(folder.path(), {"-r", "-m", "upper", "t"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Exists(folder.file("t/chapter17U")));
    EXPECT_FALSE(Exists(folder.file("t/text7U")));
    EXPECT_TRUE(has(o.err, "  the output of an earlier run: 1\n    t/text7 (of t/text)\n")) << o.err;
}

// One line of --json: an object of strings and whole numbers, as JSON has it;
// nullopt for anything else. A string's escapes are decoded, \udcXX into the
// byte XX as Python's surrogateescape does.
std::optional<std::map<std::string, std::string>> parseJsonLine(const std::string& line) {
    // The one read position, shared by the lambdas below, which capture it by reference and move
    // it past what they have read.
    std::size_t at = 0;
    auto hex4 = [&](unsigned& value) {
        if (at + 4 > line.size()) return false;
        value = static_cast<unsigned>(std::stoul(line.substr(at, 4), nullptr, 16));
        at += 4;
        return true;
    };
    // Three bytes are enough, as four hex digits reach no further than 0xFFFF. For example 0xFC
    // gives C3 BC, and 0x20AC gives E2 82 AC.
    auto utf8 = [](unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    };
    // Expects at on the opening quote and, on success, leaves it just after the closing one. The
    // decoded text is appended to out, which the callers pass in empty.
    auto string = [&](std::string& out) {
        if (at >= line.size() || line[at++] != '"') return false;
        while (at < line.size() && line[at] != '"') {
            const unsigned char c = static_cast<unsigned char>(line[at++]);
            // JSON wants control characters escaped, so a raw tab or bell from a file name fails
            // the line here. The byte is taken as unsigned so that those from 0x80 up do not count
            // as negative and fall below 0x20.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= line.size()) return false;
            const char e = line[at++];
            // Two parallel lists: the place of the escape letter in simple picks the character in
            // meant. An n is at index 5, where meant has the newline.
            const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
            if (std::size_t k = simple.find(e); k != std::string::npos) {
                out += meant[k];
            } else if (e == 'u') {
                unsigned code = 0;
                if (!hex4(code)) return false;
                if (code >= 0xDC80 && code <= 0xDCFF) out += static_cast<char>(code - 0xDC00);
                else if (code >= 0xD800 && code <= 0xDFFF) return false;
                else utf8(code, out);
            } else {
                return false;
            }
        }
        // The loop stops at a closing quote or at the end of the line; only the quote makes this
        // true, and the increment steps over it.
        return at++ < line.size();
    };
    std::map<std::string, std::string> fields;
    if (line.empty() || line[at++] != '{') return std::nullopt;
    while (at < line.size() && line[at] != '}') {
        std::string key, value;
        // A comma is due before every field but the first. After a trailing comma the next key is
        // missing, so that line is refused as well.
        if (!fields.empty() && line[at++] != ',') return std::nullopt;
        if (!string(key) || at >= line.size() || line[at++] != ':') return std::nullopt;
        if (at < line.size() && line[at] == '"') {
            if (!string(value)) return std::nullopt;
        } else {
            while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) value += line[at++];
            // No digits means a minus sign, true, null, or a nested object or list, none of which
            // is accepted. Numbers are kept as their digits, so a test compares them with strings
            // such as "0".
            if (value.empty()) return std::nullopt;
        }
        fields[key] = value;
    }
    // at must now be on the closing brace, and that must be the last character. If the brace is
    // missing, at equals the size and the test fails too.
    if (at + 1 != line.size()) return std::nullopt;
    return fields;
}

TEST(Survey, EachJsonLineParsesWithTheFieldsAndTheNamesAsTheyAre) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("t"));
    const std::string tos = sample("letter-tos.txt");
    // clang-format off
    const std::string names[] = {"quote\"d.txt", "new\nline.txt", "back\\slash.txt", "tab\there.txt",
                                 "\xE4rger.txt", "Überblick.txt", "bell\a.txt"};
    // clang-format on
    for (const std::string& name : names) folder.write("t/" + name, tos);
    folder.write("t/bild.png", kPng + std::string(300, '\x7f'));
    // With -b the survey reports the names a backup run would use: the output takes the source's
    // own name and the backup adds -BAK.
    const ChildOutcome o = convert(folder.path(), {"-d", "-r", "--json", "-b", "t"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::map<std::string, std::string>> byPath;
    std::size_t start = 0;
    for (std::size_t end; (end = o.out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = o.out.substr(start, end - start);
        const auto fields = parseJsonLine(line);
        ASSERT_TRUE(fields.has_value()) << line;
        byPath[fields->at("path")] = *fields;
    }
    // start is one past the last newline found, so it equals the size only if no unfinished line
    // follows.
    EXPECT_EQ(start, o.out.size()) << "every line ends with a newline";
    ASSERT_EQ(byPath.size(), std::size(names) + 1);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // An absent path gives an empty map here, and the first at() then throws, which fails the
        // test.
        const auto& fields = byPath["t/" + name];
        EXPECT_EQ(fields.at("set"), "tos");
        EXPECT_EQ(fields.at("line_ends"), "crlf");
        EXPECT_EQ(fields.at("judgement"), "scores");
        EXPECT_EQ(fields.at("raw_bytes"), "0");
        EXPECT_EQ(fields.at("misread"), "0");
        EXPECT_EQ(fields.at("output"), "t/" + name);
        EXPECT_EQ(fields.at("backup"), "t/" + name + "-BAK");
    }
    EXPECT_EQ(byPath["t/bild.png"].at("passed_over"), "not text");
    EXPECT_EQ(byPath["t/bild.png"].at("detail"), "image/png");
    EXPECT_TRUE(has(o.err, "Would convert 7 files:\n  TOS: 7\n")) << o.err;
    // Nine entries: the seven texts, the image and the folder t itself.
    EXPECT_EQ(FolderState(folder.path()).size(), std::size(names) + 2) << "a survey writes nothing";
}

TEST(Survey, TheTextLinesAreThoseOfDetectAndWhatLooksMisreadIsCounted) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("t"));
    folder.write("t/pc.txt", sample("letter-pc.txt"));
    folder.write("t/odd.txt", "a\x80" "b\n");
    const ChildOutcome o = convert(folder.path(), {"-d", "-r", "t"});
    ASSERT_EQ(o.status, 0) << o.err;
    // odd.txt comes first although pc.txt was written first: the lines are expected in the order
    // of the names.
    EXPECT_EQ(o.out, "t/odd.txt\tmac\tlf\tscores\nt/pc.txt\tpc\tcrlf\tscores\n");
    EXPECT_TRUE(has(o.err, "Warned about 1 file:\n  t/odd.txt: 1 character looks misread; try --from\n"))
        << o.err;
    // Quiet, a warning is still said; the counts are not.
    const ChildOutcome quiet = convert(folder.path(), {"-q", "-r", "t"});
    EXPECT_EQ(quiet.status, 0);
    // The whole of stderr is compared, so a count or any other extra line would fail. This run has
    // no -d: it really converts, and a warning alone leaves the status at 0.
    EXPECT_EQ(quiet.err, "Warned about 1 file:\n  t/odd.txt: 1 character looks misread; try --from\n");
}

TEST(RestoreCommand, PutsTheOriginalsOfATreeBackAndRefusesAFileChangedSince) {
    Archive a;
    ASSERT_EQ(convert(a.root.path(), {"-r", "-b", "archive"}).status, 0);
    // Appending after the conversion makes mac.txt the one file whose content is no longer what
    // the converter wrote. Restoring it unasked would lose the added line.
    std::ofstream(a.tree + "/Kapitel 2/mac.txt", std::ios::app) << "eine neue Zeile\n";
    const std::string edited = ReadFile(a.tree + "/Kapitel 2/mac.txt");

    const ChildOutcome refused = convert(a.root.path(), {"--restore", "-r", "archive"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "archive/Kapitel 2/mac.txt: not restored: it was changed after it was converted"))
        << refused.err;
    EXPECT_EQ(ReadFile(a.tree + "/Kapitel 2/mac.txt"), edited);
    // One refusal does not stop the others: the rest of the tree is restored and its backups are
    // gone, though the run exits with 1.
    EXPECT_EQ(ReadFile(a.tree + "/brief tos.txt"), sample("letter-tos.txt"));
    EXPECT_FALSE(Exists(a.tree + "/brief tos.txt-BAK"));
    // An earlier pair without a record: its FILE is what converting its FILE-BAK gives.
    EXPECT_EQ(ReadFile(a.tree + "/alt.txt"), sample("letter-tos.txt"));

    // Here the backup is named instead of the file, and --force gives up the edit that was refused
    // above.
    const ChildOutcome forced = convert(a.root.path(), {"--restore", "--force", "archive/Kapitel 2/mac.txt-BAK"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(a.tree + "/Kapitel 2/mac.txt"), sample("letter-mac.txt"));
    EXPECT_FALSE(Exists(a.tree + "/Kapitel 2/mac.txt-BAK"));
}

TEST(RestoreCommand, AFileWithoutItsBackupIsAClearError) {
    TempFolder folder;
    folder.write("alone.txt", "x\n");
    const ChildOutcome o = convert(folder.path(), {"--restore", "alone.txt"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "glyfto-convert: alone.txt: not restored: there is no alone.txt-BAK to restore from\n");
    EXPECT_EQ(ReadFile(folder.file("alone.txt")), "x\n");
}

TEST(Recursive, OnATerminalTheFilesAndBytesDoneAreShown) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("t"));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) folder.write(std::string("t/") + name, "Gr\x81\xE1" "e\r\n");
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test program.
    // grantpt and unlockpt must both come before the other side can be opened.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // ptsname returns a static buffer, so the name is copied at once.
    const std::string side = ptsname(terminal);
    const pid_t child = fork();
    if (child == 0) {
        // Opened in the child only. If the parent held this side too, its read loop would never
        // see the end. Just stderr becomes the terminal; input and output go to /dev/null.
        const int err = open(side.c_str(), O_RDWR), none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 1);
        dup2(err, 2);
        // A pending alarm survives execl, so a converter that hangs is killed after 60 seconds and
        // the parent's read loop ends.
        alarm(60);
        if (chdir(folder.path().c_str()) == 0) execl(GLYFTO_CONVERT, GLYFTO_CONVERT, "-r", "t", nullptr);
        // Reached only if chdir or execl failed. _exit skips the exit handlers and buffered output
        // that the fork copied from the test program.
        _exit(127);
    }
    // The terminal's side reads until the program, its only other holder, has ended.
    std::string shown;
    char bytes[4096];
    for (;;) {
        const ssize_t got = read(terminal, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        // On Linux the read fails with EIO once the other side is closed, so an error is the
        // normal end here.
        if (got <= 0) break;
        shown.append(bytes, static_cast<std::size_t>(got));
    }
    close(terminal);
    int status = 0;
    // Waited for only after reading to the end; a child blocked on a full terminal buffer would
    // otherwise never finish.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // Each file has 7 bytes, five for the word and two for CR LF, so three make 21. The count is
    // of source bytes, not of the longer UTF-8 output.
    EXPECT_TRUE(has(shown, "3 of 3 files, 21 bytes of 21 bytes")) << shown;
    EXPECT_TRUE(has(shown, "\r\033[KConverted 3 files:")) << "the line is cleared for the report: " << shown;
}

}  // namespace
}  // namespace glyfto
