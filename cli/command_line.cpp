/*
 * Turns the arguments into one record of options and files, or one error text. The parser sorts
 * each argument into file, long option or cluster of short ones, finds the option in a single
 * table and has its value checked and stored, stopping at the first error. How the options combine
 * is judged after the last argument, so their order matters just where a later one overwrites an
 * earlier one. The help text is compared with the option table while compiling, so an option
 * without a usage line does not build.
 */
#include "cli/command_line.h"

#include "pipeline/detect/charset.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace glyfto::cli {

// The layout is read by inUsage below, not just by people: an option line starts with two blanks,
// the dash and letter, a comma and a blank, or with six blanks when there is no letter. A line
// indented otherwise stops the build. It is constexpr so that the check can read it.
constexpr char kUsage[] =
    "glyfto-convert [OPTIONS] FILE...   convert each file, one after the other\n"
    "glyfto-convert [OPTIONS] -         read standard input whole, write the converted bytes to standard output\n"
    "glyfto-convert [OPTIONS] -r PATH...  convert every text file under each folder, with a report at the end\n"
    "glyfto-convert --restore [-r] FILE...  give each FILE its original back from FILE-BAK\n"
    "  -m, --mode MODE    utf8 (0, default), html (1), 7bit (2), latex (3), tos (20), mac (21), upper (22),\n"
    "                     pc (23), ansi (24), addnl (50), dec (51), hex (52), gfx (80), table (90);\n"
    "                     a name or its number, the numbers being the desktop program's conversion modes\n"
    "  -b, --backup       rename FILE to FILE-BAK and write the result as FILE; a FILE whose FILE-BAK\n"
    "                     exists is left alone and fails (exit 1)\n"
    "      --replace-backup  with -b, replace an existing FILE-BAK (losing what it held)\n"
    "  -n, --new          write the result to FILE followed by the mode's output-name suffix (default)\n"
    "  -o, --output OUT   for one FILE: write the result to OUT (- for standard output) instead; OUT takes\n"
    "                     its place as every output does (written whole aside, put in place when complete,\n"
    "                     with FILE's permissions); an OUT that is FILE itself, a link or a folder is refused;\n"
    "                     not with -b\n"
    "  -k, --keep-date    give the output FILE's modification time\n"
    "  -f, --from SET     convert from SET instead of the detected set: tos, pc, mac, ansi, latex (its\n"
    "                     quotation-mark pairs rewritten in every mode), utf8, or an exact standard set:\n"
    "                     cp1252 (the euro sign at 80, curly quotes), latin9 (ISO 8859-15), cp850,\n"
    "                     macroman (Mac OS Roman: dagger at A0, no-break space at CA); line ends are still\n"
    "                     detected; not with -d\n"
    "  -t, --tab N        tab width option: 0 keeps tabs; 1, 2, 4, 8; any other number behaves as 0\n"
    "  -z, --nul MODE     NUL bytes: kill (0, default), space (1), keep (2)\n"
    "  -u, --table FILE   the free user table for mode table (default: FreeUserTable beside the program,\n"
    "                     with the desktop program's rules when it is missing); a FILE that cannot be\n"
    "                     read is a usage error (exit 2) and nothing is converted\n"
    "  -d, --detect       convert nothing; print one line per file on standard output:\n"
    "                     PATH<TAB>SET<TAB>LINEENDS<TAB>JUDGEMENT, SET one of none utf8 tos pc mac ansi latex,\n"
    "                     LINEENDS one of none lf cr crlf (line-end flags 0, 1, 2, 3), JUDGEMENT scores or\n"
    "                     letters: which judgement decided the set, the scores of the characteristic bytes\n"
    "                     or, where they cannot tell, the letters; PATH is - for standard input\n"
    "                     with -r: a line per file that a conversion would take, and the report it would give\n"
    "  -0, --null         with -d: end PATH, SET, LINEENDS and JUDGEMENT each with a NUL byte instead of a\n"
    "                     tab or a newline, and print PATH as it is, for names with tabs or newlines in them\n"
    "      --json         with -d: one JSON object per line per file instead: path, set, line_ends,\n"
    "                     judgement, raw_bytes (bytes above 7F the conversion would leave as they are),\n"
    "                     misread (characters of the result that look misread), output and, with -b,\n"
    "                     backup; or path with passed_over and detail, or with error\n"
    "  -r, --recursive    every regular file under each folder PATH (and each FILE given), converted with\n"
    "                     the options given; links are not followed, other file systems not entered.\n"
    "                     Passed over: what is not text (images, archives, programs), empty files, an\n"
    "                     earlier run's FILE-BAK or FILE-N (or other mode's result) beside its FILE, and a\n"
    "                     FILE converted before (its FILE-BAK, FILE-N or this mode's result is there).\n"
    "                     Progress on a terminal, then a report on standard error: files converted per\n"
    "                     set, warned about, passed over (per reason) and failed (with the reason)\n"
    "      --restore      put the original back: FILE-BAK takes the name FILE again, swapped in one step,\n"
    "                     and the converted file is removed; FILE may be named by its FILE-BAK, and with\n"
    "                     -r every FILE with a FILE-BAK under a folder is restored. A FILE changed after it\n"
    "                     was converted is left as it is and fails: the conversion records what it wrote\n"
    "                     (attribute user.glyfto.written), and without that record FILE-BAK is converted\n"
    "                     again with the options given, to compare (give those of the conversion)\n"
    "      --force        with --restore: restore a changed FILE too, losing the changes\n"
    "  -q, --quiet        print nothing but errors and warnings; a summary line otherwise ends, in the modes\n"
    "                     below 50, with the number of characters that look misread (bytes above 7F left as\n"
    "                     they were, bytes not valid UTF-8 passed on, signs or box drawing between letters):\n"
    "                     \"N characters look misread; try --from\"; quiet, that warning is a line of its own\n"
    "  -v, --verbose      also print the conversion's own diagnostic lines, to standard error\n"
    "  -h, --help, --version\n"
    "A file name with control characters (bytes below 20 and 7F: tab, newline, escape) is printed quoted\n"
    "as coreutils quotes it: 'evil'$'\\033''[31mRED'$'\\n''name.txt'. Other names are printed as they are.\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";

namespace {

// A word accepted on the command line and the number that is stored for it.
struct Named {
    const char* name;
    int32_t value;
};

// clang-format off
constexpr Named kModes[] = {
    {"utf8", kModeUtf8},   {"html", kModeHtml},   {"7bit", kMode7Bit},       {"latex", kModeLatex},
    {"tos", kModeTos},     {"mac", kModeMac},     {"upper", kModeUpper},     {"pc", kModePc},
    {"ansi", kModeAnsi},   {"addnl", kModeAddNL}, {"dec", kModeDezimal},     {"hex", kModeHexa},
    {"gfx", kModeGFX},     {"table", kModeFreeTable},
};
// clang-format on

constexpr Named kNulModes[] = {{"kill", 0}, {"space", 1}, {"keep", 2}};

// Takes the whole text as a decimal number or gives nothing: "8x" leaves a rest, an empty text has
// no digits, and a number beyond int64_t is reported as out of range. A leading minus is accepted,
// a plus sign or blank is not.
std::optional<int64_t> parseNumber(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// A name of the list, or the number of one of its entries.
bool parseNamed(std::string_view text, const Named* list, std::size_t count, int32_t& value) {
    // Compared in 64 bits, so 4294967296 is refused instead of wrapping to 0, which is a valid
    // entry. "pc", "23" and "023" all select 23.
    std::optional<int64_t> number = parseNumber(text);
    for (std::size_t i = 0; i < count; ++i) {
        if (text == list[i].name || (number && *number == list[i].value)) {
            value = list[i].value;
            return true;
        }
    }
    // The caller's value is left as it was when nothing matches.
    return false;
}

// Ties a row of kOptions to its case in applyOption; a new option needs the key, the row, the case
// and a usage line.
enum class Key {
    kMode,
    kBackup,
    kReplaceBackup,
    kFresh,
    kTab,
    kNul,
    kTable,
    kFrom,
    kOutput,
    kKeepDate,
    kRecursive,
    kJson,
    kRestore,
    kForce,
    kDetect,
    kNull,
    kQuiet,
    kVerbose,
    kHelp,
    kVersion
};

// One row serves the short and the long form, so both behave alike. takes_value tells the parser
// whether to consume further text, before applyOption judges that text.
struct OptionInfo {
    char short_name;  // 0: long form only
    const char* long_name;
    Key key;
    bool takes_value;
};

// clang-format off
constexpr OptionInfo kOptions[] = {
    {'m', "mode", Key::kMode, true},      {'b', "backup", Key::kBackup, false},
    {0, "replace-backup", Key::kReplaceBackup, false},
    {'f', "from", Key::kFrom, true},      {'o', "output", Key::kOutput, true},
    {'k', "keep-date", Key::kKeepDate, false},
    {'r', "recursive", Key::kRecursive, false}, {0, "json", Key::kJson, false},
    {0, "restore", Key::kRestore, false},  {0, "force", Key::kForce, false},
    {'n', "new", Key::kFresh, false},     {'t', "tab", Key::kTab, true},
    {'z', "nul", Key::kNul, true},        {'u', "table", Key::kTable, true},
    {'d', "detect", Key::kDetect, false}, {'0', "null", Key::kNull, false},
    {'q', "quiet", Key::kQuiet, false},
    {'v', "verbose", Key::kVerbose, false}, {'h', "help", Key::kHelp, false},
    {0, "version", Key::kVersion, false},
};
// clang-format on

// Whether the usage has the option on one of its option lines: "  -c, --name", or "--name" at
// the start of a line or after another flag ("  -h, --help, --version").
constexpr bool inUsage(const OptionInfo& option) {
    const std::string_view usage = kUsage;
    const std::string_view name = option.long_name;
    for (std::size_t at = usage.find(name); at != std::string_view::npos; at = usage.find(name, at + 1)) {
        const std::size_t after = at + name.size();
        // Skips the name where it is an ordinary word, such as "table" in the list of modes.
        // Testing at first keeps at - 2 from wrapping round, and testing after protects the index
        // in the next line.
        if (at < 2 || usage.substr(at - 2, 2) != "--" || after >= usage.size()) continue;
        // The name must end here: "nul" is also found inside "--null", but the l that follows
        // rules that out.
        if (usage[after] != ' ' && usage[after] != ',' && usage[after] != '\n') continue;
        const std::size_t line = usage.rfind('\n', at) + 1;  // npos + 1 is the first line
        // What stands before the two dashes: for "  -m, --mode" it is "  -m, ", six characters.
        // The synopsis "glyfto-convert --restore [-r]" gets this far too, but its lead is neither
        // an indent nor a flag, so it does not count as an option line.
        const std::string_view lead = usage.substr(line, at - 2 - line);
        if (option.short_name != 0) {
            if (lead.size() == 6 && lead.substr(0, 3) == "  -" && lead[3] == option.short_name &&
                lead.substr(4) == ", ")
                return true;
        } else if (lead == "      " || (lead.substr(0, 3) == "  -" && lead.ends_with(", "))) {
            return true;
        }
    }
    return false;
}

constexpr std::size_t firstOptionNotInUsage() {
    std::size_t i = 0;
    while (i < std::size(kOptions) && inUsage(kOptions[i])) ++i;
    return i;
}

// The number of options before the first one the help lacks: a failure's note shows it, so
// "(6 == 15)" points at kOptions[6].
constexpr std::size_t kOptionsInUsage = firstOptionNotInUsage();
// Works in one direction: a usage line whose option has left kOptions still compiles, and the
// wording of a line is not compared with what the option does.
static_assert(
    kOptionsInUsage == std::size(kOptions),
    "an option of kOptions (the index is in the note below) is not in kUsage: add its line to kUsage, then the same "
    "to the README's usage block and an entry to desktop/man/glyfto-convert.1 (cli_usage_test "
    "says how)");

// Applies one option; an error text when its value is not acceptable.
std::string applyOption(const OptionInfo& option, std::string_view value, CommandLine& line) {
    // Names every key and has no default, so a compiler that warns about unhandled enumerators
    // points at a key added without a case. The return after the switch serves values outside the
    // enumeration.
    switch (option.key) {
        case Key::kMode:
            // pop_ind is written on success alone, so a refused mode does not disturb it.
            if (!ParseMode(value, line.options.pop_ind)) return "unknown mode '" + std::string(value) + "'";
            return {};
        // Backup and new file share one field, 0 and 1: of -b and -n the last one given counts.
        case Key::kBackup: line.options.r_modus = 0; return {};
        case Key::kReplaceBackup: line.replace_backup = true; return {};
        case Key::kFrom:
            if (!ParseSet(value, line.from_set)) return "unknown set '" + std::string(value) + "'";
            return {};
        case Key::kOutput:
            // An empty line.output stands for "no output given" in the checks after parsing, so an
            // empty name would silently turn the option off.
            if (value.empty()) return "the output option needs a file name";
            line.output = value;
            return {};
        case Key::kKeepDate: line.keep_date = true; return {};
        case Key::kRecursive: line.recursive = true; return {};
        case Key::kJson: line.json = true; return {};
        case Key::kRestore: line.restore = true; return {};
        case Key::kForce: line.force = true; return {};
        case Key::kFresh: line.options.r_modus = 1; return {};
        case Key::kTab: {
            std::optional<int64_t> width = parseNumber(value);
            if (!width) return "tab width '" + std::string(value) + "' is not a number";
            // A number outside the list is no error but stores 0: "3" gives 0, "08" gives 8, while
            // "x" has failed above.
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
        case Key::kNull: line.null_separated = true; return {};
        case Key::kQuiet: line.quiet = true; return {};
        case Key::kVerbose: line.verbose = true; return {};
        // Parsing goes on after this, so a bad option later in the line still ends in an error
        // instead of the help.
        case Key::kHelp: line.help = true; return {};
        case Key::kVersion: line.version = true; return {};
    }
    return {};
}

}  // namespace

bool ParseSet(std::string_view text, int32_t& ostyle) { return CharsetNamed(text, ostyle); }

// The mode numbers in the order of kModes, so a mode added there appears here without further
// change.
std::vector<int32_t> AllModes() {
    std::vector<int32_t> modes;
    for (const Named& mode : kModes) modes.push_back(mode.value);
    return modes;
}

bool ParseMode(std::string_view text, int32_t& mode) { return parseNamed(text, kModes, std::size(kModes), mode); }

// Treats the first element like the rest, so the program's name must not be among args. ok is set
// to true on two ways out: for help or version, and after all checks have passed.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    CommandLine& line = result.line;
    // Captures result by reference and returns a copy of it, so an error also carries the options
    // and files read up to that point.
    auto fail = [&result](std::string text) {
        result.error = std::move(text);
        return result;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is kept as a file and stands for standard input. An empty argument counts as
        // a file too. After "--" a name such as "-x" can be given.
        if (options_end || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            line.files.push_back(arg);
            continue;
        }
        // Taken once: a second "--" meets options_end above and becomes a file name.
        if (arg == "--") {
            options_end = true;
            continue;
        }
        if (arg[1] == '-') {
            std::string_view body = std::string_view(arg).substr(2);
            // Splits at the first equals sign, so "--output=a=b" gives the value "a=b". Without
            // one, npos makes the name the whole body.
            std::size_t equals = body.find('=');
            std::string_view name = body.substr(0, equals);
            const OptionInfo* option = nullptr;
            for (const OptionInfo& s : kOptions)
                if (name == s.long_name) option = &s;
            // Names must match in full; a shortened "--out" is unknown.
            if (!option) return fail("unknown option '--" + std::string(name) + "'");
            std::string value;
            if (equals != std::string_view::npos) {
                if (!option->takes_value) return fail("option '--" + std::string(name) + "' takes no value");
                value = body.substr(equals + 1);
            } else if (option->takes_value) {
                // The next argument is consumed whatever it looks like: "--output -" gives "-",
                // and "--from --json" takes "--json" as the set and fails on it.
                if (++i == args.size()) return fail("option '--" + std::string(name) + "' needs a value");
                value = args[i];
            }
            if (std::string error = applyOption(*option, value, line); !error.empty()) return fail(error);
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of
        // the cluster or else the next argument.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            // "-bt4" applies b and then gives t the value "4"; "-tb 4" gives t the value "b",
            // which is no number. The options before a failing one have been applied by then.
            const OptionInfo* option = nullptr;
            for (const OptionInfo& s : kOptions)
                if (s.short_name == arg[k]) option = &s;
            if (!option) return fail(std::string("unknown option '-") + arg[k] + "'");
            std::string value;
            if (option->takes_value) {
                if (k + 1 < arg.size()) {
                    // No equals sign is split off here: "-o=x" gives the value "=x".
                    value = arg.substr(k + 1);
                } else if (++i == args.size()) {
                    return fail(std::string("option '-") + arg[k] + "' needs a value");
                } else {
                    value = args[i];
                }
                // Ends the loop, as the rest of the cluster was the value. arg still refers to the
                // cluster itself, although i may have moved on to the value.
                k = arg.size();
            }
            if (std::string error = applyOption(*option, value, line); !error.empty()) return fail(error);
        }
    }
    // Comes before the checks, so "--help" alone works without a file and beside options that
    // would contradict each other.
    if (line.help || line.version) {
        result.ok = true;
        return result;
    }
    if (line.files.empty()) return fail("no file given");
    int stdin_count = 0;
    // A "-" after "--" counts as well, since files keeps just the text; a file of that name can be
    // given as "./-".
    for (const std::string& file : line.files) stdin_count += file == "-";
    if (stdin_count > 1) return fail("standard input ('-') can be read only once");
    // A from_set of 0 or more counts as a chosen set; a negative one means that detection decides.
    if (line.detect && line.from_set >= 0) return fail("--detect and --from cannot go together");
    if (line.null_separated && !line.detect) return fail("--null goes with --detect");
    if (line.json && !line.detect) return fail("--json goes with --detect");
    if (line.force && !line.restore) return fail("--force goes with --restore");
    if (line.restore && line.detect) return fail("--restore and --detect cannot go together");
    // The message names the first option that applies, in the order restore, recursive, json: "-d
    // -r --json -" complains about --recursive. A plain --detect does take standard input.
    if ((line.recursive || line.restore || line.json) && stdin_count > 0)
        return fail(std::string(line.restore ? "--restore" : line.recursive ? "--recursive" : "--json") +
                    " takes files and folders, not standard input");
    // These take the names of their results from the files they find, so one output name cannot
    // serve them.
    if ((line.recursive || line.restore) && !line.output.empty())
        return fail(std::string(line.restore ? "--restore" : "--recursive") + " cannot go with --output");
    if (!line.output.empty()) {
        if (line.detect) return fail("--detect writes nothing: --output cannot go with it");
        // Sees the outcome of -b and -n together: "-b -n -o out" passes, "-n -b -o out" fails.
        if (line.options.r_modus == 0) return fail("--output and --backup cannot go together");
        if (line.files.size() > 1) return fail("--output takes one input file");
        // files[0] exists, because an empty list was refused above, and it is the sole entry by
        // now. Of the outputs for standard input just "-o -" is accepted, which asks for what
        // happens anyway.
        if (line.files[0] == "-" && line.output != "-")
            return fail("standard input is written to standard output: redirect it, or give a file to read");
    }
    result.ok = true;
    return result;
}

}  // namespace glyfto::cli
