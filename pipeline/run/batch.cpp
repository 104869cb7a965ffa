#include "pipeline/run/batch.h"

#include <sys/stat.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "pipeline/workers/workers.h"

namespace glyfto {

namespace {

// Where a name lives: its folder's identity and its leaf, in lower case, so
// that a folder that ignores case cannot hide two names of one file.
struct Place {
    bool known = false;
    dev_t device = 0;
    ino_t folder = 0;
    std::string leaf;
};

Place placeOf(const std::string& path, std::unordered_map<std::string, std::pair<dev_t, ino_t>>& folders) {
    Place place;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    place.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place.leaf.empty() || place.leaf == "." || place.leaf == "..") return place;
    for (char& c : place.leaf) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    auto found = folders.find(folder);
    if (found == folders.end()) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) return place;
        found = folders.emplace(folder, std::make_pair(st.st_dev, st.st_ino)).first;
    }
    place.device = found->second.first;
    place.folder = found->second.second;
    place.known = true;
    return place;
}

std::string key(const Place& place, std::size_t leafLength) {
    return std::to_string(place.device) + ":" + std::to_string(place.folder) + "/" + place.leaf.substr(0, leafLength);
}

bool related(const Place& a, const Place& b) {
    if (!a.known || !b.known) return true;
    if (a.device != b.device || a.folder != b.folder) return false;
    const std::string& shorter = a.leaf.size() <= b.leaf.size() ? a.leaf : b.leaf;
    const std::string& longer = a.leaf.size() <= b.leaf.size() ? b.leaf : a.leaf;
    return longer.compare(0, shorter.size(), shorter) == 0;
}

}  // namespace

Batch::Batch(const std::vector<std::string>& paths, const std::string& table) : entries_(paths.size()) {
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> folders;
    std::vector<Place> places(paths.size());
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::size_t>> byFile;
    Place tablePlace;
    struct stat tableStat {};
    const bool haveTable = !table.empty() && ::stat(table.c_str(), &tableStat) == 0;
    if (!table.empty()) tablePlace = placeOf(table, folders);

    for (std::size_t i = 0; i < paths.size(); ++i) {
        Entry& entry = entries_[i];
        struct stat st;
        const bool exists = paths[i] != "-" && ::lstat(paths[i].c_str(), &st) == 0;
        entry.alone = !exists || !S_ISREG(st.st_mode) || st.st_nlink != 1;
        if (entry.alone) continue;
        entry.bytes = st.st_size;
        places[i] = placeOf(paths[i], folders);
        // A leaf with a leading dot may be another file's hidden name while it is written.
        if (!places[i].known || places[i].leaf[0] == '.' || (!table.empty() && related(places[i], tablePlace)) ||
            (haveTable && st.st_dev == tableStat.st_dev && st.st_ino == tableStat.st_ino)) {
            entry.alone = true;
            continue;
        }
        byName[key(places[i], places[i].leaf.size())].push_back(i);
        byFile[{st.st_dev, st.st_ino}].push_back(i);
    }

    // A name whose leaf begins another leaf of the same folder ties the two.
    auto tie = [&](std::size_t a, std::size_t b) {
        if (a != b) entries_[std::max(a, b)].after.push_back(std::min(a, b));
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (entries_[i].alone) continue;
        for (std::size_t length = 1; length <= places[i].leaf.size(); ++length) {
            auto found = byName.find(key(places[i], length));
            if (found == byName.end()) continue;
            for (std::size_t j : found->second) tie(i, j);
        }
    }
    // Each holder of one file waits for the one before it, and so for all of them.
    for (const auto& [file, holders] : byFile)
        for (std::size_t k = 1; k < holders.size(); ++k) tie(holders[k - 1], holders[k]);
    for (Entry& entry : entries_) {
        std::sort(entry.after.begin(), entry.after.end());
        entry.after.erase(std::unique(entry.after.begin(), entry.after.end()), entry.after.end());
    }
}

namespace {

// Shared with the helpers, which may start after the batch has ended; they
// then find nothing left to start and touch nothing else.
struct BatchState : std::enable_shared_from_this<BatchState> {
    explicit BatchState(std::size_t n) : count(n), done(n, 0), ok(n, 0), reports(n) {}
    const std::size_t count;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // the next file to start
    std::size_t printed = 0;  // the next report to write out
    std::vector<char> done, ok;
    std::vector<std::string> reports;  // empty for a report that went straight out
    int inFlight = 0;
    int64_t bytesInFlight = 0;
    bool aloneInFlight = false;
    // Helpers start files while they can and then go back to the shared
    // threads, which a file in flight may need for its own pieces.
    int helpersAtWork = 0;
    int mostHelpers = 0;
    std::function<void()> helperLoop;
};

}  // namespace

bool Batch::run(const BatchJob& job, std::FILE* out) const {
    const std::size_t n = entries_.size();
    if (n == 0) return true;
    auto state = std::make_shared<BatchState>(n);
    BatchState& s = *state;
    // One file needs no helpers to start files, so none are started for it here.
    s.mostHelpers =
        n > 1 ? static_cast<int>(std::min<std::size_t>(n - 1, static_cast<std::size_t>(Workers::Shared().helpers())))
              : 0;

    auto startable = [this](const BatchState& st) {
        if (st.next >= st.count) return false;
        const Entry& e = entries_[st.next];
        if (st.aloneInFlight || (e.alone && st.inFlight > 0)) return false;
        if (st.inFlight > 0 && st.bytesInFlight + e.bytes > kInFlightBytes) return false;
        return std::all_of(e.after.begin(), e.after.end(), [&](std::size_t d) { return st.done[d] != 0; });
    };
    // One more helper while another file could start; each one that starts a
    // file asks for the next.
    auto recruit = [startable](BatchState& st) {
        if (st.helpersAtWork >= st.mostHelpers || !startable(st)) return;
        ++st.helpersAtWork;
        Workers::Shared().post([keep = st.shared_from_this()] { keep->helperLoop(); });
    };
    // Starts the next file with the lock released while it runs.
    auto runNext = [this, &job, out, recruit](BatchState& st, std::unique_lock<std::mutex>& lock, bool onCaller) {
        const std::size_t i = st.next++;
        const Entry& e = entries_[i];
        ++st.inFlight;
        st.bytesInFlight += e.bytes;
        st.aloneInFlight = e.alone;
        recruit(st);
        // Everything before it is out and this thread prints nothing else meanwhile.
        const bool direct = onCaller && i == st.printed;
        lock.unlock();
        char* text = nullptr;
        std::size_t length = 0;
        std::FILE* report = direct ? out : open_memstream(&text, &length);
        // Without memory for the lines they go straight out, in whatever order.
        const bool buffered = report != nullptr && report != out;
        bool ok = job(BatchItem{i, buffered ? report : out, direct});
        std::string lines;
        if (buffered) {
            std::fclose(report);
            lines.assign(text, length);
        }
        std::free(text);
        lock.lock();
        st.reports[i] = std::move(lines);
        st.ok[i] = ok;
        st.done[i] = 1;
        --st.inFlight;
        st.bytesInFlight -= e.bytes;
        if (e.alone) st.aloneInFlight = false;
        st.changed.notify_all();
    };
    s.helperLoop = [&s, startable, runNext] {
        std::unique_lock<std::mutex> lock(s.mutex);
        while (startable(s)) runNext(s, lock, false);
        --s.helpersAtWork;
    };

    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.printed < n) {
        if (s.done[s.printed]) {
            std::string lines = std::move(s.reports[s.printed]);
            ++s.printed;
            lock.unlock();
            if (!lines.empty()) std::fwrite(lines.data(), 1, lines.size(), out);
            lock.lock();
        } else if (startable(s)) {
            runNext(s, lock, true);
        } else {
            s.changed.wait(lock);
        }
    }
    std::fflush(out);
    return std::all_of(s.ok.begin(), s.ok.end(), [](char ok) { return ok != 0; });
}

}  // namespace glyfto
