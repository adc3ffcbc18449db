// SPDX-License-Identifier: Apache-2.0
// A plug-in that breaks the interface in the way STUB_BEHAVIOUR names, for
// the probe's tests: the probe must report each, and never crash or hang.
// Without STUB_BEHAVIOUR it answers like a server without devices.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PemraProcess.h"
#include "VeritasDMP.h"

namespace {

bool behaves(const char* name) {
    const char* chosen = std::getenv("STUB_BEHAVIOUR");
    return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

struct Started {
    std::string command;
    unsigned delayMs;
};

void* runOne(void* arg) {
    const auto* started = static_cast<Started*>(arg);
    usleep(started->delayMs * 1000);
    std::string output;
    std::string errorOutput;
    PemraProcess::system(started->command.c_str(), &output, &errorOutput, 0, false);
    return nullptr;
}

// Each line of STUB_COMMANDS on a thread of its own, all in flight at
// once, the n-th started n * STUB_STAGGER_MS after the first.
void runCommandsOnThreads() {
    const char* text = std::getenv("STUB_COMMANDS");
    const char* stagger = std::getenv("STUB_STAGGER_MS");
    const unsigned step = stagger != nullptr ? static_cast<unsigned>(std::atoi(stagger)) : 0;
    std::vector<Started> commands;
    std::string all = text != nullptr ? text : "";
    for (size_t start = 0; start < all.size();) {
        const size_t end = std::min(all.find('\n', start), all.size());
        commands.push_back(
            {all.substr(start, end - start), static_cast<unsigned>(step * commands.size())});
        start = end + 1;
    }
    std::vector<pthread_t> threads(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        pthread_create(&threads[i], nullptr, runOne, &commands[i]);
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
}

// What the initialiser's command printed, for getVendorName to show. Made
// on first use: the initialiser may run before the library's globals are
// constructed (an old-ABI string left zeroed crashes when appended to).
std::string& loadedOutput() {
    static std::string printed;
    return printed;
}

void* sleepOnce(void* arg) {
    std::string output;
    std::string errorOutput;
    PemraProcess::system(static_cast<const char*>(arg), &output, &errorOutput, 0, false);
    return nullptr;
}

// 256 threads each in a short command at once, then one long command: no
// fixed number of watched commands may let the long one run unwatched.
void threadStorm() {
    std::vector<pthread_t> threads(256);
    for (pthread_t& thread : threads) {
        pthread_create(&thread, nullptr, sleepOnce, const_cast<char*>("sleep 1"));
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
    sleepOnce(const_cast<char*>("sleep 30"));
}

// Older C libraries (glibc before 2.34, as on Debian 11) do not name the
// call; its number is the same on every architecture.
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

// Closes every descriptor above the standard ones, then opens a folder of
// someone else's until its descriptors stand where the host's were.
void closeAndReopen() {
    syscall(SYS_close_range, 3U, ~0U, 0U);
    const char* victim = std::getenv("STUB_VICTIM");
    for (int i = 0; i < 3 && victim != nullptr; ++i) {
        open(victim, O_RDONLY | O_DIRECTORY);
    }
}

// Two commands with their own number and flag, and what a runtime gave for
// them as the error text: the runtime must get both unchanged.
int32_t numberedCommands(char* errorText) {
    std::string output;
    std::string errorOutput;
    PemraProcess::system("echo first", &output, &errorOutput, 7, true);
    PemraProcess::system("echo second", &output, &errorOutput, -3, false);
    std::snprintf(errorText, MAXMPIOERRORLEN, "%s", output.c_str());
    return -1;
}

// Streams that hold text before the call: a runtime appends to them.
int32_t prefilledStreams(char* errorText) {
    std::string output = "kept output|";
    std::string errorOutput = "kept error|";
    PemraProcess::system("echo out; echo err >&2", &output, &errorOutput, 0, false);
    std::snprintf(errorText, MAXMPIOERRORLEN, "%s%s", output.c_str(), errorOutput.c_str());
    return -1;
}

// A second command once the first has been given up on: the probe must not
// let it start.
void secondAfterTimeout() {
    std::string output;
    std::string errorOutput;
    PemraProcess::system("sleep 30", &output, &errorOutput, 0, false);
    const char* victim = std::getenv("STUB_VICTIM");
    const std::string second =
        std::string("touch '") + (victim != nullptr ? victim : "") + "/second'";
    PemraProcess::system(second.c_str(), &output, &errorOutput, 0, false);
}

// Writes STUB_FRAMES (hexadecimal) to the host's channel STUB_REPEAT times
// (once by default), as a plug-in that forges the host's reports would.
void forgeFrames() {
    const char* hex = std::getenv("STUB_FRAMES");
    const char* repeat = std::getenv("STUB_REPEAT");
    std::string bytes;
    for (const char* c = hex; c != nullptr && c[0] != '\0' && c[1] != '\0'; c += 2) {
        bytes += static_cast<char>(std::stoi(std::string(c, 2), nullptr, 16));
    }
    const long times = repeat != nullptr ? std::atol(repeat) : 1;
    for (long i = 0; i < times; ++i) {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(3, bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                return;
            }
            at += static_cast<size_t>(n);
        }
    }
}

// STUB_REPEAT starts of commands that never end, each with a command
// line of STUB_FLOOD_BYTES, written to the host's channel as the host
// would report them. One real command first, and a wait for the host to
// send what it gathered, so that none of its own reports falls among them.
void flood() {
    std::string output;
    std::string errorOutput;
    PemraProcess::system("true", &output, &errorOutput, 0, false);
    usleep(100 * 1000);
    const auto size = static_cast<uint32_t>(std::atol(std::getenv("STUB_FLOOD_BYTES")));
    const long times = std::atol(std::getenv("STUB_REPEAT"));
    const uint32_t payload = 4 + 4 + size + 1 + 4 + 8;
    std::string frame(reinterpret_cast<const char*>(&payload), 4);
    // A command started: its number, its line, by the plug-in, in no call,
    // at no time.
    frame += '\x12';
    frame.append(4, '\0');
    frame.append(reinterpret_cast<const char*>(&size), 4);
    frame.append(size, 'x');
    frame += '\0';
    frame.append(4, '\xff');
    frame.append(8, '\0');
    for (long i = 0; i < times; ++i) {
        const auto number = static_cast<uint32_t>(1000 + i);
        frame.replace(5, 4, reinterpret_cast<const char*>(&number), 4);
        for (size_t at = 0; at < frame.size();) {
            const ssize_t n = write(3, frame.data() + at, frame.size() - at);
            if (n <= 0) {
                return;
            }
            at += static_cast<size_t>(n);
        }
    }
}

timespec now() {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return at;
}

double secondsSince(const timespec& start) {
    const timespec at = now();
    return static_cast<double>(at.tv_sec - start.tv_sec) +
           static_cast<double>(at.tv_nsec - start.tv_nsec) / 1e9;
}

// Reads `fd` until its last writer is gone.
void readToTheEnd(int fd) {
    char byte = 0;
    for (ssize_t got = 1; got != 0;) {
        got = read(fd, &byte, 1);
        got = got < 0 && errno != EINTR ? 0 : got;
    }
}

// Runs `child` in a child process, and returns once each process that
// holds the end of a pipe made for it has exec'd or ended: what `child`
// starts stands as it will, whenever it was scheduled, before the call
// goes on. The child is left unreaped.
void forkAndAwait(void (*child)()) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t first = fork();
    if (first == 0) {
        close(ends[0]);
        child();
        _exit(0);
    }
    close(ends[1]);
    if (first > 0) {
        readToTheEnd(ends[0]);
    }
    close(ends[0]);
}

void sleepAMinute() {
    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
}

// A process with a child of its own, both sleeping.
void family() {
    if (fork() == 0) {
        sleepAMinute();
    }
    sleepAMinute();
}

// A daemon: its own session, and its parent gone at once.
void startDaemon() {
    setsid();
    if (fork() == 0) {
        sleepAMinute();
    }
}

void spin() {
    for (volatile unsigned long i = 0;; ++i) {
    }
}

// Run by dlopen, before any entry point.
__attribute__((constructor)) void whenLoaded() {
    if (behaves("load-crashes")) {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (behaves("load-exits")) {
        std::exit(5);
    }
    if (behaves("load-throws")) {
        throw std::runtime_error("no configuration in /etc/broken.conf");
    }
    if (behaves("load-throws-int")) {
        throw 7;
    }
    if (behaves("load-runs")) {
        std::string errorOutput;
        PemraProcess::system("echo from the initialiser", &loadedOutput(), &errorOutput, 0, false);
    }
}

int32_t listing(char** entries, int32_t* count, char* errorText) {
    if (behaves("greedy")) {
        return 1400000;
    }
    if (behaves("insatiable")) {
        return INT32_MAX;
    }
    if (behaves("overcount")) {
        *count = 100000;
        return 0;
    }
    if (behaves("negative-count")) {
        *count = -5;
        return 0;
    }
    if (behaves("silent-failure")) {
        return -1;
    }
    if (behaves("stray-result")) {
        return 2;
    }
    if (behaves("unterminated-name")) {
        std::memset(entries[0], 'A', MAXMPIOPATHLEN);
        *count = 1;
        return 0;
    }
    if (behaves("unterminated-error")) {
        std::memset(errorText, 'E', MAXMPIOERRORLEN);
        return -1;
    }
    if (behaves("throws")) {
        throw 42;
    }
    if (behaves("throws-std")) {
        throw std::runtime_error("boom");
    }
    if (behaves("crashes")) {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (behaves("error-overrun")) {
        std::memset(errorText, 'E', MAXMPIOERRORLEN + 1);
        return -1;
    }
    if (behaves("overruns-by-one")) {
        entries[*count - 1][MAXMPIOPATHLEN] = 'O';
    }
    if (behaves("numbered")) {
        return numberedCommands(errorText);
    }
    if (behaves("prefilled")) {
        return prefilledStreams(errorText);
    }
    if (behaves("second-after-timeout")) {
        secondAfterTimeout();
    }
    if (behaves("overruns")) {
        std::memset(entries[*count - 1], 'O', 2 * MAXMPIOPATHLEN);
    }
    if (behaves("aborts")) {
        std::abort();
    }
    if (behaves("threads")) {
        runCommandsOnThreads();
    }
    if (behaves("exits")) {
        std::exit(3);
    }
    if (behaves("wild-address")) {
        entries[0] = reinterpret_cast<char*>(16);
        *count = 1;
        return 0;
    }
    if (behaves("home-address")) {
        entries[0] = std::getenv("HOME");
        *count = 1;
        return 0;
    }
    if (behaves("thread-storm")) {
        threadStorm();
    }
    if (behaves("changes-user")) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            std::strcpy(errorText, "cannot change the user");
            return -1;
        }
    }
    if (behaves("closes-descriptors")) {
        closeAndReopen();
    }
    if (behaves("closes-streams")) {
        close(0);
        close(1);
        close(2);
    }
    if (behaves("loops")) {
        spin();
    }
    if (behaves("blocks-signals")) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
        spin();
    }
    if (behaves("forks") && fork() == 0) {
        sleepAMinute();
    }
    // A process left behind with a child of its own: both are counted,
    // however soon they were scheduled.
    if (behaves("forks-a-family")) {
        forkAndAwait(family);
    }
    if (behaves("spins-after-command")) {
        // 3 s in a command, then 3 s of its own code: each stretch is
        // within a limit of 5 s, the whole call is not; 2 s either way
        // for a loaded machine.
        std::string output;
        std::string errorOutput;
        PemraProcess::system("sleep 3", &output, &errorOutput, 0, false);
        const timespec start = now();
        while (secondsSince(start) < 3) {
        }
    }
    if (behaves("overflows-stack")) {
        // Deeper than any stack: the process must die of it, not the probe.
        volatile char frame[1 << 16];
        frame[0] = 1;
        return listing(entries, count, errorText) + frame[0];
    }
    if (behaves("plants")) {
        // A file and a folder of files in the folder of the topology, the
        // probe's private one.
        const std::string topology = std::getenv("VXSIM_TOPOLOGY");
        const std::string folder = topology.substr(0, topology.rfind('/'));
        (void)!std::system(("mkdir -p '" + folder + "/planted/deeper' && touch '" + folder +
                            "/planted.txt' '" + folder + "/planted/deeper/x'")
                               .c_str());
    }
    if (behaves("signals-parent")) {
        kill(getppid(), SIGTERM);
        sleep(5);
    }
    if (behaves("forges")) {
        forgeFrames();
    }
    if (behaves("floods")) {
        flood();
    }
    if (behaves("prints")) {
        static const char kText[] = "hello\x1b[31m from the plug-in\n";
        (void)!write(1, kText, sizeof kText - 1);
    }
    if (behaves("prints-then-runs")) {
        // What it printed is shown when it printed it, before what it ran.
        static const char kText[] = "before\n";
        (void)!write(1, kText, sizeof kText - 1);
        usleep(500000);
        std::string output;
        std::string errorOutput;
        PemraProcess::system("echo after", &output, &errorOutput, 0, false);
    }
    if (behaves("prints-in-pieces")) {
        // A line cut across writes, the pipe left empty between them, and
        // a last line without its line feed.
        for (const char* piece : {"first li", "ne\nsecond line\n", "last, unended"}) {
            (void)!write(1, piece, std::strlen(piece));
            usleep(100000);
        }
    }
    *count = 0;
    return 0;
}

}  // namespace

extern "C" {

const char* getVendorName(void) {
    // A daemon, standing alone before the next call: the child that
    // started it has ended, unreaped, and the daemon has exec'd.
    if (behaves("daemon-in-vendor")) {
        forkAndAwait(startDaemon);
    }
    if (behaves("vendor-null")) {
        return nullptr;
    }
    if (behaves("vendor-wild")) {
        return reinterpret_cast<const char*>(16);
    }
    if (behaves("load-runs")) {
        return loadedOutput().c_str();
    }
    // Without a NUL in the most the probe reads, and one short of it.
    static char longest[4096];
    if (behaves("vendor-unterminated") || behaves("vendor-longest")) {
        std::memset(longest, 'V', sizeof longest);
        longest[sizeof longest - 1] = behaves("vendor-longest") ? '\0' : 'V';
        return longest;
    }
    return "Broken";
}
int32_t init(void*, void*, void*) {
    return 0;
}
int32_t refreshMPIO(void*, void*, void*) {
    return 0;
}
int32_t isPartitionDevice(void*, void*, void*, void*, void*) {
    return 0;
}
int32_t getPartitionDevices(void*, void*, void*, int32_t* partitionCount, int32_t, void*, void*) {
    if (partitionCount != nullptr) {
        *partitionCount = 0;
    }
    return 0;
}
int32_t getMPIODevices(void*, char** devices, int32_t* deviceCount, void*, char* errorText) {
    // One device, whose paths' listing then crashes.
    if (behaves("crashes-in-paths") && *deviceCount >= 1) {
        std::strcpy(devices[0], "/dev/vx/dmp/d0");
        *deviceCount = 1;
        return 0;
    }
    // More devices than any first offer of old: one command marks each
    // call, so that a test sees how often the discovery ran.
    if (behaves("many")) {
        const char* wanted = std::getenv("STUB_DEVICES");
        const int32_t kDevices = wanted != nullptr ? std::atoi(wanted) : 5000;
        std::string output;
        std::string errorOutput;
        PemraProcess::system("echo discovery", &output, &errorOutput, 0, false);
        if (*deviceCount < kDevices) {
            return kDevices;
        }
        for (int32_t i = 0; i < kDevices; ++i) {
            std::snprintf(devices[i], MAXMPIOPATHLEN, "/dev/vx/dmp/d%d", static_cast<int>(i));
        }
        *deviceCount = kDevices;
        return 0;
    }
    // Four devices, whose paths then take their time (below).
    if (behaves("slow-paths")) {
        if (*deviceCount < 4) {
            return 4;
        }
        for (int32_t i = 0; i < 4; ++i) {
            std::snprintf(devices[i], MAXMPIOPATHLEN, "/dev/vx/dmp/slow%d", static_cast<int>(i));
        }
        *deviceCount = 4;
        return 0;
    }
    return listing(devices, deviceCount, errorText);
}
int32_t isMPIODevice(void*, const char*, void*, char*) {
    return behaves("is-seven") ? 7 : 0;
}
int32_t getUnderlyingDevices(void*, const char* devicePath, char** paths, int32_t* pathCount, void*,
                             char* errorText) {
    // Two commands for each device, the later devices' ending first: with
    // several jobs, each call's records are held until those before it are
    // told of.
    if (behaves("crashes-in-paths")) {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (behaves("two-commands-a-device") && *pathCount >= 1) {
        const char* slash = std::strrchr(devicePath, '/');
        const std::string name = slash != nullptr ? slash + 1 : devicePath;
        const int order = name.back() - '0';
        std::string output;
        std::string errorOutput;
        PemraProcess::system(
            ("sleep 0." + std::to_string(9 - order) + "; echo first " + name).c_str(), &output,
            &errorOutput, 0, false);
        PemraProcess::system(("echo second " + name).c_str(), &output, &errorOutput, 0, false);
        std::strcpy(paths[0], "/dev/sda");
        *pathCount = 1;
        return 0;
    }
    // Each device's paths in 0.4 s of the plug-in's own work, no command.
    if (behaves("slow-paths")) {
        usleep(400000);
        std::strcpy(paths[0], "/dev/sda");
        *pathCount = 1;
        return 0;
    }
    return listing(paths, pathCount, errorText);
}
int32_t deleteMPIODevice(void*, const char*, void*, char*) {
    return behaves("delete-five") ? 5 : 0;
}
}
