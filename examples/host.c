/* SPDX-License-Identifier: Apache-2.0 */
/* A host of the Veritas DMP plug-in in C, as small as a real one can be:
 *
 *   host PLUGIN list          every multipath device and its paths
 *   host PLUGIN is DEVICE     whether DEVICE is a multipath device
 *
 * It loads the plug-in as a host does (dlopen with RTLD_NOW), finds each
 * entry point with dlsym under the pointer types of VeritasDMP.h, offers
 * the listings a few buffers first and calls again with as many as the
 * plug-in asks for, and tells a failure from an answer as the header's
 * calling rules say. It defines VXDMP_NO_PROTOTYPES, as a host with
 * functions of the entry points' names (an init of its own) must.
 *
 * Build it against an installed plug-in with pkg-config:
 *   cc host.c $(pkg-config --cflags veritasdmp) -ldl -o host
 *   ./host "$(pkg-config --variable=plugin veritasdmp)" list
 * or with CMake: find_package(VeritasDMP), link VeritasDMP::headers, and
 * pass ${VeritasDMP_PLUGIN}. The plug-in needs the host runtime's
 * libPemraLib.so beside it or in ../Base64, and the volume manager's
 * commands on PATH (or the simulator's: see vxsim(1)). */
#define VXDMP_NO_PROTOTYPES
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "VeritasDMP.h"

/* Buffers for up to `count` names, and the array of their addresses. */
struct Names {
    char* storage;
    char** names;
    int32_t count;
};

static int makeNames(struct Names* names, int32_t count) {
    int32_t i;
    names->storage = (char*)malloc((size_t)count * MAXMPIOPATHLEN);
    names->names = (char**)malloc((size_t)count * sizeof(char*));
    names->count = count;
    if (names->storage == NULL || names->names == NULL) {
        return 0;
    }
    for (i = 0; i < count; ++i) {
        names->names[i] = names->storage + (size_t)i * MAXMPIOPATHLEN;
    }
    return 1;
}

static void freeNames(struct Names* names) {
    free(names->storage);
    free(names->names);
}

/* The entry point `name` of `plugin`, stored as POSIX has it: ISO C
 * converts no object pointer to a function pointer. */
static int find(void* plugin, const char* name, void* function) {
    void* symbol = dlsym(plugin, name);
    if (symbol == NULL) {
        fprintf(stderr, "host: the plug-in has no %s\n", name);
        return 0;
    }
    memcpy(function, &symbol, sizeof symbol);
    return 1;
}

/* Calls `listing` (getMPIODevices, or getUnderlyingDevices for `device`)
 * until its names fit: 16 buffers first, then as many as it asks for.
 * Returns the count, or -1 with the error printed. */
static int32_t listAll(getMPIODevices_function devices, getUnderlyingDevices_function paths,
                       const char* device, struct Names* names) {
    char errorText[MAXMPIOERRORLEN];
    int32_t capacity = 16;
    int round;
    for (round = 0; round < 4; ++round) {
        int32_t count = capacity;
        int32_t result;
        if (!makeNames(names, capacity)) {
            fprintf(stderr, "host: out of memory\n");
            return -1;
        }
        errorText[0] = '\0';
        result = device == NULL ? devices(NULL, names->names, &count, NULL, errorText)
                                : paths(NULL, device, names->names, &count, NULL, errorText);
        if (result == 0) {
            return count;
        }
        freeNames(names);
        if (result < 0) {
            fprintf(stderr, "host: %s\n", errorText);
            return -1;
        }
        capacity = result; /* more than it was given: as many as it asks */
    }
    fprintf(stderr, "host: the number of entries kept changing\n");
    return -1;
}

static int list(void* plugin) {
    getMPIODevices_function devices;
    getUnderlyingDevices_function paths;
    struct Names found;
    int32_t count;
    int32_t d;
    int failed = 0;
    if (!find(plugin, "getMPIODevices", &devices) ||
        !find(plugin, "getUnderlyingDevices", &paths)) {
        return 1;
    }
    count = listAll(devices, paths, NULL, &found);
    if (count < 0) {
        return 1;
    }
    for (d = 0; d < count; ++d) {
        struct Names beneath;
        const int32_t pathCount = listAll(devices, paths, found.names[d], &beneath);
        int32_t p;
        if (pathCount < 0) {
            failed = 1;
            continue;
        }
        for (p = 0; p < pathCount; ++p) {
            printf("%s %s\n", found.names[d], beneath.names[p]);
        }
        freeNames(&beneath);
    }
    freeNames(&found);
    return failed;
}

static int is(void* plugin, const char* device) {
    isMPIODevice_function multipath;
    char errorText[MAXMPIOERRORLEN];
    int32_t result;
    if (!find(plugin, "isMPIODevice", &multipath)) {
        return 2;
    }
    /* 0 is both "not multipath" and a failure: the text tells them apart. */
    errorText[0] = '\0';
    result = multipath(NULL, device, NULL, errorText);
    if (errorText[0] != '\0') {
        fprintf(stderr, "host: %s\n", errorText);
        return 2;
    }
    printf("%s %s\n", device, result == 1 ? "is a multipath device" : "is not a multipath device");
    return result == 1 ? 0 : 1;
}

int main(int argc, char** argv) {
    void* plugin;
    int status;
    getVendorName_function vendor;
    if (argc < 3 || (strcmp(argv[2], "list") == 0 && argc != 3) ||
        (strcmp(argv[2], "is") == 0 && argc != 4) ||
        (strcmp(argv[2], "list") != 0 && strcmp(argv[2], "is") != 0)) {
        fprintf(stderr, "usage: host PLUGIN list | host PLUGIN is DEVICE\n");
        return 2;
    }
    plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 2;
    }
    if (!find(plugin, "getVendorName", &vendor)) {
        return 2;
    }
    fprintf(stderr, "host: loaded the %s plug-in\n", vendor());
    status = strcmp(argv[2], "list") == 0 ? list(plugin) : is(plugin, argv[3]);
    dlclose(plugin);
    return status;
}
