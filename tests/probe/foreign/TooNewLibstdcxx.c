// SPDX-License-Identifier: Apache-2.0
/* Stands in for a libstdc++ newer than any system's: the plug-in linked to
 * it needs the version GLIBCXX_3.4.99, which the real libstdc++.so.6 that the
 * probe runs with lacks. */
int vxdmp_needs_a_newer_libstdcxx(void) {
    return 0;
}
