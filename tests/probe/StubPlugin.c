// SPDX-License-Identifier: Apache-2.0
/* A plug-in that lacks deleteMPIODevice, for the probe's tests. Built with
 * STUB_LAZY it has one, which calls a function no library defines: bound
 * lazily, as without -z now, it loads only where symbols are not bound at
 * load time. */
#include <stdint.h>

const char* getVendorName(void) {
    return "Partial";
}
int32_t init(void* c, void* a, void* b) {
    (void)c, (void)a, (void)b;
    return 0;
}
int32_t refreshMPIO(void* c, void* a, void* b) {
    (void)c, (void)a, (void)b;
    return 0;
}
int32_t isPartitionDevice(void* c, void* a, void* b, void* d, void* e) {
    (void)c, (void)a, (void)b, (void)d, (void)e;
    return 0;
}
int32_t getPartitionDevices(void* c, void* a, void* b, int32_t* n, int32_t i, void* d, void* e) {
    (void)c, (void)a, (void)b, (void)i, (void)d, (void)e;
    if (n)
        *n = 0;
    return 0;
}
int32_t getMPIODevices(void* c, char** d, int32_t* n, void* r, char* e) {
    (void)c, (void)d, (void)r, (void)e;
    *n = 0;
    return 0;
}
int32_t isMPIODevice(void* c, const char* p, void* r, char* e) {
    (void)c, (void)p, (void)r, (void)e;
    return 0;
}
int32_t getUnderlyingDevices(void* c, const char* p, char** d, int32_t* n, void* r, char* e) {
    (void)c, (void)p, (void)d, (void)r, (void)e;
    *n = 0;
    return 0;
}

#ifdef STUB_LAZY
void vxdmp_function_nobody_defines(void);
int32_t deleteMPIODevice(void* c, const char* p, void* r, char* e) {
    (void)c, (void)p, (void)r, (void)e;
    vxdmp_function_nobody_defines();
    return 0;
}
#endif
