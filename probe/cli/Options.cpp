// SPDX-License-Identifier: Apache-2.0
#include "Options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Commands.h"

namespace probe {

const char kUsageText[] =
    "Usage: mpio-probe [OPTION]... COMMAND [DEVICE]\n"
    "Loads a multipath plug-in with dlopen, as a host does, and calls it.\n"
    "\n"
    "Commands:\n"
    "  list               the vendor, every multipath device and its paths\n"
    "  is DEVICE          whether DEVICE is a multipath device (exit status 0 if\n"
    "                     it is, 1 if not, 2 on failure)\n"
    "  paths DEVICE       the paths beneath DEVICE\n"
    "  offline DEVICE     take DEVICE offline in the volume manager (needs --yes)\n"
    "  doctor             check, step by step, what the plug-in needs to work\n"
    "\n"
    "Options:\n"
    "  -p, --plugin=PATH      the plug-in to load (default: the one installed\n"
    "                         with this program)\n"
    "  -s, --simulate[=FILE]  use the simulated volume manager; without FILE, on a\n"
    "                         private copy of the example server\n"
    "      --topology=FILE    the same as --simulate=FILE\n"
    "      --timeout=SECONDS  stop any command that runs longer, and fail\n"
    "      --trace[=full]     show every command the plug-in runs, on standard\n"
    "                         error (in the document with --json); full adds\n"
    "                         the commands' output and error text\n"
    "  -j, --json             print a JSON document (see mpio-probe(1))\n"
    "  -r, --raw              one line per path: DEVICE PATH; no headings\n"
    "  -n, --no-headings      leave out the table's heading and summary\n"
    "  -q, --quiet            show no progress\n"
    "  -y, --yes              allow offline, which changes the server's state\n"
    "  -h, --help             show this text\n"
    "  -V, --version          show the version\n"
    "\n"
    "Exit status: 0 success; 1 the plug-in could not be loaded, reported a\n"
    "failure, a command timed out, or a check failed; 2 bad usage. For is:\n"
    "0 a multipath device, 1 not one, 2 anything else.\n";

namespace {

enum LongOnly { kTopology = 256, kTimeout, kTrace };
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
    if (end == text || *end != '\0' || std::isspace(static_cast<unsigned char>(*text)) != 0) {
        problem = invalid + "give a number of seconds above 0";
        return false;
    }
    if (std::isnan(seconds)) {
        problem = invalid + "not a number" + bounds;
        return false;
    }
    if (seconds <= 0) {
        problem = invalid + "give a number of seconds above 0";
        return false;
    }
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

const option kLong[] = {
    {"plugin", required_argument, nullptr, 'p'},
    {"simulate", optional_argument, nullptr, 's'},
    {"topology", required_argument, nullptr, kTopology},
    {"timeout", required_argument, nullptr, kTimeout},
    {"trace", optional_argument, nullptr, kTrace},
    {"json", no_argument, nullptr, 'j'},
    {"raw", no_argument, nullptr, 'r'},
    {"no-headings", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"yes", no_argument, nullptr, 'y'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
constexpr char kShort[] = ":p:sjrnqyhV";

}  // namespace

bool asksForJson(int argc, char** argv) {
    // getopt_long reorders what it scans: a copy, so that the arguments
    // are parsed afterwards as they were given.
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    optind = 0;
    opterr = 0;
    bool json = false;
    for (int c = 0; (c = getopt_long(argc, words.data(), kShort, kLong, nullptr)) != -1;) {
        json = json || c == 'j';
    }
    return json;
}

bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    optind = 0;  // from the start, whatever scanned the arguments before
    opterr = 0;  // our own one-line messages
    int c = 0;
    while ((c = getopt_long(argc, argv, kShort, kLong, nullptr)) != -1) {
        switch (c) {
            case 'p':
                if (optarg == nullptr || *optarg == '\0') {
                    problem = "--plugin needs a PATH, not an empty one";
                    return false;
                }
                options.plugin = optarg;
                break;
            case 's':
            case kTopology:
                if (optarg != nullptr && *optarg == '\0') {
                    problem = (c == 's' ? std::string("--simulate=") : std::string("--topology")) +
                              " needs a FILE, not an empty one";
                    return false;
                }
                options.simulate = true;
                options.topology = optarg != nullptr ? optarg : "";
                break;
            case kTimeout:
                if (!parseSeconds(optarg != nullptr ? optarg : "", options.timeoutSeconds,
                                  problem)) {
                    return false;
                }
                break;
            case kTrace:
                if (optarg == nullptr) {
                    options.trace = TraceLevel::summary;
                } else if (std::string(optarg) == "full") {
                    options.trace = TraceLevel::full;
                } else {
                    problem =
                        std::string("invalid --trace '") + optarg + "': the only level is full";
                    return false;
                }
                break;
            case 'j':
                options.json = true;
                break;
            case 'r':
                options.raw = true;
                break;
            case 'n':
                options.noHeadings = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'y':
                options.yes = true;
                break;
            case 'h':
                options.command = "help";
                return true;
            case 'V':
                options.command = "version";
                return true;
            case ':':
                problem = "option '" + optionName(argv[optind - 1]) + "' needs an argument";
                return false;
            default: {
                const char* word = argv[optind - 1];
                if (std::strncmp(word, "--", 2) == 0 && std::strchr(word, '=') != nullptr &&
                    optopt != 0) {
                    problem = "option '" + optionName(word) + "' takes no value";
                } else if (optopt != 0 && std::strncmp(word, "--", 2) != 0) {
                    problem = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
                } else {
                    problem = "unknown option '" + optionName(word) + "'";
                }
                return false;
            }
        }
    }
    const std::vector<std::string> words(argv + optind, argv + argc);
    if (words.empty()) {
        problem = "no command given";
        return false;
    }
    options.command = words[0];
    const Command* command = findCommand(options.command);
    if (command == nullptr) {
        problem = "unknown command '" + options.command + "'";
        return false;
    }
    if (words.size() != (command->takesDevice ? 2u : 1u)) {
        problem =
            options.command + (command->takesDevice ? " takes one DEVICE" : " takes no DEVICE");
        return false;
    }
    if (command->takesDevice) {
        options.device = words[1];
        if (options.device.empty()) {
            problem = options.command + " takes one DEVICE, not an empty one";
            return false;
        }
    }
    if (options.json && options.raw) {
        problem = "--json and --raw cannot be used together";
        return false;
    }
    return true;
}

}  // namespace probe
