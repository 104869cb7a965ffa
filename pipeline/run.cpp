#include "pipeline/run.h"

#include <cerrno>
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

bool isAddon(const RunConfig& config) { return config.deliverable == Deliverable::addon; }

const Options& optionsOf(const RunConfig& config) {
    static const Options defaults;
    if (isAddon(config)) return kAddonOptions;
    return config.options != nullptr ? *config.options : defaults;
}

struct OutputFile {
    int fd = -1;
    bool created = false;
};

// Opens the output without following a link at its name, and only when it is
// (or becomes) a regular file other than the source itself. A new file gets
// the source's permission bits, and owner write until it is finished.
OutputFile openOutput(const std::string& name, const struct stat& source) {
    OutputFile out;
    const mode_t mode = (source.st_mode & 0777) | S_IWUSR;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) {
        out.fd = fd;
        out.created = true;
        return out;
    }
    if (errno != EEXIST) return out;
    fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return out;
    struct stat st;
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  !(st.st_dev == source.st_dev && st.st_ino == source.st_ino);  // a hard link to the source
    if (!usable || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return out;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out.fd = fd;
    return out;
}

// The output may not grant more than the source does.
void settleMode(int fd, const struct stat& source) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return;
    mode_t wanted = st.st_mode & 0777 & (source.st_mode & 0777);
    if (wanted != (st.st_mode & 0777)) ::fchmod(fd, wanted);
}

}  // namespace

bool DescriptorSink::put(const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void BuildTable(mt* table, const Detection& detection, const RunConfig& config) {
    const Options& options = optionsOf(config);
    const Diagnostics tableDiag = isAddon(config) ? Diagnostics() : config.diag;
    ConversionHost& host = hostOf(config);

    table->Clear(options, tableDiag);
    table->SetNewline(detection.fstyle);

    const int32_t mode = options.pop_ind;
    if (isAddon(config)) {
        switch (detection.ostyle) {
            case kCharsetTos: table->SetTos(); break;
            case kCharsetPc: table->SetPc(); break;
            case kCharsetMac: table->SetMac(); break;
            case kCharsetAnsi: table->SetAnsi(); break;
            case kCharsetLatex: table->SetLatex(); break;
            default: break;
        }
        return;
    }
    if (mode >= 0 && mode <= 49) {
        switch (detection.ostyle) {
            case kCharsetUtf8:
                host.StyUpd("--Be--");
                if (config.exports != nullptr) config.exports->utf8_export(table, mode);
                break;
            case kCharsetTos: host.StyUpd("--TOS--"); table->SetTos(); break;
            case kCharsetPc: host.StyUpd("--PC--"); table->SetPc(); break;
            case kCharsetMac: host.StyUpd("--Mac--"); table->SetMac(); break;
            case kCharsetAnsi: host.StyUpd("--ANSI--"); table->SetAnsi(); break;
            case kCharsetLatex: host.StyUpd("--LateX--"); table->SetLatex(); break;
            default: host.StyUpd("--None--"); break;
        }
        return;
    }
    if (config.exports != nullptr) config.exports->mode_filter(table, mode, config.diag, config.free_table_path);
}

namespace {

RunResult convertLoaded(const char* data, int64_t len, const char* path, const Detection& detection,
                        const RunConfig& config, const LoadedFile* source) {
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
    if (!isAddon(config)) diag.print(" \nNeue Datei:'%s' \n", output.c_str());

    OutputFile out = openOutput(output, sourceStat);
    diag.print("\n");
    host.SetFileName(output.c_str());
    host.ResetStatus();

    auto restoreBackup = [&] {
        if (backup && ::rename(attributeSource.c_str(), path) != 0)
            diag.print("\n backup kept: '%s' (%s)\n", attributeSource.c_str(), std::strerror(errno));
    };
    if (out.fd < 0) {
        diag.print(" No Target access !\n");
        restoreBackup();
        result.backup.clear();
        return fail("no access to the output " + output);
    }

    DescriptorSink sink(out.fd);
    bool written = ConvertBytes(reinterpret_cast<const unsigned char*>(data), len, table, optionsOf(config).nyl_mod,
                                isAddon(config) ? nullptr : config.host, sink);
    diag.print(isAddon(config) ? "\n\n" : "\n");

    std::string problem;
    if (!written)
        problem = sink.error() != 0 ? std::string("write failed: ") + std::strerror(sink.error())
                                    : std::string("not enough memory to convert it");
    else if (source != nullptr && source->damaged()) problem = "the source changed while it was converted";
    if (problem.empty()) {
        int attrFd = ::open(attributeSource.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (attrFd >= 0) {
            CopyAttributes(attrFd, out.fd, isAddon(config) ? &diag : nullptr);
            ::close(attrFd);
        }
        if (!isAddon(config) && optionsOf(config).pop_ind == kModeHtml && detection.ostyle == kCharsetUtf8)
            mim_setA(output.c_str(), "text/html", diag);
        settleMode(out.fd, sourceStat);
    }
    if (::close(out.fd) != 0 && problem.empty()) problem = std::string("write failed: ") + std::strerror(errno);

    if (!problem.empty()) {
        diag.print("\n %s: '%s'\n", problem.c_str(), output.c_str());
        ::unlink(output.c_str());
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
    if (!isAddon(config)) PrintDetection(detection, config.diag);
    if (detection.ostyle == kCharsetLatex && mode == kModeLatex) {
        RewriteLatex(data, static_cast<std::size_t>(len));
        config.diag.print("\n RAM wegen Latex gemapt..");
    }
    return detection;
}

RunResult AlyBFile(const char* path, const RunConfig& config) {
    const Diagnostics& diag = config.diag;
    if (!isAddon(config)) diag.print("\n **AlyFile()'%s' ** ", path);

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
