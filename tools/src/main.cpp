// mpio-probe: loads a multipath plug-in exactly as a host does and shows
// what it finds.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Plugin.h"
#include "Queries.h"
#include "Simulation.h"
#include "TextOutput.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
// Differs from kFailed so that a script can tell a refused command line from a plug-in that
// failed. An offline without --yes ends with this one too.
constexpr int kUsage = 2;

const char kUsageText[] =
    "Usage: mpio-probe [options] COMMAND\n"
    "\n"
    "Loads a multipath plug-in with dlopen, as a host does, and calls it.\n"
    "\n"
    "Commands:\n"
    "  list              vendor name, every multipath device and its paths\n"
    "  is DEVICE         whether DEVICE is a multipath device\n"
    "  paths DEVICE      the paths beneath DEVICE\n"
    "  offline DEVICE    take DEVICE offline in the volume manager (needs --yes)\n"
    "\n"
    "Options:\n"
    "  --plugin PATH     the plug-in to load (default: the libVeritasDMP.so built\n"
    "                    beside this program)\n"
    "  --simulate[=TOPOLOGY]\n"
    "                    run against the simulated volume manager; without a\n"
    "                    TOPOLOGY file, on a private copy of the example one\n"
    "  --json            print JSON instead of a table\n"
    "  --yes             allow offline, which changes the server's state\n"
    "  --help            show this text\n"
    "\n"
    "Exit status: 0 success, 1 the plug-in could not be loaded or reported a\n"
    "failure (its error text on standard error), 2 bad usage.\n";

struct Options {
    // Empty stands for the library under the install root.
    std::string plugin;
    bool simulate = false;
    // Empty stands for a private copy of the example; without `simulate` it has no effect.
    std::string topology;
    bool json = false;
    bool yes = false;
    // One of the four words isCommand knows, or "help".
    std::string command;
    // Stays empty for list and help.
    std::string device;
};

int usageError(const std::string& problem) {
    std::cerr << "mpio-probe: " << problem << "\n\n" << kUsageText;
    return kUsage;
}

int failure(const std::string& problem) {
    std::cerr << "mpio-probe: " << problem << "\n";
    return kFailed;
}

// parseOptions also uses this to tell a command from a topology behind --simulate. A new command
// has to be added here and in main, where whatever is not matched runs as offline.
bool isCommand(const std::string& word) {
    return word == "list" || word == "is" || word == "paths" || word == "offline";
}

// Returns kOk when the options are complete, kUsage otherwise.
int parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    std::vector<std::string> words;
    // Options are accepted on both sides of the command. Other words gather in `words`, and their
    // number is judged after the loop.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so whatever follows is not checked and no command is needed.
            options.command = "help";
            return kOk;
        }
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--plugin") {
            // Takes the next word whatever it looks like, even one that starts with a dash.
            if (++i >= argc) {
                problem = "--plugin needs a path";
                return kUsage;
            }
            options.plugin = argv[i];
        } else if (arg.rfind("--plugin=", 0) == 0) {
            // 9 is the length of "--plugin=". An empty path leaves the default library in force.
            options.plugin = arg.substr(9);
        } else if (arg == "--simulate") {
            options.simulate = true;
            // An optional topology, when the next word is not a command.
            if (i + 1 < argc && !isCommand(argv[i + 1]) && argv[i + 1][0] != '-') {
                // In "--simulate topo list" topo becomes the topology, while in "--simulate list"
                // the word list stays the command. A file that is named like a command, or starts
                // with a dash, needs the form --simulate=list.
                options.topology = argv[++i];
            }
        } else if (arg.rfind("--simulate=", 0) == 0) {
            options.simulate = true;
            // 11 is the length of "--simulate=". With nothing behind it this acts like a bare
            // --simulate.
            options.topology = arg.substr(11);
        } else if (arg == "--") {
            // Words behind -- are taken as they are, so "is -- --json" asks about a device called
            // --json.
            words.insert(words.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-' && words.size() != 1) {
            // With exactly one word so far a device may still follow, so in "is -x" the -x goes to
            // the branch below as the device. Ahead of the command, or after the device, it ends
            // here. A lone dash is a plain word in either place.
            problem = "unknown option " + arg;
            return kUsage;
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) {
        problem = "no command given";
        return kUsage;
    }
    options.command = words[0];
    if (!isCommand(options.command)) {
        problem = "unknown command " + options.command;
        return kUsage;
    }
    // Counts the command itself: "list" alone makes 1, "paths mp0" makes 2.
    const size_t wanted = options.command == "list" ? 1 : 2;
    if (words.size() != wanted) {
        problem = options.command + (wanted == 1 ? " takes no argument" : " takes one DEVICE");
        return kUsage;
    }
    if (wanted == 2) {
        options.device = words[1];
    }
    return kOk;
}

// The folder above the one this program is in: the build or install root.
std::string installRoot() {
    char self[PATH_MAX];
    // readlink writes no ending NUL, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(self, static_cast<size_t>(length));
    // For /opt/probe/bin/mpio-probe this leaves /opt/probe/bin, and the cut below gives
    // /opt/probe. With /bin/mpio-probe the second slash is at index 0, and the answer is "/"
    // rather than an empty string.
    path.erase(path.rfind('/'));
    const size_t up = path.rfind('/');
    return up == std::string::npos || up == 0 ? "/" : path.substr(0, up);
}

// Asks for the devices and then for the paths of each one. Nothing is printed until all answers
// are in, so a failure at the last device leaves standard output empty instead of a cut-off table
// or broken JSON.
int list(const probe::Plugin& plugin, bool json) {
    std::vector<std::string> devices;
    probe::Outcome outcome = probe::listDevices(plugin, devices);
    if (!outcome.ok) {
        return failure(outcome.error);
    }
    std::vector<probe::DeviceRow> rows;
    for (const std::string& device : devices) {
        probe::DeviceRow row{device, {}};
        outcome = probe::listPaths(plugin, device, row.paths);
        if (!outcome.ok) {
            return failure(outcome.error);
        }
        rows.push_back(row);
    }
    const std::string vendor = plugin.getVendorName();
    if (!json) {
        std::cout << probe::deviceTable(vendor, rows);
        return kOk;
    }
    // One device d with paths p1 and p2 gives {"vendor": "V", "devices": [{"device": "d", "paths":
    // ["p1", "p2"]}]}. No devices give an empty array.
    std::cout << "{\"vendor\": " << probe::jsonString(vendor) << ", \"devices\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        std::cout << (i > 0 ? ", " : "") << "{\"device\": " << probe::jsonString(rows[i].device)
                  << ", \"paths\": " << probe::jsonArray(rows[i].paths) << "}";
    }
    std::cout << "]}\n";
    return kOk;
}

// A device without paths counts as success: plain output is then empty and JSON shows [].
int paths(const probe::Plugin& plugin, const std::string& device, bool json) {
    std::vector<std::string> found;
    const probe::Outcome outcome = probe::listPaths(plugin, device, found);
    if (!outcome.ok) {
        return failure(outcome.error);
    }
    if (json) {
        std::cout << "{\"device\": " << probe::jsonString(device)
                  << ", \"paths\": " << probe::jsonArray(found) << "}\n";
    } else {
        for (const std::string& path : found) {
            std::cout << probe::printable(path) << "\n";
        }
    }
    return kOk;
}

// A "no" also returns kOk, since the exit status tells whether the question was answered. A script
// has to read the output for the answer itself.
int is(const probe::Plugin& plugin, const std::string& device, bool json) {
    bool multipath = false;
    const probe::Outcome outcome = probe::askMultipath(plugin, device, multipath);
    if (!outcome.ok) {
        return failure(outcome.error);
    }
    if (json) {
        std::cout << "{\"device\": " << probe::jsonString(device)
                  << ", \"multipath\": " << (multipath ? "true" : "false") << "}\n";
    } else {
        std::cout << probe::printable(device)
                  << (multipath ? " is a multipath device\n" : " is not a multipath device\n");
    }
    return kOk;
}

// Does not ask for consent itself; main has to check --yes before it calls this.
int offline(const probe::Plugin& plugin, const std::string& device, bool json) {
    const probe::Outcome outcome = probe::takeOffline(plugin, device);
    if (!outcome.ok) {
        return failure(outcome.error);
    }
    if (json) {
        std::cout << "{\"device\": " << probe::jsonString(device) << ", \"offline\": true}\n";
    } else {
        std::cout << probe::printable(device) << " is offline\n";
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (parseOptions(argc, argv, options, problem) != kOk) {
        return usageError(problem);
    }
    if (options.command == "help") {
        std::cout << kUsageText;
        return kOk;
    }
    // Checked before the plug-in is loaded or a simulation started, so a refusal touches nothing.
    // It holds for simulated runs as well.
    if (options.command == "offline" && !options.yes) {
        std::cerr << "mpio-probe: offline takes " << probe::printable(options.device)
                  << " offline in the volume manager and changes the server's state;"
                     " add --yes to go ahead\n";
        return kUsage;
    }

    const std::string root = installRoot();
    // Lives until main returns, so a private topology is there for every query, and the early
    // returns below still run the destructor that removes it.
    probe::Simulation simulation;
    if (options.simulate && !simulation.start(root, options.topology, problem)) {
        return failure(problem);
    }
    // A path given with --plugin is used as typed and is not taken relative to the root.
    const std::string pluginPath =
        options.plugin.empty() ? root + "/lib/libVeritasDMP.so" : options.plugin;
    probe::Plugin plugin;
    // Follows the simulation, so that the plug-in's code finds the changed PATH from its first
    // moment.
    if (!probe::loadPlugin(pluginPath, plugin, problem)) {
        return failure(problem);
    }

    if (options.command == "list") {
        return list(plugin, options.json);
    }
    if (options.command == "is") {
        return is(plugin, options.device, options.json);
    }
    if (options.command == "paths") {
        return paths(plugin, options.device, options.json);
    }
    // parseOptions lets only four commands through and help has returned above, so offline is what
    // is left, with --yes already confirmed.
    return offline(plugin, options.device, options.json);
}
