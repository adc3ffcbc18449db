// SPDX-License-Identifier: Apache-2.0
/* A plug-in built against a newer libstdc++ than this system has. */
int vxdmp_needs_a_newer_libstdcxx(void);

int init(void* context, void* unused1, void* unused2) {
    (void)context;
    (void)unused1;
    (void)unused2;
    return vxdmp_needs_a_newer_libstdcxx();
}
