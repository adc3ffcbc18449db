/* SPDX-License-Identifier: Apache-2.0 */
/* A volume manager of fixed answers for the benchmarks, cheaper to start
 * than /bin/true: linked statically, it needs no loader. As vxdisk list it
 * prints the file FAKE_VX_LISTING; asked about one disk, by either name, it
 * gives a detail of two paths. What the plug-in then costs beside the
 * commands is not hidden by the cost of a simulator. With FAKE_VX_ERROR,
 * vxdisk list also writes that file on standard error: a text as large as
 * the benchmark needs, for what the probe holds of it. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void say(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(1, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= (size_t)n;
    }
}

static int copyFile(const char* path, int to) {
    const int fd = path != NULL ? open(path, O_RDONLY) : -1;
    char buffer[65536];
    ssize_t n = 0;
    if (fd < 0) {
        return 2;
    }
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        if (write(to, buffer, (size_t)n) != n) {
            close(fd);
            return 1;
        }
    }
    close(fd);
    return 0;
}

static int printListing(void) {
    const char* error = getenv("FAKE_VX_ERROR");
    if (error != NULL && copyFile(error, 2) != 0) {
        return 2;
    }
    return copyFile(getenv("FAKE_VX_LISTING"), 1);
}

int main(int argc, char** argv) {
    const char* program = strrchr(argv[0], '/') != NULL ? strrchr(argv[0], '/') + 1 : argv[0];
    if (strcmp(program, "vxdisk") == 0 && argc == 2 && strcmp(argv[1], "list") == 0) {
        return printListing();
    }
    if (strcmp(program, "vxdisk") == 0 && argc == 3) {
        say("Device:    disk\nnumpaths:   2\nsda             state=enabled   type=primary\n"
            "sdb             state=enabled   type=secondary\n");
        return 0;
    }
    if (strcmp(program, "vxdmpadm") == 0 && argc == 3) {
        say("NAME         STATE[A]   PATH-TYPE[M] CTLR-NAME  ENCLR-TYPE   ENCLR-NAME    ATTRS\n"
            "================================================================================\n"
            "sda          ENABLED(A) PRIMARY      c0         EMC          emc0          -\n"
            "sdb          ENABLED    SECONDARY    c1         EMC          emc0          -\n");
        return 0;
    }
    return 2;
}
