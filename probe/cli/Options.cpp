#include "Options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#ifndef MPIO_PROBE_VERSION
#define MPIO_PROBE_VERSION "unknown"
#endif

namespace probe {

const char kUsageText[] =
    "Usage: mpio-probe [OPTION]... COMMAND [DEVICE]\n"
    "Loads a multipath plug-in with dlopen, as a host does, and calls it.\n"
    "\n"
    "Commands:\n"
    "  list               the vendor, every multipath device and its paths\n"
    "  is DEVICE          whether DEVICE is a multipath device\n"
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
    "failure, a command timed out, or a check failed; 2 bad usage.\n";

const char kVersionText[] = "mpio-probe " MPIO_PROBE_VERSION "\n";

namespace {

enum LongOnly { kTopology = 256, kTimeout, kTrace };

bool parseSeconds(const char* text, double& seconds) {
    if (text == nullptr) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && seconds > 0 && seconds < 1e6;
}

bool wantsDevice(const std::string& command) {
    return command == "is" || command == "paths" || command == "offline";
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    static const option kLong[] = {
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
    optind = 1;
    opterr = 0;  // our own one-line messages
    int c = 0;
    while ((c = getopt_long(argc, argv, ":p:sjrnqyhV", kLong, nullptr)) != -1) {
        switch (c) {
            case 'p':
                options.plugin = optarg;
                break;
            case 's':
                options.simulate = true;
                if (optarg != nullptr) {
                    options.topology = optarg;
                }
                break;
            case kTopology:
                options.simulate = true;
                options.topology = optarg;
                break;
            case kTimeout:
                if (!parseSeconds(optarg, options.timeoutSeconds)) {
                    problem = std::string("invalid --timeout '") + optarg +
                              "': give a number of seconds above 0";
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
                problem = std::string("option '") + argv[optind - 1] + "' needs an argument";
                return false;
            default:
                problem = optopt != 0
                              ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                              : std::string("unknown option '") + argv[optind - 1] + "'";
                return false;
        }
    }
    const std::vector<std::string> words(argv + optind, argv + argc);
    if (words.empty()) {
        problem = "no command given";
        return false;
    }
    options.command = words[0];
    const bool device = wantsDevice(options.command);
    if (!device && options.command != "list" && options.command != "doctor") {
        problem = "unknown command '" + options.command + "'";
        return false;
    }
    if (words.size() != (device ? 2u : 1u)) {
        problem = options.command + (device ? " takes one DEVICE" : " takes no DEVICE");
        return false;
    }
    if (device) {
        options.device = words[1];
    }
    if (options.json && options.raw) {
        problem = "--json and --raw cannot be used together";
        return false;
    }
    return true;
}

}  // namespace probe
