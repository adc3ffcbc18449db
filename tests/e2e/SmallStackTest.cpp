// SPDX-License-Identifier: Apache-2.0
// Hosts call from thread pools whose threads have small stacks. Every entry
// point, failing ones included, runs on a thread with a 32 KiB stack, and
// the test reports how deep the deepest call went.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "LoadedPlugin.h"
#include "TestServer.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VXDMP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VXDMP_SANITIZED 1
#endif
#endif

// The sanitizers' redzones and bookkeeping make every frame several times
// larger; there the test shows only that nothing overflows a larger stack.
#ifdef VXDMP_SANITIZED
constexpr size_t kStackSize = size_t{512} * 1024;
#else
constexpr size_t kStackSize = size_t{32} * 1024;
#endif
constexpr unsigned char kPattern = 0xA5;

struct StackRun {
    const std::function<void()>* body;
    const unsigned char* start = nullptr;  // the stack pointer when the thread began
};

void* runBody(void* arg) {
    auto* run = static_cast<StackRun*>(arg);
    unsigned char here = 0;
    run->start = &here;
    (*run->body)();
    return nullptr;
}

// Runs `body` on a thread whose stack is `kStackSize` bytes with a guard page
// below it, and returns how many bytes below the thread's first frame it
// used at its deepest. A stack overflow ends the test program.
size_t stackUsedBy(std::function<void()> body) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    EXPECT_NE(mapping, MAP_FAILED);
    if (mapping == MAP_FAILED) {
        return 0;
    }
    auto* base = static_cast<unsigned char*>(mapping);
    // Without its guard the stack could overflow into whatever lies below
    // and the depth measured would mean nothing.
    const bool guarded = mprotect(base, page, PROT_NONE) == 0;
    EXPECT_TRUE(guarded) << std::strerror(errno);
    if (!guarded) {
        munmap(mapping, page + kStackSize);
        return 0;
    }
    unsigned char* stack = base + page;
    std::memset(stack, kPattern, kStackSize);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackSize);
    StackRun run{&body};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attr, runBody, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    const unsigned char* deepest = stack;
    while (deepest < run.start && *deepest == kPattern) {
        ++deepest;
    }
    munmap(mapping, kStackSize + page);
    return static_cast<size_t>(run.start - deepest);
}

TEST(SmallStackTest, EveryEntryPointRunsOnA32KiBStack) {
    const auto server = simulatedServer(exampleTopology());
    const probe::Plugin& plugin = loadedPlugin();
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> buffers;
    for (int i = 0; i < 8; ++i) {
        storage.emplace_back(new char[MAXMPIOPATHLEN]());
        buffers.push_back(storage.back().get());
    }
    std::unique_ptr<char[]> errorText(new char[MAXMPIOERRORLEN]());

    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"fixed answers",
         [&] {
             EXPECT_STREQ(plugin.getVendorName(), "VeritasDMP");
             EXPECT_EQ(plugin.init(nullptr, nullptr, nullptr), 0);
             EXPECT_EQ(plugin.refreshMPIO(nullptr, nullptr, nullptr), 0);
             EXPECT_EQ(plugin.isPartitionDevice(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
             int32_t partitions = 7;
             EXPECT_EQ(plugin.getPartitionDevices(nullptr, nullptr, nullptr, &partitions, 0,
                                                  nullptr, nullptr),
                       0);
         }},
        {"getMPIODevices",
         [&] {
             int32_t count = 8;
             EXPECT_EQ(
                 plugin.getMPIODevices(nullptr, buffers.data(), &count, nullptr, errorText.get()),
                 0);
             EXPECT_EQ(count, 4);
         }},
        {"isMPIODevice",
         [&] {
             EXPECT_EQ(
                 plugin.isMPIODevice(nullptr, "/dev/vx/dmp/emc0_01a2", nullptr, errorText.get()),
                 1);
         }},
        {"getUnderlyingDevices",
         [&] {
             int32_t count = 8;
             EXPECT_EQ(
                 plugin.getUnderlyingDevices(nullptr, "/dev/vx/dmp/emc_clariion0_57",
                                             buffers.data(), &count, nullptr, errorText.get()),
                 0);
             EXPECT_EQ(count, 4);
         }},
        {"deleteMPIODevice",
         [&] {
             EXPECT_EQ(plugin.deleteMPIODevice(nullptr, "/dev/vx/dmp/emc0_01a3", nullptr,
                                               errorText.get()),
                       0);
         }},
        {"a failing call, caught inside the plug-in",
         [&] {
             int32_t count = 8;
             EXPECT_EQ(plugin.getUnderlyingDevices(nullptr, "/dev/vx/dmp/nope", buffers.data(),
                                                   &count, nullptr, errorText.get()),
                       -1);
             EXPECT_NE(std::strstr(errorText.get(), "not a valid dmpnode name"), nullptr);
         }},
    };
    size_t deepest = 0;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const size_t used = stackUsedBy(c.call);
        deepest = std::max(deepest, used);
        std::printf("%s: %zu bytes of stack\n", c.name, used);
        // Half the stack at most: the rest is the host's, whose own frames
        // lie below the plug-in's call.
        EXPECT_LE(used, kStackSize / 2);
    }
    RecordProperty("deepest_stack_bytes", static_cast<int>(deepest));
    // The measure itself works: the calls do use the stack.
    EXPECT_GT(deepest, 0u);
}

}  // namespace
