// SPDX-License-Identifier: Apache-2.0
// A plug-in that is the real one but for one break of its interface, as
// CONFORM_BREAK names it: it loads the real plug-in and forwards each of
// the nine entry points to it, changing one thing. Each break is one a
// conformance case exists to catch, and no other case should see it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VeritasDMP.h"

namespace {

// Loads the real plug-in once and keeps its entry points in a table of function pointers, through
// which the exported functions below forward their calls. Each exported function asks on every
// call whether its own break is chosen, and alters an argument, the result or a buffer if so.
// Where a break depends on the capacity offered, that is read before forwarding, because the real
// call may overwrite it.
struct Real {
    void* handle = nullptr;
// REAL(init) becomes "init_function init = nullptr;", so each member has the name of its entry
// point.
#define REAL(name) name##_function name = nullptr;
    REAL(getVendorName)
    REAL(init)
    REAL(refreshMPIO)
    REAL(isPartitionDevice)
    REAL(getPartitionDevices)
    REAL(getMPIODevices)
    REAL(isMPIODevice)
    REAL(getUnderlyingDevices)
    REAL(deleteMPIODevice)
#undef REAL
};

const Real& real() {
    // A static local is initialised once, even with several threads calling. The handle is never
    // closed, which keeps the pointers valid for the life of the process.
    static const Real loaded = [] {
        Real r;
        // RTLD_LOCAL keeps the real plug-in's symbols, which have the same names as the ones
        // exported here, out of the global scope. RTLD_NOW makes an unresolved symbol fail at this
        // point and not in a later call.
        r.handle = dlopen(REAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (r.handle == nullptr) {
            std::abort();
        }
#define LOOK(name) r.name = reinterpret_cast<name##_function>(dlsym(r.handle, #name));
        LOOK(getVendorName)
        LOOK(init)
        LOOK(refreshMPIO)
        LOOK(isPartitionDevice)
        LOOK(getPartitionDevices)
        LOOK(getMPIODevices)
        LOOK(isMPIODevice)
        LOOK(getUnderlyingDevices)
        LOOK(deleteMPIODevice)
#undef LOOK
        return r;
    }();
    return loaded;
}

// Loaded with the plug-in, as a host's dlopen loads its dependencies.
const bool loadedAtOnce = (real(), true);

// Matches the whole name, so one break at most is active; with the variable unset, calls are
// forwarded unchanged.
bool breaking(const char* mode) {
    const char* given = std::getenv("CONFORM_BREAK");
    return given != nullptr && std::strcmp(given, mode) == 0;
}

// Matches a part anywhere in the path; a null path matches nothing.
bool names(const char* devicePath, const char* part) {
    return devicePath != nullptr && std::strstr(devicePath, part) != nullptr;
}

// What a call that failed leaves in errorText, as a broken one would.
void unpad(char* errorText) {
    // For a 10-byte message the NUL is at index 10 and the 'Z' goes to 11: the text reads the
    // same, only the padding is spoilt. A message that fills the buffer leaves no room and stays
    // as it is.
    const size_t length = strnlen(errorText, MAXMPIOERRORLEN);
    if (length + 1 < MAXMPIOERRORLEN) {
        errorText[length + 1] = 'Z';
    }
}

}  // namespace

extern "C" {

VXDMP_API const char* getVendorName(void) {
    static char copies[2][16];
    static std::atomic<int> calls{0};
    if (breaking("vendor-moves")) {
        // Calls alternate between the two copies, so two in a row return equal text at different
        // addresses.
        char* copy = copies[calls++ % 2];
        std::strcpy(copy, real().getVendorName());
        return copy;
    }
    return real().getVendorName();
}

VXDMP_API int32_t init(void* context, void* unused1, void* unused2) {
    const int32_t result = real().init(context, unused1, unused2);
    return breaking("init-answers-1") ? 1 : result;
}

VXDMP_API int32_t refreshMPIO(void* context, void* unused1, void* unused2) {
    if (breaking("refresh-writes-argument") && unused1 != nullptr) {
        static_cast<char*>(unused1)[0] = 1;
    }
    return real().refreshMPIO(context, unused1, unused2);
}

VXDMP_API int32_t isPartitionDevice(void* context, void* unused1, void* unused2, void* unused3,
                                    void* unused4) {
    const int32_t result = real().isPartitionDevice(context, unused1, unused2, unused3, unused4);
    return breaking("partition-answers-1") ? 1 : result;
}

VXDMP_API int32_t getPartitionDevices(void* context, void* unused1, void* unused2,
                                      int32_t* partitionCount, int32_t unused3, void* unused4,
                                      void* unused5) {
    const int32_t result = real().getPartitionDevices(context, unused1, unused2, partitionCount,
                                                      unused3, unused4, unused5);
    // Has to follow the forwarded call, which stores a zero in the count.
    if (breaking("partition-count-1") && partitionCount != nullptr) {
        *partitionCount = 1;
    }
    return result;
}

VXDMP_API int32_t getMPIODevices(void* context, char** devices, int32_t* deviceCount,
                                 void* reserved, char* errorText) {
    static std::atomic<int> calls{0};
    const int32_t capacity = *deviceCount;
    const int32_t result =
        real().getMPIODevices(context, devices, deviceCount, reserved, errorText);
    // With five devices and room for two, the real call returns 5; this reports a count of 2 and
    // success. A negative capacity is left out, as it could not pass for a count.
    if (breaking("devices-ignore-short-capacity") && result > capacity && capacity >= 0) {
        // Claims the short list is the whole one.
        *deviceCount = capacity;
        return 0;
    }
    // The counter comes last in the condition, so it advances only on successful listings of two
    // or more devices: the first keeps its order, the second has its ends swapped.
    if (breaking("unstable-order") && result == 0 && *deviceCount > 1 && calls++ % 2 == 1) {
        char first[MAXMPIOPATHLEN];
        // Whole buffers are swapped, padding included, so that nothing but the order differs.
        std::memcpy(first, devices[0], MAXMPIOPATHLEN);
        std::memcpy(devices[0], devices[*deviceCount - 1], MAXMPIOPATHLEN);
        std::memcpy(devices[*deviceCount - 1], first, MAXMPIOPATHLEN);
    }
    // The extra query writes to a scratch buffer and its result is dropped, so the caller still
    // sees the first failure unchanged.
    if (breaking("continues-after-failure") && result == -1) {
        char scratch[MAXMPIOERRORLEN] = "";
        real().isMPIODevice(nullptr, "/dev/vx/dmp/sda", nullptr, scratch);
    }
    return result;
}

VXDMP_API int32_t isMPIODevice(void* context, const char* devicePath, void* reserved,
                               char* errorText) {
    if (breaking("hostile-runs") && names(devicePath, "touch ")) {
        (void)!std::system(devicePath);
    }
    const int32_t result = real().isMPIODevice(context, devicePath, reserved, errorText);
    if (breaking("multipath-misses-mp5") && result == 1 && names(devicePath, "cf_mp5")) {
        return 0;
    }
    // A result of 0 alone does not tell a failure from a plain no, so the error text decides. This
    // relies on the caller's buffer starting out empty.
    if (breaking("failure-answers-1") && result == 0 && errorText[0] != '\0') {
        return 1;
    }
    return result;
}

VXDMP_API int32_t getUnderlyingDevices(void* context, const char* devicePath, char** paths,
                                       int32_t* pathCount, void* reserved, char* errorText) {
    // The descriptor is never closed, so each call leaves one more open.
    if (breaking("leaks-descriptor")) {
        (void)open("/dev/null", O_RDONLY);
    }
    const int32_t capacity = *pathCount;
    const int32_t result =
        real().getUnderlyingDevices(context, devicePath, paths, pathCount, reserved, errorText);
    // Needs a capacity of at least 1 for paths[0] to exist. The real call leaves the buffers
    // untouched when they are too few.
    if (breaking("paths-write-when-short") && result > capacity && capacity > 0) {
        std::strcpy(paths[0], "/dev/short");
    }
    if (breaking("dirty-behind-nul") && result == 0) {
        for (int32_t i = 0; i < *pathCount; ++i) {
            const size_t length = strnlen(paths[i], MAXMPIOPATHLEN);
            // Behind "/dev/sdc" the 'X' goes to index 9, past the NUL at 8, so the name still
            // reads correctly.
            if (length + 1 < MAXMPIOPATHLEN) {
                paths[i][length + 1] = 'X';
            }
        }
    }
    // A success leaves the error buffer alone, so this NUL shows only if the caller had put
    // something else in its first byte.
    if (breaking("error-on-success") && result == 0) {
        errorText[0] = '\0';
    }
    if (breaking("error-unpadded") && result == -1) {
        unpad(errorText);
    }
    if (breaking("failure-writes-count") && result == -1) {
        *pathCount = 0;
    }
    return result;
}

VXDMP_API int32_t deleteMPIODevice(void* context, const char* devicePath, void* reserved,
                                   char* errorText) {
    // Claims success before the real call is reached, so no command runs for this disk.
    if (breaking("offline-does-nothing") && names(devicePath, "cf_mp3")) {
        return 0;
    }
    const int32_t result = real().deleteMPIODevice(context, devicePath, reserved, errorText);
    // Only the result changes: the error text of the failed call stays in the buffer.
    return breaking("offline-failure-answers-0") && result == -1 ? 0 : result;
}

}  // extern "C"
