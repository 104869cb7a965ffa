#include "addon/Addon.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "addon/ProgressWindow.h"
#include "core/shown_name.h"
#include "interface/Alert.h"
#include "storage/Entry.h"
#include "storage/Path.h"

namespace glyfto::addon {

namespace {

std::atomic<bool> gStopRequested{false};
std::atomic<int> gLastFailures{0};

// Beyond this many, the alert would grow taller than a screen; the rest are counted.
constexpr std::size_t kFailuresListed = 20;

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
    return glyfto::AlyBFile(path, config);
}

bool Qualifies(const struct stat& st) {
    // Read as a number, a mode above that of a set-group-ID file without permission bits
    // has the set-user-ID bit, or the set-group-ID bit with some permission.
    return S_ISREG(st.st_mode) && st.st_mode <= 0x8400 && st.st_size != 0;
}

std::string FailureText(const std::vector<Failure>& failures) {
    std::string text = "Glyfto-AddOn\n\tNicht umgewandelt / not converted:\n";
    for (std::size_t i = 0; i < failures.size() && i < kFailuresListed; i++)
        text += ShownName(failures[i].path) + ": " + failures[i].reason + "\n";
    if (failures.size() > kFailuresListed) {
        text += "... " + std::to_string(failures.size() - kFailuresListed) + " weitere / more\n";
    }
    return text;
}

std::vector<Failure> ConvertSelection(const BMessage* message, const Diagnostics& diag) {
    ProgressWindow* window = new ProgressWindow();
    window->Show();

    std::vector<Failure> failures;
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
        const RunResult result = AlyBFile(path.Path(), diag);
        if (!result.ok) failures.push_back({path.Path(), result.error});
    }

    if (i == 0) AlertInf2("Glyfto-AddOn\n\tNo files selected..");
    // Whoever stopped the selection (an interrupt, the session ending) is told on standard
    // error rather than kept waiting by a message.
    if (!failures.empty() && gStopRequested) std::fprintf(stderr, "%s", FailureText(failures).c_str());
    else if (!failures.empty()) AlertInf2(FailureText(failures).c_str());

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

extern "C" void process_refs(entry_ref, BMessage* message, void*) {
    const std::vector<glyfto::addon::Failure> failures =
        glyfto::addon::ConvertSelection(message, glyfto::Diagnostics(stdout));
    std::fflush(stdout);
    glyfto::addon::gLastFailures = int(failures.size());
}
