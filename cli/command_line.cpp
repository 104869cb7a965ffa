#include "cli/command_line.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace glyfto::cli {

const char kUsage[] =
    "glyfto-convert [OPTIONS] FILE...   convert each file, one after the other\n"
    "glyfto-convert [OPTIONS] -         read standard input whole, write the converted bytes to standard output\n"
    "  -m, --mode MODE    utf8 (0, default), html (1), 7bit (2), latex (3), tos (20), mac (21), upper (22),\n"
    "                     pc (23), ansi (24), addnl (50), dec (51), hex (52), gfx (80), table (90);\n"
    "                     a name or its number, the numbers being the desktop program's conversion modes\n"
    "  -b, --backup       rename FILE to FILE-BAK and write the result as FILE; a FILE whose FILE-BAK\n"
    "                     exists is left alone and fails (exit 1)\n"
    "      --replace-backup  with -b, replace an existing FILE-BAK (losing what it held)\n"
    "  -n, --new          write the result to FILE followed by the mode's output-name suffix (default)\n"
    "  -t, --tab N        tab width option: 0 keeps tabs; 1, 2, 4, 8; any other number behaves as 0\n"
    "  -z, --nul MODE     NUL bytes: kill (0, default), space (1), keep (2)\n"
    "  -u, --table FILE   the free user table for mode table (default: FreeUserTable beside the program,\n"
    "                     with the desktop program's rules when it is missing); a FILE that cannot be\n"
    "                     read is a usage error (exit 2) and nothing is converted\n"
    "  -d, --detect       convert nothing; print one line per file on standard output:\n"
    "                     PATH<TAB>SET<TAB>LINEENDS, SET one of none utf8 tos pc mac ansi latex,\n"
    "                     LINEENDS one of none lf cr crlf (line-end flags 0, 1, 2, 3); PATH is - for standard input\n"
    "  -q, --quiet        print nothing but errors\n"
    "  -v, --verbose      also print the conversion's own diagnostic lines, to standard error\n"
    "  -h, --help, --version\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";

namespace {

struct Named {
    const char* name;
    int32_t value;
};

constexpr Named kModes[] = {
    {"utf8", kModeUtf8},   {"html", kModeHtml},   {"7bit", kMode7Bit},       {"latex", kModeLatex},
    {"tos", kModeTos},     {"mac", kModeMac},     {"upper", kModeUpper},     {"pc", kModePc},
    {"ansi", kModeAnsi},   {"addnl", kModeAddNL}, {"dec", kModeDezimal},     {"hex", kModeHexa},
    {"gfx", kModeGFX},     {"table", kModeFreeTable},
};

constexpr Named kNulModes[] = {{"kill", 0}, {"space", 1}, {"keep", 2}};

std::optional<int64_t> parseNumber(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A name of the list, or the number of one of its entries.
bool parseNamed(std::string_view text, const Named* list, std::size_t count, int32_t& value) {
    std::optional<int64_t> number = parseNumber(text);
    for (std::size_t i = 0; i < count; ++i) {
        if (text == list[i].name || (number && *number == list[i].value)) {
            value = list[i].value;
            return true;
        }
    }
    return false;
}

enum class Key {
    kMode, kBackup, kReplaceBackup, kFresh, kTab, kNul, kTable, kDetect, kQuiet, kVerbose, kHelp, kVersion
};

struct OptionInfo {
    char short_name;  // 0: long form only
    const char* long_name;
    Key key;
    bool takes_value;
};

constexpr OptionInfo kOptions[] = {
    {'m', "mode", Key::kMode, true},      {'b', "backup", Key::kBackup, false},
    {0, "replace-backup", Key::kReplaceBackup, false},
    {'n', "new", Key::kFresh, false},     {'t', "tab", Key::kTab, true},
    {'z', "nul", Key::kNul, true},        {'u', "table", Key::kTable, true},
    {'d', "detect", Key::kDetect, false}, {'q', "quiet", Key::kQuiet, false},
    {'v', "verbose", Key::kVerbose, false}, {'h', "help", Key::kHelp, false},
    {0, "version", Key::kVersion, false},
};

// Applies one option; an error text when its value is not acceptable.
std::string applyOption(const OptionInfo& option, std::string_view value, CommandLine& line) {
    switch (option.key) {
        case Key::kMode:
            if (!ParseMode(value, line.options.pop_ind)) return "unknown mode '" + std::string(value) + "'";
            return {};
        case Key::kBackup: line.options.r_modus = 0; return {};
        case Key::kReplaceBackup: line.replace_backup = true; return {};
        case Key::kFresh: line.options.r_modus = 1; return {};
        case Key::kTab: {
            std::optional<int64_t> width = parseNumber(value);
            if (!width) return "tab width '" + std::string(value) + "' is not a number";
            bool known = *width == 1 || *width == 2 || *width == 4 || *width == 8;
            line.options.anz_tab = known ? static_cast<int32_t>(*width) : 0;
            return {};
        }
        case Key::kNul:
            if (!parseNamed(value, kNulModes, std::size(kNulModes), line.options.nyl_mod))
                return "unknown NUL mode '" + std::string(value) + "'";
            return {};
        case Key::kTable:
            if (value.empty()) return "the table option needs a file name";
            line.table = value;
            return {};
        case Key::kDetect: line.detect = true; return {};
        case Key::kQuiet: line.quiet = true; return {};
        case Key::kVerbose: line.verbose = true; return {};
        case Key::kHelp: line.help = true; return {};
        case Key::kVersion: line.version = true; return {};
    }
    return {};
}

}  // namespace

bool ParseMode(std::string_view text, int32_t& mode) {
    return parseNamed(text, kModes, std::size(kModes), mode);
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    CommandLine& line = result.line;
    auto fail = [&result](std::string text) {
        result.error = std::move(text);
        return result;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_end || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            line.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg[1] == '-') {
            std::string_view body = std::string_view(arg).substr(2);
            std::size_t equals = body.find('=');
            std::string_view name = body.substr(0, equals);
            const OptionInfo* option = nullptr;
            for (const OptionInfo& s : kOptions)
                if (name == s.long_name) option = &s;
            if (!option) return fail("unknown option '--" + std::string(name) + "'");
            std::string value;
            if (equals != std::string_view::npos) {
                if (!option->takes_value) return fail("option '--" + std::string(name) + "' takes no value");
                value = body.substr(equals + 1);
            } else if (option->takes_value) {
                if (++i == args.size()) return fail("option '--" + std::string(name) + "' needs a value");
                value = args[i];
            }
            if (std::string error = applyOption(*option, value, line); !error.empty()) return fail(error);
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of
        // the cluster or else the next argument.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const OptionInfo* option = nullptr;
            for (const OptionInfo& s : kOptions)
                if (s.short_name == arg[k]) option = &s;
            if (!option) return fail(std::string("unknown option '-") + arg[k] + "'");
            std::string value;
            if (option->takes_value) {
                if (k + 1 < arg.size()) {
                    value = arg.substr(k + 1);
                } else if (++i == args.size()) {
                    return fail(std::string("option '-") + arg[k] + "' needs a value");
                } else {
                    value = args[i];
                }
                k = arg.size();
            }
            if (std::string error = applyOption(*option, value, line); !error.empty()) return fail(error);
        }
    }
    if (line.help || line.version) {
        result.ok = true;
        return result;
    }
    if (line.files.empty()) return fail("no file given");
    int stdin_count = 0;
    for (const std::string& file : line.files) stdin_count += file == "-";
    if (stdin_count > 1) return fail("standard input ('-') can be read only once");
    result.ok = true;
    return result;
}

}  // namespace glyfto::cli
