/* SPDX-License-Identifier: Apache-2.0 */
/* The header in a host that has an init of its own: with
 * VXDMP_NO_PROTOTYPES it gives the entry points' types and constants alone.
 * Compiled as every C and C++ standard a host may use. */
#define VXDMP_NO_PROTOTYPES
#include "VeritasDMP.h"

static int init(void) {
    return MAXMPIOPATHLEN + MAXMPIOERRORLEN;
}

/* What dlsym returns, stored as POSIX has it: ISO C converts no object
 * pointer to a function pointer. */
int hostUsesTheTypes(void* symbol);
int hostUsesTheTypes(void* symbol) {
    getMPIODevices_function devices;
    isMPIODevice_function multipath;
    init_function setUp;
    *(void**)&devices = symbol;
    *(void**)&multipath = symbol;
    *(void**)&setUp = symbol;
    return (devices != 0) + (multipath != 0) + (setUp != 0) + init();
}
