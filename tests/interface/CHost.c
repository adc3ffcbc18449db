// SPDX-License-Identifier: Apache-2.0
/* A host written in C: includes the plug-in's header, loads the library with
 * RTLD_NOW and checks the five fixed answers. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "VeritasDMP.h"

static int failures = 0;
#define CHECK(condition)                                                         \
    do {                                                                         \
        if (!(condition)) {                                                      \
            fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                          \
        }                                                                        \
    } while (0)

typedef const char* (*VendorNameFn)(void);
typedef int32_t (*ThreeArgFn)(void*, void*, void*);
typedef int32_t (*PartitionFn)(void*, void*, void*, void*, void*);
typedef int32_t (*PartitionsFn)(void*, void*, void*, int32_t*, int32_t, void*, void*);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "FAIL: %s\n", dlerror());
        return 1;
    }
    char buffer[MAXMPIOPATHLEN];
    char errorText[MAXMPIOERRORLEN];
    CHECK(sizeof buffer == 1024 && sizeof errorText == 1024);

    VendorNameFn vendor = (VendorNameFn)dlsym(plugin, "getVendorName");
    ThreeArgFn initFn = (ThreeArgFn)dlsym(plugin, "init");
    ThreeArgFn refresh = (ThreeArgFn)dlsym(plugin, "refreshMPIO");
    PartitionFn isPartition = (PartitionFn)dlsym(plugin, "isPartitionDevice");
    PartitionsFn partitions = (PartitionsFn)dlsym(plugin, "getPartitionDevices");
    CHECK(vendor && initFn && refresh && isPartition && partitions);
    if (failures) {
        return 1;
    }
    CHECK(strcmp(vendor(), "VeritasDMP") == 0);
    CHECK(vendor() == vendor());
    CHECK(initFn(NULL, NULL, NULL) == 0);
    CHECK(refresh(NULL, NULL, NULL) == 0);
    CHECK(isPartition(NULL, NULL, NULL, NULL, NULL) == 0);
    int32_t count = 7;
    CHECK(partitions(NULL, NULL, NULL, &count, 0, NULL, NULL) == 0);
    CHECK(count == 0);
    CHECK(partitions(NULL, NULL, NULL, NULL, 0, NULL, NULL) == 0);
    dlclose(plugin);
    if (failures == 0) {
        printf("the five fixed answers are right\n");
    }
    return failures ? 1 : 0;
}
