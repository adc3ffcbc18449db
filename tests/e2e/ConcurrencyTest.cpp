// SPDX-License-Identifier: Apache-2.0
// Many host threads calling the plug-in at once, each on devices of its own,
// against the simulated volume manager. Every answer is checked against the
// topology, so crosstalk between calls shows as a wrong answer; under
// ThreadSanitizer a data race fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ExpectedCommands.h"
#include "InProcessHost.h"
#include "LoadedPlugin.h"
#include "TestServer.h"

namespace {

// Each thread makes 200 calls, 3200 in all. Calls 39, 79, 119, 159 and 199 are full listings, the
// costliest kind, since a listing queries every online disk of all threads; the other 195 rotate
// through six single-device cases.
constexpr int kThreads = 16;
constexpr int kCallsPerThread = 200;
constexpr int kListingEvery = 40;

// The underscore keeps one thread's names from beginning another's: "t1_" is no prefix of "t11_",
// which the text search at the end of the test relies on.
std::string prefix(int thread) {
    return "t" + std::to_string(thread) + "_";
}
// Thread 3's first path to mp4 is "sdt3_mp40". The thread number in it makes a path that strays
// into another thread's answer recognizable.
std::string pathName(int thread, const std::string& disk, int i) {
    return "sd" + prefix(thread) + disk + std::to_string(i);
}

// Per thread: two multipath disks (2 and 4 paths), a single-path disk and a
// single-path victim that the thread keeps taking offline. The victim never
// counts as multipath, so the full listing is the same throughout.
std::string topology() {
    std::string text;
    for (int t = 0; t < kThreads; ++t) {
        for (const auto& [disk, paths] : std::vector<std::pair<std::string, int>>{
                 {"mp2", 2}, {"mp4", 4}, {"single", 1}, {"victim", 1}}) {
            text += "disk " + prefix(t) + disk + " auto:cdsdisk - - online\n";
            for (int i = 0; i < paths; ++i) {
                text += "path " + prefix(t) + disk + " " + pathName(t, disk, i) + "\n";
            }
        }
    }
    return text;
}

std::vector<std::string> expectedPaths(int thread, const std::string& disk, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back("/dev/" + pathName(thread, disk, i));
    }
    return paths;
}

// Compared as a whole, so order counts: threads by number, mp2 before mp4, just as topology()
// writes them. The two functions must change together.
std::vector<std::string> expectedListing() {
    std::vector<std::string> devices;
    for (int t = 0; t < kThreads; ++t) {
        devices.push_back("/dev/vx/dmp/" + prefix(t) + "mp2");
        devices.push_back("/dev/vx/dmp/" + prefix(t) + "mp4");
    }
    return devices;
}

// Runs one thread's calls; returns a description of each wrong answer.
std::vector<std::string> exercise(const probe::Plugin& plugin, int t) {
    // Wrong answers are gathered as text and handed back, so the worker threads make no gtest
    // assertions themselves.
    std::vector<std::string> wrong;
    auto check = [&](bool ok, int call, const std::string& what) {
        if (!ok) {
            wrong.push_back("thread " + std::to_string(t) + " call " + std::to_string(call) + ": " +
                            what);
        }
    };
    const std::string dmp = "/dev/vx/dmp/" + prefix(t);
    for (int call = 0; call < kCallsPerThread; ++call) {
        if (call % kListingEvery == kListingEvery - 1) {
            std::vector<std::string> devices;
            const probe::Outcome o = probe::listDevices(plugin, devices);
            check(o.ok && devices == expectedListing(), call, "getMPIODevices " + o.error);
            continue;
        }
        switch (call % 6) {
            case 0: {
                // Starts as the opposite of the right answer, here and in the cases below, so a
                // call that succeeds without setting it is still caught.
                bool multipath = false;
                const probe::Outcome o = probe::askMultipath(plugin, dmp + "mp2", multipath);
                check(o.ok && multipath, call, "isMPIODevice mp2 " + o.error);
                break;
            }
            case 1: {
                bool multipath = true;
                const probe::Outcome o = probe::askMultipath(plugin, dmp + "single", multipath);
                check(o.ok && !multipath, call, "isMPIODevice single " + o.error);
                break;
            }
            case 2: {
                std::vector<std::string> paths;
                const probe::Outcome o = probe::listPaths(plugin, dmp + "mp4", paths);
                check(o.ok && paths == expectedPaths(t, "mp4", 4), call, "paths mp4 " + o.error);
                break;
            }
            case 3: {
                std::vector<std::string> paths;
                const probe::Outcome o = probe::listPaths(plugin, dmp + "mp2", paths);
                check(o.ok && paths == expectedPaths(t, "mp2", 2), call, "paths mp2 " + o.error);
                break;
            }
            // The one case that changes the shared topology, while other threads read it. It comes
            // up 33 times per thread, so taking an already offline disk offline must succeed too.
            case 4: {
                const probe::Outcome o = probe::takeOffline(plugin, dmp + "victim");
                check(o.ok, call, "deleteMPIODevice victim " + o.error);
                break;
            }
            case 5: {
                // A failure's text names this thread's device and no other.
                bool multipath = true;
                // No thread's topology lines hold a "ghost", so the query must fail and also turn
                // `multipath` to false.
                const probe::Outcome o = probe::askMultipath(plugin, dmp + "ghost", multipath);
                // Compared exactly, including the quoted command and the line break that ends the
                // simulator's message before the closing quote.
                const std::string expected =
                    "Error: cmd: '" +
                    expected::pathCountQuery(expected::plainWord(prefix(t) + "ghost")) +
                    "' failed with error: 'VxVM vxdisk ERROR V-5-1-537 Device " + prefix(t) +
                    "ghost: Not in the configuration\n'";
                check(!o.ok && !multipath && o.error == expected, call, "ghost " + o.error);
                break;
            }
        }
    }
    return wrong;
}

TEST(ConcurrencyTest, SixteenThreadsGetTheirOwnAnswers) {
    const auto server = simulatedServer(topology());
    const probe::Plugin& plugin = loadedPlugin();

    // Sized before any thread starts, so each one writes its own slot without a lock and no slot
    // moves in memory.
    std::vector<std::vector<std::string>> wrong(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs; the
        // rest is shared by reference and outlives the joins.
        threads.emplace_back([&, t] {
            // Threads wait here until all have been created, so their calls overlap instead of the
            // first finishing before the last begins.
            while (!go.load()) {
                std::this_thread::yield();
            }
            wrong[static_cast<size_t>(t)] = exercise(plugin, t);
        });
    }
    go = true;
    // Joining comes before any reading of `wrong`: it makes each thread's writes visible here and
    // keeps the check itself free of races.
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (int t = 0; t < kThreads; ++t) {
        for (const std::string& w : wrong[static_cast<size_t>(t)]) {
            ADD_FAILURE() << w;
        }
    }
    // All sixteen threads changed the same topology. Had one rewrite been based on stale text, it
    // could have put another thread's victim back online, which the single answers need not show.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_NE(
            server->topologyText().find("disk " + prefix(t) + "victim auto:cdsdisk - - offline"),
            std::string::npos);
    }
}

}  // namespace
