/* SPDX-License-Identifier: Apache-2.0 */
/* Preloaded into the probe: the call that VXDMP_FAILING_CALL names, as
 * NAME:N, fails its Nth time with the errno a full system gives it, so
 * that each step of starting the plug-in's process can be seen to fail.
 * The programs the probe starts do not inherit it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char failing[32];
static int failingTime;

__attribute__((constructor)) static void takeFailingCall(void) {
    const char* named = getenv("VXDMP_FAILING_CALL");
    const char* colon = named != NULL ? strchr(named, ':') : NULL;
    if (colon != NULL && (size_t)(colon - named) < sizeof failing) {
        memcpy(failing, named, (size_t)(colon - named));
        failingTime = atoi(colon + 1);
    }
    unsetenv("LD_PRELOAD");
    unsetenv("VXDMP_FAILING_CALL");
}

/* Whether this call of `name` is the one to fail; counts every call. */
static int failsNow(const char* name) {
    static int calls;
    return strcmp(name, failing) == 0 && ++calls == failingTime;
}

int pipe2(int fds[2], int flags) {
    static int (*real)(int*, int);
    if (failsNow("pipe2")) {
        errno = EMFILE;
        return -1;
    }
    if (real == NULL) {
        real = (int (*)(int*, int))dlsym(RTLD_NEXT, "pipe2");
    }
    return real(fds, flags);
}

int socketpair(int domain, int type, int protocol, int fds[2]) {
    static int (*real)(int, int, int, int*);
    if (failsNow("socketpair")) {
        errno = EMFILE;
        return -1;
    }
    if (real == NULL) {
        real = (int (*)(int, int, int, int*))dlsym(RTLD_NEXT, "socketpair");
    }
    return real(domain, type, protocol, fds);
}

pid_t fork(void) {
    static pid_t (*real)(void);
    if (failsNow("fork")) {
        errno = EAGAIN;
        return -1;
    }
    if (real == NULL) {
        real = (pid_t(*)(void))dlsym(RTLD_NEXT, "fork");
    }
    return real();
}

int fexecve(int fd, char* const argv[], char* const envp[]) {
    static int (*real)(int, char* const*, char* const*);
    if (failsNow("fexecve")) {
        errno = EACCES;
        return -1;
    }
    if (real == NULL) {
        real = (int (*)(int, char* const*, char* const*))dlsym(RTLD_NEXT, "fexecve");
    }
    return real(fd, argv, envp);
}
