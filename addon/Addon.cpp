#include "addon/Addon.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "addon/ProgressWindow.h"
#include "core/shown_name.h"
#include "interface/Alert.h"
#include "pipeline/sniff/text_file.h"
#include "storage/Entry.h"
#include "storage/Path.h"

namespace glyfto::addon {

namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<int> gLastFailures{0};

// Beyond this many, the alert would grow taller than a screen; the rest are counted.
constexpr std::size_t kFailuresListed = 20;

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The alert's line for one file.
std::string lineOf(const Unconverted& file) {
    switch (file.kind) {
        case Unconverted::Kind::kBackupInTheWay: return BackupInTheWayNote(ShownName(nameOf(file.path)));
        case Unconverted::Kind::kNotText: return NotTextNote(ShownName(nameOf(file.path)));
        case Unconverted::Kind::kFailed:
        case Unconverted::Kind::kMisread: break;
    }
    return ShownName(file.path) + ": " + file.reason;
}

}  // namespace

const char* const kStartedAsProgram =
    "Glyfto-AddOn V0.82 Haiku \n\tconverts Alien-Text   :)\nIt's a Tracker Add-On,  so move it to:\n"
    "\t/home/config/add-ons/Tracker\n\n"
    "On Linux it is in the file managers' context menus, as \"Convert to UTF-8 (Glyfto)\" "
    "(glyfto-actions install sets it up for Nautilus, Caja and Thunar).\n";

RunResult AlyBFile(const char* path, const Diagnostics& diag) {
    RunConfig config;
    config.deliverable = Deliverable::kAddon;
    config.diag = diag;
    // A second run would put the first one's result in place of the original.
    config.replace_backup = false;
    return glyfto::AlyBFile(path, config);
}

bool Qualifies(const struct stat& st) {
    // Read as a number, a mode above that of a set-group-ID file without permission bits
    // has the set-user-ID bit, or the set-group-ID bit with some permission.
    return S_ISREG(st.st_mode) && st.st_mode <= 0x8400 && st.st_size != 0;
}

std::string UnconvertedText(const std::vector<Unconverted>& files, const char* heading) {
    std::string text = "Glyfto-AddOn\n";
    auto list = [&](const std::string& title, bool misread) {
        std::vector<const Unconverted*> listed;
        for (const Unconverted& file : files)
            if ((file.kind == Unconverted::Kind::kMisread) == misread) listed.push_back(&file);
        if (listed.empty()) return;
        text += "\t" + title + ":\n";
        for (std::size_t i = 0; i < listed.size() && i < kFailuresListed; i++) text += lineOf(*listed[i]) + "\n";
        if (listed.size() > kFailuresListed)
            text += "... " + std::to_string(listed.size() - kFailuresListed) + " weitere / more\n";
    };
    list(heading, false);
    list("Umgewandelt, doch wohl falsch gelesen / converted, but it looks misread", true);
    return text;
}

std::vector<Unconverted> ConvertSelection(const BMessage* message, const Diagnostics& diag) {
    ProgressWindow* window = new ProgressWindow();
    window->Show();

    std::vector<Unconverted> failures;
    entry_ref ref;
    int32 i = 0;
    for (; message != nullptr && message->FindRef("refs", i, &ref) == B_OK; i++) {
        BEntry entry(&ref, false);
        struct stat st;
        const status_t status = entry.GetStat(&st);
        // A file that is gone is not converted: a silent pass would look like success.
        if (status != B_OK) {
            failures.push_back({ref.path, std::strerror(-status)});
            continue;
        }
        if (!Qualifies(st)) continue;
        if (gStopRequested) {
            failures.push_back({ref.path, "stopped before it was converted"});
            continue;
        }
        BPath path;
        char name[B_FILE_NAME_LENGTH];
        entry.GetPath(&path);
        entry.GetName(name);
        window->ShowName(name);
        // A file manager offers the add-on for pictures and archives too.
        if (const TextVerdict verdict = ClassifyPath(path.Path()); !verdict.text) {
            diag.print("\n %s (%s)\n", NotTextNote(ShownName(path.Path())).c_str(), verdict.reason.c_str());
            failures.push_back({path.Path(), verdict.reason, Unconverted::Kind::kNotText});
            continue;
        }
        const RunResult result = AlyBFile(path.Path(), diag);
        if (result.backup_in_the_way) {
            diag.print("\n %s\n", BackupInTheWayNote(ShownName(path.Path())).c_str());
            failures.push_back({path.Path(), result.error, Unconverted::Kind::kBackupInTheWay});
        } else if (!result.ok) {
            failures.push_back({path.Path(), result.error});
        } else if (result.misread > 0) {
            failures.push_back({path.Path(), MisreadWarning(result.misread), Unconverted::Kind::kMisread});
        }
    }

    if (i == 0) AlertInf2("Glyfto-AddOn\n\tNo files selected..");
    // Whoever stopped the selection (an interrupt, the session ending) is told on standard
    // error rather than kept waiting by a message.
    if (!failures.empty() && gStopRequested) std::fprintf(stderr, "%s", UnconvertedText(failures).c_str());
    else if (!failures.empty()) AlertInf2(UnconvertedText(failures).c_str());

    window->Lock();
    window->Quit();
    return failures;
}

void StopSelection() { gStopRequested = true; }

int FailuresOfLastSelection() { return gLastFailures; }

void AlertInf2(const char* text) {
    BAlert* alert = new BAlert("--", text, " OK ", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

void AlertMess(const char* text) {
    BAlert* alert = new BAlert("Outsch", text, " Outch ", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

}  // namespace glyfto::addon

namespace {

// Standard output as the selection writes to it, which knows whether it ended a line last: an
// attribute value echoed at the end would leave the shell's prompt behind it.
class LineEndedOutput {
public:
    LineEndedOutput() {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* bytes, size_t count) -> ssize_t {
            if (count > 0) static_cast<LineEndedOutput*>(self)->last_ = bytes[count - 1];
            return ssize_t(std::fwrite(bytes, 1, count, stdout));
        };
        stream_ = fopencookie(this, "w", io);
    }
    ~LineEndedOutput() {
        if (stream_ == nullptr) return;
        std::fflush(stream_);
        if (last_ != '\n' && last_ != '\0') std::fputc('\n', stdout);
        std::fclose(stream_);
        std::fflush(stdout);
    }
    LineEndedOutput(const LineEndedOutput&) = delete;
    LineEndedOutput& operator=(const LineEndedOutput&) = delete;

    glyfto::Diagnostics diagnostics() const { return glyfto::Diagnostics(stream_ != nullptr ? stream_ : stdout); }

private:
    std::FILE* stream_ = nullptr;
    char last_ = '\0';
};

}  // namespace

extern "C" void process_refs(entry_ref, BMessage* message, void*) {
    using glyfto::addon::Unconverted;
    std::vector<Unconverted> files;
    {
        const LineEndedOutput out;
        files = glyfto::addon::ConvertSelection(message, out.diagnostics());
    }
    glyfto::addon::gLastFailures = int(std::count_if(files.begin(), files.end(), [](const Unconverted& file) {
        return file.kind != Unconverted::Kind::kNotText && file.kind != Unconverted::Kind::kMisread;
    }));
}
