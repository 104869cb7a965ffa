#include "pipeline/run.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pipeline/attributes.h"
#include "pipeline/load.h"

namespace glyfto {

namespace {

class NullHost : public ConversionHost {};

ConversionHost& hostOf(const RunConfig& config) {
    static NullHost none;
    return config.host != nullptr ? *config.host : none;
}

// Everything a deliverable's run does differently, in one place.
struct RunBehaviour {
    const Options* fixed_options;     // null: the caller's options
    bool prints_file_lines;           // the "**AlyFile()" and "Neue Datei" lines
    bool prints_detection;            // the scores and the detected set
    bool table_speaks;                // Clear's SetTab/SetNyl lines
    bool shows_status;                // the status text and the progress calls to the host
    bool has_exports;                 // export presets for UTF-8 text and the filters from 50 up
    bool echoes_attributes;           // each attribute copied is named (dup_attr)
    bool types_html;                  // an HTML export gets the file type "text/html"
    const char* after_conversion;     // printed when the bytes are written
};

// The desktop program and the command line.
constexpr RunBehaviour kDesktopRun{
    .fixed_options = nullptr,
    .prints_file_lines = true,
    .prints_detection = true,
    .table_speaks = true,
    .shows_status = true,
    .has_exports = true,
    .echoes_attributes = false,
    .types_html = true,
    .after_conversion = "\n",
};

// The file-manager add-on: fixed options (mode 0, backup naming, tabs kept,
// NUL bytes dropped), import presets only, no status, a quieter log.
constexpr RunBehaviour kAddonRun{
    .fixed_options = &kAddonOptions,
    .prints_file_lines = false,
    .prints_detection = false,
    .table_speaks = false,
    .shows_status = false,
    .has_exports = false,
    .echoes_attributes = true,
    .types_html = false,
    .after_conversion = "\n\n",
};

const RunBehaviour& behaviourOf(const RunConfig& config) {
    return config.deliverable == Deliverable::addon ? kAddonRun : kDesktopRun;
}

const Options& optionsOf(const RunConfig& config) {
    static const Options defaults;
    if (const Options* fixed = behaviourOf(config).fixed_options) return *fixed;
    return config.options != nullptr ? *config.options : defaults;
}

// Where the converted bytes go. A name that holds nothing yet is written
// through a hidden file beside it, renamed into place when all is written, so
// that a run that is killed leaves nothing half-written under that name. An
// existing regular file is truncated in place, so that the attributes only it
// has survive. Nothing is ever written through a link or into anything but a
// regular file, nor over the source itself.
class Output {
public:
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    Output() = default;
    ~Output() { discard(); }

    bool open(const std::string& name, const struct stat& source) {
        name_ = name;
        struct stat st;
        if (::lstat(name.c_str(), &st) == 0) return openExisting(st, source);
        if (errno != ENOENT) return false;
        finalMode_ = source.st_mode & 0777;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_ = hiddenNameBeside(name, attempt);
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) temp_.clear();
        return fd_ >= 0;
    }

    int fd() const { return fd_; }

    // Gives the file its mode, closes it and puts it under its name.
    bool finish(std::string* problem) {
        if (!temp_.empty()) ::fchmod(fd_, finalMode_);
        int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) {
            *problem = std::string("write failed: ") + std::strerror(errno);
            return false;
        }
        if (temp_.empty()) {
            name_.clear();
            return true;
        }
        // Never over a name that something took while the run wrote.
        int renamed = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat st;
            renamed = ::lstat(name_.c_str(), &st) == 0 ? (errno = EEXIST, -1) : ::rename(temp_.c_str(), name_.c_str());
        }
        if (renamed != 0) {
            *problem = std::string("cannot put the output in place: ") + std::strerror(errno);
            return false;
        }
        temp_.clear();
        name_.clear();
        return true;
    }

    // Closes and removes what was written.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        else if (!name_.empty() && inPlace_) ::unlink(name_.c_str());
        temp_.clear();
        name_.clear();
    }

private:
    bool openExisting(const struct stat& named, const struct stat& source) {
        // Not opened at all unless it is a regular file: opening a device can act by itself.
        if (!S_ISREG(named.st_mode) || (named.st_dev == source.st_dev && named.st_ino == source.st_ino)) return false;
        int fd = ::open(name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        struct stat st;
        bool same = ::fstat(fd, &st) == 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino;
        // The output may not grant more than the source does, already while it is written.
        mode_t narrowed = st.st_mode & 0777 & source.st_mode;
        if (!same || (narrowed != (st.st_mode & 0777) && ::fchmod(fd, narrowed) != 0) || ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fd_ = fd;
        inPlace_ = true;
        return true;
    }

    static std::string hiddenNameBeside(const std::string& name, int attempt) {
        static std::atomic<unsigned> counter{0};
        const std::size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        char tag[32];
        std::snprintf(tag, sizeof tag, "%06llx", (tick ^ (static_cast<unsigned long long>(::getpid()) << 20) ^
                                                  (counter++ * 7919ULL) ^ static_cast<unsigned long long>(attempt)) &
                                                     0xFFFFFF);
        return folder + "." + leaf + ".glyfto-" + tag;
    }

    std::string name_;
    std::string temp_;  // empty when the output is written in place
    int fd_ = -1;
    bool inPlace_ = false;
    mode_t finalMode_ = 0600;
};


// The status text and the import preset of a detected set.
struct ImportStep {
    const char* status;
    void (mt::*preset)();
};

ImportStep importStepFor(int32_t ostyle) {
    switch (ostyle) {
        case kCharsetUtf8: return {"--Be--", nullptr};
        case kCharsetTos: return {"--TOS--", &mt::SetTos};
        case kCharsetPc: return {"--PC--", &mt::SetPc};
        case kCharsetMac: return {"--Mac--", &mt::SetMac};
        case kCharsetAnsi: return {"--ANSI--", &mt::SetAnsi};
        case kCharsetLatex: return {"--LateX--", &mt::SetLatex};
        default: return {"--None--", nullptr};
    }
}

}  // namespace

void BuildTable(mt* table, const Detection& detection, const RunConfig& config) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Options& options = optionsOf(config);
    const Diagnostics tableDiag = behaviour.table_speaks ? config.diag : Diagnostics();
    const ExportStage* exports = behaviour.has_exports ? config.exports : nullptr;

    table->Clear(options, tableDiag);
    table->SetNewline(detection.fstyle);

    const int32_t mode = options.pop_ind;
    if (mode >= 0 && mode <= 49) {
        const ImportStep step = importStepFor(detection.ostyle);
        if (behaviour.shows_status) hostOf(config).StyUpd(step.status);
        if (step.preset != nullptr) (table->*step.preset)();
        else if (detection.ostyle == kCharsetUtf8 && exports != nullptr) exports->utf8_export(table, mode);
        return;
    }
    if (exports != nullptr) exports->mode_filter(table, mode, config.diag, config.free_table_path);
}

namespace {

RunResult convertLoaded(const char* data, int64_t len, const char* path, const Detection& detection,
                        const RunConfig& config, const LoadedFile* source) {
    const RunBehaviour& behaviour = behaviourOf(config);
    const Diagnostics& diag = config.diag;
    ConversionHost& host = hostOf(config);
    RunResult result;
    result.detection = detection;
    auto fail = [&](std::string why) {
        result.ok = false;
        result.error = std::move(why);
        return result;
    };

    struct stat sourceStat;
    if (::stat(path, &sourceStat) != 0) {
        diag.print("\n\tBFile error: '%s' %s\n", path, std::strerror(errno));
        return fail(std::string("cannot stat: ") + std::strerror(errno));
    }

    std::string output = path;
    Table table;
    BuildTable(table, detection, config);

    // Any naming value but 0 means a new file, which never touches the source.
    const bool backup = optionsOf(config).r_modus == 0;
    std::string attributeSource = path;
    if (backup) {
        attributeSource = output + "-BAK";
        if (config.before_rename) config.before_rename(RenameStep::sourceToBackup);
        if (::rename(path, attributeSource.c_str()) != 0) {
            int err = errno;
            diag.print("\n rename failed: '%s' \n \t to: '%s' (%s)\n", path, attributeSource.c_str(), std::strerror(err));
            host.SetFileName(output.c_str());
            host.ResetStatus();
            return fail(std::string("cannot keep a backup: ") + std::strerror(err));
        }
        diag.print("\n rename: '%s' \n \t to: '%s'", output.c_str(), attributeSource.c_str());
        result.backup = attributeSource;
    } else {
        output += table[0].suffix();
    }
    result.output = output;
    if (behaviour.prints_file_lines) diag.print(" \nNeue Datei:'%s' \n", output.c_str());

    Output out;
    const bool opened = out.open(output, sourceStat);
    diag.print("\n");
    host.SetFileName(output.c_str());
    host.ResetStatus();

    auto restoreBackup = [&] {
        if (backup && ::rename(attributeSource.c_str(), path) != 0)
            diag.print("\n backup kept: '%s' (%s)\n", attributeSource.c_str(), std::strerror(errno));
    };
    if (!opened) {
        diag.print(" No Target access !\n");
        restoreBackup();
        result.backup.clear();
        return fail("no access to the output " + output);
    }

    DescriptorSink sink(out.fd());
    bool written = ConvertBytes(reinterpret_cast<const unsigned char*>(data), len, table, optionsOf(config).nyl_mod,
                                behaviour.shows_status ? config.host : nullptr, sink);
    diag.print("%s", behaviour.after_conversion);

    std::string problem;
    if (!written)
        problem = sink.error() != 0 ? std::string("write failed: ") + std::strerror(sink.error())
                                    : std::string("not enough memory to convert it");
    else if (source != nullptr && source->damaged()) problem = "the source changed while it was converted";
    if (problem.empty()) {
        int attrFd = ::open(attributeSource.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (attrFd >= 0) {
            CopyAttributes(attrFd, out.fd(), behaviour.echoes_attributes ? &diag : nullptr);
            ::close(attrFd);
        }
        if (behaviour.types_html && optionsOf(config).pop_ind == kModeHtml && detection.ostyle == kCharsetUtf8)
            SetFileType(out.fd(), "text/html", diag);
        if (config.before_rename) config.before_rename(RenameStep::outputToName);
        out.finish(&problem);
    }

    if (!problem.empty()) {
        diag.print("\n %s: '%s'\n", problem.c_str(), output.c_str());
        out.discard();
        restoreBackup();
        result.backup.clear();
        host.ResetStatus();
        return fail(problem);
    }
    host.ResetStatus();
    result.ok = true;
    return result;
}

}  // namespace

RunResult toNFile(const char* data, int64_t len, const char* path, const Detection& detection,
                  const RunConfig& config) {
    return convertLoaded(data, len, path, detection, config, nullptr);
}

Detection AnalyseLoaded(char* data, int64_t len, const RunConfig& config) {
    const int32_t mode = optionsOf(config).pop_ind;
    Detection detection = Detect(reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(len), mode);
    if (behaviourOf(config).prints_detection) PrintDetection(detection, config.diag);
    if (detection.ostyle == kCharsetLatex && mode == kModeLatex) {
        RewriteLatex(data, static_cast<std::size_t>(len));
        config.diag.print("\n RAM wegen Latex gemapt..");
    }
    return detection;
}

RunResult AlyBFile(const char* path, const RunConfig& config) {
    const Diagnostics& diag = config.diag;
    if (behaviourOf(config).prints_file_lines) diag.print("\n **AlyFile()'%s' ** ", path);

    LoadedFile file;
    if (!file.load(path)) {
        diag.print("\n\tBFile error: '%s' %s\n", path, file.error().c_str());
        RunResult result;
        result.error = file.error();
        return result;
    }
    diag.print("\t");

    Detection detection = AnalyseLoaded(file.data(), file.size(), config);
    return convertLoaded(file.data(), file.size(), path, detection, config, &file);
}

}  // namespace glyfto
