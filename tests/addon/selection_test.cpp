// The add-on's selection in this process, as a file manager calls it: the progress window runs
// in its own thread, the conversion in the calling thread, the GUI thread serves both.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "../platform/Support.h"
#include "addon/Addon.h"
#include "app/Application.h"
#include "interface/Peer.h"
#include "support/temp_folder.h"

namespace glyfto::addon {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempFolder;

// The widget of that name if the GUI thread has it now.
template <class Widget = QWidget>
Widget* findWidgetNow(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) return qobject_cast<Widget*>(top);
        if (Widget* found = top->findChild<Widget*>(name)) return found;
    }
    return nullptr;
}

const std::string kPcText = "K\x84se und S\x81\xE1igkeiten\r\n";
const std::string kPcAsUtf8 = "Käse und Süßigkeiten\n";

// Diagnostic lines as they are printed; at each one, what the progress window shows on screen.
class WatchedStream {
public:
    WatchedStream() {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* bytes, size_t size) -> ssize_t {
            static_cast<WatchedStream*>(self)->Written(std::string(bytes, size));
            return ssize_t(size);
        };
        stream_ = fopencookie(this, "w", io);
        setvbuf(stream_, nullptr, _IONBF, 0);
    }
    ~WatchedStream() { std::fclose(stream_); }

    std::FILE* stream() { return stream_; }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // The names the progress window showed while files were converted, each change once.
    std::vector<std::string> namesShown() {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    void Written(const std::string& bytes) {
        // Runs in the converting thread; what it changed on the window reaches the widgets
        // before this call does.
        std::string shown;
        glyfto::kit::RunInGuiAndWait([&] {
            if (QLabel* label = findWidgetNow<QLabel>("BSV")) shown = label->text().toStdString();
        });
        std::lock_guard lock(mutex_);
        text_ += bytes;
        if (names_.empty() || names_.back() != shown) names_.push_back(shown);
    }

    std::FILE* stream_;
    std::mutex mutex_;
    std::string text_;
    std::vector<std::string> names_;
};

class Selection : public ::testing::Test {
protected:
    // Converts the paths as one selection in a thread of its own while this thread serves
    // the GUI, as the application's loop would.
    std::vector<Unconverted> Convert(const std::vector<std::string>& paths, std::FILE* diag) {
        BMessage message(B_REFS_RECEIVED);
        for (const std::string& path : paths) {
            entry_ref ref(path);
            message.AddRef("refs", &ref);
        }
        return Convert(&message, diag);
    }

    std::vector<Unconverted> Convert(const BMessage* message, std::FILE* diag) {
        std::vector<Unconverted> failures;
        std::atomic<bool> done{false};
        std::thread caller([&] {
            failures = ConvertSelection(message, Diagnostics(diag));
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        caller.join();
        return failures;
    }

    BApplication app_{"application/x-vnd.glyfto-addon-test"};
    TempFolder folder_;
};

// One entry of the selection: how it is made and whether the add-on converts it.
struct Row {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool converted;
};

void writeText(const std::string& path, mode_t mode) {
    std::ofstream(path, std::ios::binary) << kPcText;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST_F(Selection, ConvertsTheQualifyingEntriesInOrderEachWithItsBackup) {
    const std::string target = folder_.write("target.txt", kPcText);
    std::vector<Row> rows = {
        {"script", [](const std::string& p) { writeText(p, 0755); }, true},
        {"empty", [](const std::string& p) { std::ofstream(p).flush(); }, false},
        {"plain", [](const std::string& p) { writeText(p, 0644); }, true},
        {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, false},
        {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); }, false},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false},
        {"setuid", [](const std::string& p) { writeText(p, 04644); }, false},
        {"setgid", [](const std::string& p) { writeText(p, 02644); }, false},
        {"sticky", [](const std::string& p) { writeText(p, 01644); }, true},
    };
    // Set-group-ID without any permission bit passes the rule; only root can read it then.
    if (::geteuid() == 0) {
        rows.push_back({"setgid-bare", [](const std::string& p) { writeText(p, 02000); }, true});
        rows.push_back({"device",
                        [](const std::string& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
                        false});
    }
    std::vector<std::string> paths, expectedNames, expectedRenames;
    for (const Row& row : rows) {
        const std::string path = folder_.file(row.name);
        row.make(path);
        paths.push_back(path);
        if (row.converted) {
            expectedNames.push_back(row.name);
            expectedRenames.push_back("\n rename: '" + path + "' \n \t to: '" + path + "-BAK'");
        }
    }

    WatchedStream diag;
    EXPECT_TRUE(Convert(paths, diag.stream()).empty());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder_.file(row.name);
        EXPECT_EQ(Exists(path + "-BAK"), row.converted);
        if (row.converted) {
            EXPECT_EQ(ReadFile(path), kPcAsUtf8);
            EXPECT_EQ(ReadFile(path + "-BAK"), kPcText);
        }
    }
    EXPECT_EQ(ReadFile(target), kPcText);
    EXPECT_EQ(diag.namesShown(), expectedNames);
    std::size_t at = 0;
    for (const std::string& rename : expectedRenames) {
        at = diag.text().find(rename, at);
        EXPECT_NE(at, std::string::npos) << "in order: " << rename;
    }
}

// The user who sees only FILE-BAK after the first run and tries again keeps the original.
TEST_F(Selection, ASecondRunLeavesTheFileAndTheOriginalAndSaysSo) {
    const std::string path = folder_.write("letter.txt", kPcText);
    test::CapturedStream diag;
    EXPECT_TRUE(Convert({path}, diag.stream()).empty());
    ::testing::internal::CaptureStderr();
    const std::vector<Unconverted> again = Convert({path}, diag.stream());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].kind, Unconverted::Kind::kBackupInTheWay);
    EXPECT_EQ(ReadFile(path), kPcAsUtf8);
    EXPECT_EQ(ReadFile(path + "-BAK"), kPcText);
    EXPECT_NE(said.find("\nnot converted: letter.txt-BAK is already there (perhaps the original); move it away to "
                        "convert again\n"),
              std::string::npos)
        << said;
}

// Bytes of a picture and of a gzip archive, which file managers offer the add-on as readily.
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0c"
                           "IDATx\x9c\x63\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae\x42\x60\x82",
                           69);
const std::string kArchive("\x1f\x8b\x08\0\0\0\0\0\x02\x03\x73\x2f\xfa\x73\x3f\x55\x21\xb1\xb4\x58\xc1\xfb\x5b\x4e"
                           "\x1e\x97\x3b\x5e\x2e\0\xfd\xbb\x4b\xf1\x2d\0\0\0",
                           38);

TEST_F(Selection, FilesThatHoldNoTextArePassedOverAndListed) {
    const std::string picture = folder_.write("picture.png", kPicture);
    const std::string archive = folder_.write("notes.gz", kArchive);
    // A DOS text with a NUL byte and its end mark is text all the same.
    const std::string letter = folder_.write("letter.txt", kPcText + std::string(1, '\0') + kPcText + "\x1a");
    ::testing::internal::CaptureStderr();
    test::CapturedStream diag;
    const std::vector<Unconverted> left = Convert({picture, letter, archive}, diag.stream());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].path, picture);
    EXPECT_EQ(left[0].kind, Unconverted::Kind::kNotText);
    EXPECT_EQ(left[1].path, archive);
    EXPECT_EQ(ReadFile(picture), kPicture);
    EXPECT_EQ(ReadFile(archive), kArchive);
    EXPECT_FALSE(Exists(picture + "-BAK"));
    EXPECT_FALSE(Exists(archive + "-BAK"));
    EXPECT_EQ(ReadFile(letter), kPcAsUtf8 + kPcAsUtf8);
    EXPECT_NE(said.find("\nnot a text file: picture.png\nnot a text file: notes.gz\n"), std::string::npos) << said;
    EXPECT_NE(diag.text().find("not a text file: " + picture + " (image/png)"), std::string::npos) << diag.text();
}

TEST_F(Selection, TheProgressWindowIsBorderedAndShowsTheAddonsName) {
    const std::string path = folder_.write("letter.txt", kPcText);
    std::string title, info;
    bool frameless = false;
    QSize size;
    std::atomic<bool> seen{false};
    // Looked at while the first file is converted, when the window is surely up.
    cookie_io_functions_t io{};
    io.write = [](void* self, const char*, size_t size) -> ssize_t {
        (*static_cast<std::function<void()>*>(self))();
        return ssize_t(size);
    };
    std::function<void()> look = [&] {
        if (seen.exchange(true)) return;
        glyfto::kit::RunInGuiAndWait([&] {
            if (QWidget* window = findWidgetNow("GLY-Addon")) {
                title = window->windowTitle().toStdString();
                frameless = window->windowFlags().testFlag(Qt::FramelessWindowHint);
                size = window->size();
            }
            if (QLabel* label = findWidgetNow<QLabel>("BSI")) info = label->text().toStdString();
        });
    };
    std::FILE* stream = fopencookie(&look, "w", io);
    setvbuf(stream, nullptr, _IONBF, 0);
    EXPECT_TRUE(Convert({path}, stream).empty());
    std::fclose(stream);

    EXPECT_EQ(title, "GLY-Addon");
    EXPECT_TRUE(frameless);
    EXPECT_EQ(info, "Glyfto-Addon");
    // 201 by 25 points of content in a border of one.
    EXPECT_EQ(size, QSize(203, 27));
    // The window is gone when the selection is done.
    EXPECT_TRUE(WaitFor([] { return findWidgetNow("GLY-Addon") == nullptr; }));
}

TEST_F(Selection, AMessageWithoutRefsSaysNoFilesWereSelected) {
    BMessage message(B_REFS_RECEIVED);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Convert(&message, nullptr).empty());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("--\nGlyfto-AddOn\n\tNo files selected..\n[ OK ]"), std::string::npos) << said;
}

TEST_F(Selection, AFailedFileIsListedAndTheOthersAreConverted) {
    const std::string first = folder_.write("first.txt", kPcText);
    const std::string gone = folder_.file("gone.txt");
    const std::string last = folder_.write("last.txt", kPcText);
    ::testing::internal::CaptureStderr();
    const std::vector<Unconverted> failures = Convert({first, gone, last}, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, gone);
    EXPECT_NE(said.find("--\n" + UnconvertedText(failures)), std::string::npos) << said;
    EXPECT_NE(said.find(gone + ": No such file or directory"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(first), kPcAsUtf8);
    EXPECT_EQ(ReadFile(last), kPcAsUtf8);
}

TEST_F(Selection, AStoppedSelectionLeavesTheFilesNotReachedAsTheyWere) {
    const std::string path = folder_.write("letter.txt", kPcText);
    const std::string folder = folder_.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    StopSelection();
    ::testing::internal::CaptureStderr();
    // The folder would not have been converted anyway: it is not among the files not reached.
    const std::vector<Unconverted> failures = Convert({folder, path}, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].reason, "stopped before it was converted");
    // Told on standard error, not in a message that would keep whoever stopped it waiting.
    EXPECT_NE(said.find(UnconvertedText(failures)), std::string::npos) << said;
    EXPECT_EQ(said.find("[ OK ]"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(path), kPcText);
    EXPECT_FALSE(Exists(path + "-BAK"));
}

// A result that looks misread is listed as a warning beside the failures; it counts as no
// failure. Valid UTF-8 and text whose result reads as text are not listed.
TEST_F(Selection, AResultThatLooksMisreadIsListedAsAWarning) {
    const struct {
        const char* name;
        std::string text;
        const char* warning;  // null: not listed
    } rows[] = {
        {"pc.txt", kPcText, nullptr},
        {"spanish.txt",
         "Gu\xC3\xAD"
         "a del ni\xC3\xB1o\n",
         nullptr},
        {"french.txt", "caf\xE9 cr\xE8me\n", nullptr},
        {"quotes.txt", "caf\xE9 \x93gut\x94\n", "1 character looks misread; try --from"},
    };
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(folder_.write(row.name, row.text));
    const std::string gone = folder_.file("gone.txt");
    paths.push_back(gone);
    ::testing::internal::CaptureStderr();
    const std::vector<Unconverted> listed = Convert(paths, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, folder_.file("quotes.txt"));
    EXPECT_EQ(listed[0].kind, Unconverted::Kind::kMisread);
    EXPECT_EQ(listed[0].reason, rows[3].warning);
    EXPECT_EQ(listed[1].path, gone);
    EXPECT_NE(said.find("--\nGlyfto-AddOn\n\tNicht umgewandelt / not converted:\n" + gone +
                        ": No such file or directory\n\tUmgewandelt, doch wohl falsch gelesen / converted, but it "
                        "looks misread:\n" +
                        folder_.file("quotes.txt") + ": 1 character looks misread; try --from\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(folder_.file("quotes.txt")), "caf\xC3\xA9 \x93gut\"\n");
}

TEST(UnconvertedText, ListsTwentyFilesAndCountsTheRest) {
    std::vector<Unconverted> failures;
    for (int i = 0; i < 23; i++) failures.push_back({"/f" + std::to_string(i), "why"});
    const std::string text = UnconvertedText(failures);
    EXPECT_NE(text.find("/f19: why\n"), std::string::npos);
    EXPECT_EQ(text.find("/f20"), std::string::npos);
    EXPECT_NE(text.find("... 3 weitere / more\n"), std::string::npos);
}

}  // namespace
}  // namespace glyfto::addon
