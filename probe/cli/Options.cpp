// SPDX-License-Identifier: Apache-2.0
#include "Options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <vector>

#include "Messages.h"
#include "Subcommands.h"

namespace probe {

namespace {

// Turns the command line into an Options value and produces the help text, both from the one rule
// table. parseOptions lets getopt_long pick out each option, finds its rule by code, runs that
// rule's setter and records its long name; the remaining words then go to parseSubcommand, and
// consistent judges the result as a whole. getopt's globals (optind, opterr, optarg, optopt) are
// shared by both scans, so each scan resets optind first and two must not run at once. Codes for
// options without a letter start at 256, beyond a char, which is how OptionTable keeps them out of
// the short options.
enum LongOnly {
    kTopology = 256,
    kTimeout,
    kTrace,
    kReplay,
    kHostname,
    kJobs,
    kNoMask,
    kMaskNames,
    kOnly,
    kSkip,
    kJunit,
    kLive,
    kAllowOffline,
    kForce,
};
// Eleven days: a longer limit on one command can only be a slip of the
// keyboard; below a millisecond no command can run.
constexpr double kMaxTimeout = 999999;
constexpr double kMinTimeout = 0.001;

bool parseSeconds(const char* text, double& seconds, std::string& problem) {
    const std::string invalid = std::string("invalid --timeout '") + text + "': ";
    const std::string bounds = " (give from 0.001 to 999999 seconds)";
    errno = 0;
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    // strtod must use up the whole text: "5s" stops at the s and is refused, as is "abc", where
    // nothing is read. It skips leading blanks by itself, so " 5" needs the separate isspace test.
    if (end == text || *end != '\0' || std::isspace(static_cast<unsigned char>(*text)) != 0) {
        problem = invalid + "give a number of seconds above 0";
        return false;
    }
    // This has to come before the range tests: comparisons with NaN are false, so "nan" would pass
    // them all and be accepted as a limit.
    if (std::isnan(seconds)) {
        problem = invalid + "not a number" + bounds;
        return false;
    }
    if (seconds <= 0) {
        problem = invalid + "give a number of seconds above 0";
        return false;
    }
    // Infinity ends here too, whether typed as "inf" or the result of an overflow such as "1e999".
    // The bound itself, 999999, is accepted.
    if (seconds > kMaxTimeout) {
        problem = invalid + "the number is too large" + bounds;
        return false;
    }
    // strtod reports a number too small to hold with ERANGE and a tiny
    // or zero result; any below a millisecond is no time a command has.
    if (seconds < kMinTimeout) {
        problem = invalid + "the number is too small" + bounds;
        return false;
    }
    return true;
}

// The option as the user wrote it, without any "=VALUE".
std::string optionName(const char* word) {
    const char* equals = std::strchr(word, '=');
    return equals != nullptr ? std::string(word, static_cast<size_t>(equals - word)) : word;
}

bool setPlugin(Options& options, const char* value, std::string& problem) {
    if (value == nullptr || *value == '\0') {
        problem = "--plugin needs a PATH, not an empty one";
        return false;
    }
    options.plugin = value;
    return true;
}

// Shared by --simulate and --topology. A null value means that --simulate stood alone, and is
// stored as an empty topology, which stands for the example. An explicitly empty FILE must
// therefore be refused, or "--simulate=" would quietly select the example.
bool setTopology(Options& options, const char* value, const char* option, std::string& problem) {
    if (value != nullptr && *value == '\0') {
        problem = std::string(option) + " needs a FILE, not an empty one";
        return false;
    }
    options.simulate = true;
    options.topology = value != nullptr ? value : "";
    return true;
}

// A rule's setter is not told which option it serves, so a wrapper for each supplies the name that
// the message shows.
bool setSimulate(Options& options, const char* value, std::string& problem) {
    return setTopology(options, value, "--simulate=", problem);
}

bool setTopologyFile(Options& options, const char* value, std::string& problem) {
    return setTopology(options, value, "--topology", problem);
}

// A null value becomes empty text, which parseSeconds refuses. The number is written straight into
// the options, even one out of range, so they are not to be used after a false return.
bool setTimeout(Options& options, const char* value, std::string& problem) {
    return parseSeconds(value != nullptr ? value : "", options.timeoutSeconds, problem);
}

// As make -j: a whole number of calls at once, bounded by what one
// request of the host may ask for.
bool setJobs(Options& options, const char* value, std::string& problem) {
    const std::string text = value != nullptr ? value : "";
    // strtoul alone would accept "+4", " 4" and even "-1", which wraps to a huge number; the digit
    // test rules these out, and three digits at most cannot overflow. Text that fails becomes 0,
    // which the range test below refuses: "008" gives 8, "0008" and "4x" give 0.
    const bool digits = !text.empty() && text.size() <= 3 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long jobs = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
    if (jobs < 1 || jobs > wire::kMaxJobs) {
        problem = "invalid --jobs '" + text + "': give a whole number from 1 to " +
                  std::to_string(wire::kMaxJobs);
        return false;
    }
    options.jobs = static_cast<unsigned>(jobs);
    return true;
}

bool setTrace(Options& options, const char* value, std::string& problem) {
    // Null is a bare --trace. "--trace=" arrives as an empty string instead and is refused below
    // like any other unknown level.
    if (value == nullptr) {
        options.trace = TraceLevel::summary;
        return true;
    }
    if (std::string(value) == "full") {
        options.trace = TraceLevel::full;
        return true;
    }
    problem = std::string("invalid --trace '") + value + "': the only level is full";
    return false;
}

// A value that must not be empty: "--output needs a FILE, not an empty one".
template <std::string Options::*Field, const char* Option, const char* What>
bool setValue(Options& options, const char* value, std::string& problem) {
    if (value == nullptr || *value == '\0') {
        problem = std::string(Option) + " needs a " + What + ", not an empty one";
        return false;
    }
    options.*Field = value;
    return true;
}

// These are named arrays because a template argument may point to an object with static storage
// but not to a string literal.
constexpr char kReplayOption[] = "--replay";
constexpr char kOutputOption[] = "--output";
constexpr char kJunitOption[] = "--junit";
constexpr char kAllowOfflineOption[] = "--allow-offline";
constexpr char kFile[] = "FILE";
constexpr char kDevice[] = "DEVICE";

// A regular expression of ECMAScript's, as grep -E users write them.
bool setPattern(std::string& into, const char* option, const char* value, std::string& problem) {
    const std::string text = value != nullptr ? value : "";
    try {
        // Built only to have the syntax checked, then dropped: the constructor throws on a bad
        // pattern. What is stored is the text, and only once it has compiled, so a refused pattern
        // leaves the field as it was.
        const std::regex compiled(text);
    } catch (const std::regex_error&) {
        problem = std::string("invalid ") + option + " '" + text + "': not a regular expression";
        return false;
    }
    into = text;
    return true;
}

bool setOnly(Options& options, const char* value, std::string& problem) {
    return setPattern(options.only, "--only", value, problem);
}

bool setSkip(Options& options, const char* value, std::string& problem) {
    return setPattern(options.skip, "--skip", value, problem);
}

// One setter per bool member, chosen at compile time so that it fits the plain function pointer in
// Rule. The unused parameters are there for that signature; repeating the option changes nothing.
template <bool Options::*Flag>
bool setFlag(Options& options, const char*, std::string&) {
    options.*Flag = true;
    return true;
}

// Setting the subcommand is also the signal to stop: parseOptions returns as soon as it finds one
// set after a setter has run. No other setter may fill that field, or the rest of the command line
// would go unread.
template <const char* Command>
bool askFor(Options& options, const char*, std::string&) {
    options.subcommand = Command;
    return true;
}

constexpr char kHelp[] = "help";
constexpr char kVersion[] = "version";

// Each option: its long name, its argument, its code (its short name where
// it has one), what it does to the options, and how --help shows it.
struct Rule {
    // Also the name recorded in Options::given and compared with the subcommands' lists of
    // options, so a change here must be made there too.
    const char* name;
    int argument;
    // Must be unique in the table, since it is all that parseOptions has to find the rule by.
    // Below 256 it doubles as the short option's letter.
    int code;
    bool (*apply)(Options& options, const char* value, std::string& problem);
    // Options without a letter begin with four blanks, so that their "--" lines up with the
    // others'.
    const char* shown;  // "-p, --plugin=PATH"
    const char* help;   // lines apart by "\n"
};

// The order here is the order in --help. getopt_long also accepts unambiguous abbreviations, so a
// new name can make a shortened form that used to work ambiguous.
const Rule kRules[] = {
    {"plugin", required_argument, 'p', setPlugin, "-p, --plugin=PATH",
     "the plug-in to load (default: the one installed\nwith this program)"},
    {"simulate", optional_argument, 's', setSimulate, "-s, --simulate[=FILE]",
     "use the simulated volume manager; without FILE, on a\nprivate copy of the example server"},
    {"topology", required_argument, kTopology, setTopologyFile, "    --topology=FILE",
     "the same as --simulate=FILE"},
    {"timeout", required_argument, kTimeout, setTimeout, "    --timeout=SECONDS",
     "stop any command that runs longer, and fail"},
    {"jobs", required_argument, kJobs, setJobs, "    --jobs=N",
     "list, paths, capture: make N of the plug-in's calls\nat once (default 1)"},
    {"trace", optional_argument, kTrace, setTrace, "    --trace[=full]",
     "show every command the plug-in runs, on standard\nerror (in the document with --json); "
     "full adds\nthe commands' output and error text"},
    {"json", no_argument, 'j', setFlag<&Options::json>, "-j, --json",
     "print a JSON document (see mpio-probe(1))"},
    {"raw", no_argument, 'r', setFlag<&Options::raw>, "-r, --raw",
     "one line per path: DEVICE PATH; no headings"},
    {"no-headings", no_argument, 'n', setFlag<&Options::noHeadings>, "-n, --no-headings",
     "leave out the table's heading and summary"},
    {"quiet", no_argument, 'q', setFlag<&Options::quiet>, "-q, --quiet", "show no progress"},
    {"replay", required_argument, kReplay, setValue<&Options::replay, kReplayOption, kFile>,
     "    --replay=FILE", "answer every command from the capture FILE, run none"},
    {"output", required_argument, 'o', setValue<&Options::output, kOutputOption, kFile>,
     "-o, --output=FILE", "capture: write to FILE, a new one, not standard output"},
    {"hostname", no_argument, kHostname, setFlag<&Options::hostname>, "    --hostname",
     "capture: record the server's host name, and leave\nit unmasked"},
    {"no-mask", no_argument, kNoMask, setFlag<&Options::noMask>, "    --no-mask",
     "capture: mask nothing (see CAPTURE in mpio-probe(1))"},
    {"mask-names", no_argument, kMaskNames, setFlag<&Options::maskNames>, "    --mask-names",
     "capture: mask disk, group and enclosure names too"},
    {"only", required_argument, kOnly, setOnly, "    --only=REGEX",
     "conform: run the cases whose names match"},
    {"skip", required_argument, kSkip, setSkip, "    --skip=REGEX",
     "conform: leave out the cases whose names match"},
    {"junit", required_argument, kJunit, setValue<&Options::junit, kJunitOption, kFile>,
     "    --junit=FILE", "conform: write the results as JUnit XML to FILE"},
    {"live", no_argument, kLive, setFlag<&Options::live>, "    --live",
     "conform: the read-only cases on this server's\nvolume manager, not the simulator"},
    {"allow-offline", required_argument, kAllowOffline,
     setValue<&Options::allowOffline, kAllowOfflineOption, kDevice>, "    --allow-offline=DEVICE",
     "conform --live: the one device the offline case\nmay take offline"},
    {"yes", no_argument, 'y', setFlag<&Options::yes>, "-y, --yes",
     "allow offline, which changes the server's state"},
    {"force", no_argument, kForce, setFlag<&Options::force>, "    --force",
     "offline: a device that is not multipath too"},
    {"help", no_argument, 'h', askFor<kHelp>, "-h, --help", "show this text"},
    {"version", no_argument, 'V', askFor<kVersion>, "-V, --version", "show the version"},
};

// "  NAME" in a column of `width`, then the lines of `text`, the later ones
// indented to the column.
std::string helpEntry(const std::string& name, const std::string& text, size_t width) {
    std::string out = "  " + name;
    // The test also keeps the unsigned subtraction from wrapping. With width 25, "-p,
    // --plugin=PATH" has 17 characters and gets 6 blanks, so its text starts at column 25; "
    // --allow-offline=DEVICE" has 26, overruns the column and gets a single blank.
    out += std::string(name.size() + 3 <= width ? width - name.size() - 2 : 1, ' ');
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out += std::string(width, ' ');
        }
    }
    return out + "\n";
}

// The table as getopt_long reads it.
struct OptionTable {
    std::vector<option> longOptions;
    std::string shortOptions = ":";  // ':' first: a missing argument is told apart
    OptionTable() {
        for (const Rule& rule : kRules) {
            // The null flag makes getopt_long return the code itself. The names are pointers into
            // kRules, not copies, so the rules must outlive this table.
            longOptions.push_back({rule.name, rule.argument, nullptr, rule.code});
            if (rule.code < 256) {
                shortOptions += static_cast<char>(rule.code);
                // An optional argument gets no colon, so -s and its like never take a value in the
                // short form: a FILE can be given only as --simulate=FILE.
                shortOptions += rule.argument == required_argument ? ":" : "";
            }
        }
        // lsblk's spellings, which its users type: the same options.
        longOptions.push_back({"noheadings", no_argument, nullptr, 'n'});
        // J has no rule of its own: parseOptions turns it into j, and asksForJson tests for both.
        shortOptions += "J";
        // getopt_long finds the end of the array by this zeroed entry, so it must stay last.
        longOptions.push_back({nullptr, 0, nullptr, 0});
    }
};

// Built on the first call and kept, so the pointers handed to getopt_long stay valid from one call
// to the next.
const OptionTable& optionTable() {
    static const OptionTable table;
    return table;
}

int nextOption(int argc, char** argv) {
    const OptionTable& table = optionTable();
    return getopt_long(argc, argv, table.shortOptions.c_str(), table.longOptions.data(), nullptr);
}

// getopt_long's answer to a word it could not take, as one line.
std::string unknownOption(int code, char** argv) {
    const char* word = argv[optind - 1];
    if (code == ':') {
        return "option '" + optionName(word) + "' needs an argument";
    }
    // For a known long option given a value it does not take, getopt_long sets optopt to that
    // option's code; for an unknown name it leaves 0. So "--json=1" is told that it takes no
    // value, while "--bogus=1" falls through to the last line as unknown.
    if (std::strncmp(word, "--", 2) == 0 && std::strchr(word, '=') != nullptr && optopt != 0) {
        return "option '" + optionName(word) + "' takes no value";
    }
    // Short options may be bundled in one word, so the letter at fault comes from optopt and not
    // from the word.
    if (optopt != 0 && std::strncmp(word, "--", 2) != 0) {
        return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
    }
    return "unknown option '" + optionName(word) + "'";
}

// The words after the options: the subcommand, and its device where it
// takes one. (The user's word for a subcommand is "command".)
bool parseSubcommand(const std::vector<std::string>& words, Options& options,
                     std::string& problem) {
    if (words.empty()) {
        problem = "no command given";
        return false;
    }
    options.subcommand = words[0];
    const Subcommand* command = findSubcommand(options.subcommand);
    if (command == nullptr) {
        problem = "unknown command '" + options.subcommand + "'";
        return false;
    }
    // The counts include the command word itself, hence 2 for one device. takesSeveral is tested
    // first, so it decides for a command that has both marks set.
    const bool fits = command->takesSeveral  ? words.size() >= 2
                      : command->takesDevice ? words.size() == 2
                                             : words.size() == 1;
    if (!fits) {
        problem = options.subcommand + (command->takesSeveral  ? " takes one DEVICE or more"
                                        : command->takesDevice ? " takes one DEVICE"
                                                               : " takes no DEVICE");
        return false;
    }
    options.devices.assign(words.begin() + 1, words.end());
    // An empty word still counts as a word above, as when a script passes an unset variable in
    // quotes, so it has to be caught separately.
    for (const std::string& device : options.devices) {
        if (device.empty()) {
            problem = options.subcommand + (command->takesSeveral
                                                ? " takes no empty DEVICE"
                                                : " takes one DEVICE, not an empty one");
            return false;
        }
    }
    options.device = options.devices.empty() ? "" : options.devices.front();
    return true;
}

// Whether only some subcommands take the option `name`.
bool particular(const std::string& name) {
    // An option that no subcommand lists is a general one, which consistent lets through with
    // every subcommand.
    for (const Subcommand& subcommand : subcommands()) {
        for (const char* taken : subcommand.takes) {
            if (name == taken) {
                return true;
            }
        }
    }
    return false;
}

// "capture", "is and why", "list, paths and capture": those that take it.
std::string takenBy(const std::string& name) {
    std::vector<std::string> names;
    for (const Subcommand& subcommand : subcommands()) {
        for (const char* taken : subcommand.takes) {
            if (name == taken) {
                names.emplace_back(subcommand.name);
            }
        }
    }
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // The first name gets no separator, the last " and ", those between a comma: three names
        // give "a, b and c", two "a and b", one just "a".
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

// Finds an option however it was typed, since parseOptions records the rule's long name: -n,
// --no-headings and --noheadings all appear as "no-headings".
bool given(const Options& options, const std::string& name) {
    for (const std::string& option : options.given) {
        if (option == name) {
            return true;
        }
    }
    return false;
}

// What no single option can check: the ones that do not go together, and
// those the subcommand does not take.
bool consistent(const Options& options, std::string& problem) {
    if (options.json && options.raw) {
        problem = "--json and --raw cannot be used together";
        return false;
    }
    if (!options.allowOffline.empty() && !options.live) {
        problem = "--allow-offline goes with --live: on the simulator the offline case runs anyway";
        return false;
    }
    if (options.noMask && options.maskNames) {
        problem = "--no-mask and --mask-names cannot be used together";
        return false;
    }
    if (!options.replay.empty() && options.simulate) {
        problem = "--replay and --simulate cannot be used together: the capture is the server";
        return false;
    }
    // Dereferenced without a test because parseSubcommand has already found this name; consistent
    // must not run before it has succeeded.
    const Subcommand& subcommand = *findSubcommand(options.subcommand);
    // Refusals come before the general check below, so that an option with a reason of its own is
    // answered with that reason and not with the list of commands that take it.
    for (const Refusal& refusal : subcommand.refuses) {
        if (given(options, refusal.option)) {
            problem = refusal.reason;
            return false;
        }
    }
    for (const std::string& option : options.given) {
        bool taken = false;
        for (const char* name : subcommand.takes) {
            taken = taken || option == name;
        }
        if (!taken && particular(option)) {
            problem = "--" + option + " goes with " + takenBy(option) + " only";
            return false;
        }
    }
    return true;
}

}  // namespace

bool asksForJson(int argc, char** argv) {
    // getopt_long reorders what it scans: a copy, so that the arguments
    // are parsed afterwards as they were given.
    std::vector<char*> words(argv, argv + argc);
    // The copied range leaves out the null pointer that ends argv, so it is put back.
    words.push_back(nullptr);
    // Zero, not one, makes getopt_long start afresh, dropping its place inside a bundled word and
    // its record of reordered words.
    optind = 0;
    opterr = 0;
    bool json = false;
    // Errors come back as '?' or ':' and the scan simply goes on, so "--bogus --json" still
    // answers true. Because the real option table is used, a "--json" that is another option's
    // argument, as in "--plugin --json", does not count.
    for (int c = 0; (c = nextOption(argc, words.data())) != -1;) {
        json = json || c == 'j' || c == 'J';
    }
    return json;
}

bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    optind = 0;  // from the start, whatever scanned the arguments before
    opterr = 0;  // our own one-line messages
    for (int c = 0; (c = nextOption(argc, argv)) != -1;) {
        const Rule* rule = nullptr;
        const int code = c == 'J' ? 'j' : c;
        // getopt_long's '?' and ':' are no rule's code, so for them the pointer stays null and the
        // error is reported below.
        for (const Rule& candidate : kRules) {
            rule = candidate.code == code ? &candidate : rule;
        }
        if (rule == nullptr) {
            problem = unknownOption(c, argv);
            return false;
        }
        if (!rule->apply(options, optarg, problem)) {
            return false;
        }
        // Recorded only after the setter has accepted the value, and under the table's name,
        // whatever spelling or abbreviation was typed.
        options.given.emplace_back(rule->name);
        if (!options.subcommand.empty()) {
            return true;  // --help or --version: nothing else counts
        }
    }
    // By the time the loop ends getopt_long has moved the options to the front, so the words from
    // optind on are the command and its devices, even for "paths --json DEVICE". The && matters:
    // consistent needs a subcommand known to exist.
    return parseSubcommand(std::vector<std::string>(argv + optind, argv + argc), options,
                           problem) &&
           consistent(options, problem);
}

// Commands and options are laid out from the tables, so a new rule or subcommand shows up here by
// itself. The two numbers passed to helpEntry are the columns where the descriptions start, 21 for
// commands and 25 for the longer option names.
std::string usageText() {
    std::string text =
        "Usage: mpio-probe [OPTION]... COMMAND [DEVICE]...\n"
        "Loads a multipath plug-in with dlopen, as a host does, and calls it.\n"
        "\n"
        "Commands:\n";
    for (const Subcommand& subcommand : subcommands()) {
        text += helpEntry(subcommand.synopsis, subcommand.summary, 21);
    }
    text += "\nOptions:\n";
    for (const Rule& rule : kRules) {
        text += helpEntry(rule.shown, rule.help, 25);
    }
    return text +
           "\n"
           "Exit status: 0 success; 1 the plug-in could not be loaded, reported a\n"
           "failure, a command timed out, or a check failed; 2 bad usage. For is and\n"
           "why: 0 a multipath device, 1 not one, 2 anything else.\n";
}

}  // namespace probe
