/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the probe: the first folder it makes, it then signals
 * itself with SIGTERM, as a user's Ctrl-C or a service manager's stop can
 * land between the folder's making and its registration for removal. The
 * programs the probe starts do not inherit it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

int mkdirat(int folder, const char* name, mode_t mode) {
    static int (*real)(int, const char*, mode_t);
    static int fired;
    if (real == NULL) {
        real = (int (*)(int, const char*, mode_t))dlsym(RTLD_NEXT, "mkdirat");
    }
    const int made = real(folder, name, mode);
    if (made == 0 && !fired) {
        fired = 1;
        unsetenv("LD_PRELOAD");
        raise(SIGTERM);
    }
    return made;
}
