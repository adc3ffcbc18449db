/* SPDX-License-Identifier: Apache-2.0 */
/* The least a host can do to list every multipath device and its paths:
 * dlopen the plug-in with RTLD_NOW, ask getMPIODevices with as many buffers
 * as the plug-in asks for, then getUnderlyingDevices for each device with
 * 64 buffers (again with as many as it asks for). It prints the number of
 * paths, so that its work cannot be left out. The baseline of the probe's
 * own cost.
 * Usage: minimal_host PLUGIN */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#define VXDMP_NO_PROTOTYPES
#include "VeritasDMP.h"

static char** buffers(int32_t count) {
    char** list = malloc(sizeof(char*) * (size_t)(count > 0 ? count : 1));
    char* storage = calloc((size_t)(count > 0 ? count : 1), MAXMPIOPATHLEN);
    for (int32_t i = 0; i < count; ++i) {
        list[i] = storage + (size_t)i * MAXMPIOPATHLEN;
    }
    return list;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: minimal_host PLUGIN\n", stderr);
        return 2;
    }
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    getMPIODevices_function listDevices = (getMPIODevices_function)dlsym(plugin, "getMPIODevices");
    getUnderlyingDevices_function listPaths =
        (getUnderlyingDevices_function)dlsym(plugin, "getUnderlyingDevices");
    char errorText[MAXMPIOERRORLEN] = "";
    int32_t capacity = 64;
    char** devices = buffers(capacity);
    int32_t count = capacity;
    int32_t result = listDevices(NULL, devices, &count, NULL, errorText);
    if (result > capacity) {
        capacity = count = result;
        devices = buffers(capacity);
        result = listDevices(NULL, devices, &count, NULL, errorText);
    }
    if (result != 0) {
        fprintf(stderr, "getMPIODevices: %d %s\n", (int)result, errorText);
        return 1;
    }
    long paths = 0;
    char** pathBuffers = buffers(64);
    for (int32_t i = 0; i < count; ++i) {
        int32_t pathCount = 64;
        if (listPaths(NULL, devices[i], pathBuffers, &pathCount, NULL, errorText) != 0) {
            fprintf(stderr, "getUnderlyingDevices: %s\n", errorText);
            return 1;
        }
        paths += pathCount;
    }
    printf("%ld\n", paths);
    return 0;
}
