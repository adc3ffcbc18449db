// SPDX-License-Identifier: Apache-2.0
/* A host written in C: includes the plug-in's header, loads the library with
 * RTLD_NOW and checks the five fixed answers; with "list", it also lists
 * the multipath devices and their paths, one "DEVICE PATH" line each. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "VeritasDMP.h"

// Failed checks so far. CHECK counts and carries on, so one run can report several failures, and
// main turns the count into the exit status.
static int failures = 0;
#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

// The types through which main and listDevices call what dlsym finds. Nothing compares them with
// the library at build or load time, so they must change together with its entry points.
typedef const char* (*VendorNameFn)(void);
typedef int32_t (*ThreeArgFn)(void*, void*, void*);
typedef int32_t (*PartitionFn)(void*, void*, void*, void*, void*);
typedef int32_t (*PartitionsFn)(void*, void*, void*, int32_t*, int32_t, void*, void*);
typedef int32_t (*DevicesFn)(void*, char**, int32_t*, void*, char*);
typedef int32_t (*PathsFn)(void*, const char*, char**, int32_t*, void*, char*);

enum { kBuffers = 64 };
static char storage[kBuffers][MAXMPIOPATHLEN];
// Kept apart from the device names, which must stay intact while each device's paths overwrite
// this array.
static char pathStorage[kBuffers][MAXMPIOPATHLEN];

static int listDevices(void* plugin) {
    DevicesFn devices = (DevicesFn)dlsym(plugin, "getMPIODevices");
    PathsFn paths = (PathsFn)dlsym(plugin, "getUnderlyingDevices");
    char* names[kBuffers];
    char* pathNames[kBuffers];
    char errorText[MAXMPIOERRORLEN] = "";
    for (int i = 0; i < kBuffers; ++i) {
        names[i] = storage[i];
        pathNames[i] = pathStorage[i];
    }
    // Goes in as the number of buffers and comes back as the number of entries filled.
    int32_t count = kBuffers;
    // The null tests come first so that a missing symbol is never called. A positive result means
    // too few buffers, so 65 multipath devices would end here as a failure, with an empty error
    // text.
    if (devices == NULL || paths == NULL || devices(NULL, names, &count, NULL, errorText) != 0) {
        fprintf(stderr, "FAIL: getMPIODevices: %s\n", errorText);
        return 1;
    }
    for (int32_t d = 0; d < count; ++d) {
        // Set again for each device: after a device with 2 paths the variable holds 2, which would
        // offer the next one only two buffers.
        int32_t pathCount = kBuffers;
        if (paths(NULL, names[d], pathNames, &pathCount, NULL, errorText) != 0) {
            fprintf(stderr, "FAIL: getUnderlyingDevices: %s\n", errorText);
            return 1;
        }
        for (int32_t p = 0; p < pathCount; ++p) {
            printf("%s %s\n", names[d], pathNames[p]);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && strcmp(argv[2], "list") == 0)) {
        fprintf(stderr, "usage: %s PLUGIN [list]\n", argv[0]);
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }
    char buffer[MAXMPIOPATHLEN];
    char errorText[MAXMPIOERRORLEN];
    // Pins both header constants at 1024, the size that hosts allocate by.
    CHECK(sizeof buffer == 1024 && sizeof errorText == 1024);

    VendorNameFn vendor = (VendorNameFn)dlsym(plugin, "getVendorName");
    ThreeArgFn initFn = (ThreeArgFn)dlsym(plugin, "init");
    ThreeArgFn refresh = (ThreeArgFn)dlsym(plugin, "refreshMPIO");
    PartitionFn isPartition = (PartitionFn)dlsym(plugin, "isPartitionDevice");
    PartitionsFn partitions = (PartitionsFn)dlsym(plugin, "getPartitionDevices");
    CHECK(vendor && initFn && refresh && isPartition && partitions);
    // Stops here because the checks below would call through a null pointer.
    if (failures) {
        return 1;
    }
    CHECK(strcmp(vendor(), "VeritasDMP") == 0);
    // Compares addresses, not text: both calls must return the same string.
    CHECK(vendor() == vendor());
    CHECK(initFn(NULL, NULL, NULL) == 0);
    CHECK(refresh(NULL, NULL, NULL) == 0);
    CHECK(isPartition(NULL, NULL, NULL, NULL, NULL) == 0);
    // Starts at 7 so that the later check for 0 proves the call wrote to it.
    int32_t count = 7;
    CHECK(partitions(NULL, NULL, NULL, &count, 0, NULL, NULL) == 0);
    CHECK(count == 0);
    // A null count must be accepted too.
    CHECK(partitions(NULL, NULL, NULL, NULL, 0, NULL, NULL) == 0);
    // The listing runs only once every fixed answer has passed.
    if (argc == 3 && failures == 0 && listDevices(plugin) != 0) {
        ++failures;
    }
    dlclose(plugin);
    if (failures == 0) {
        printf("the five fixed answers are right\n");
    }
    return failures ? 1 : 0;
}
