/* A slow disk for one process, loaded with LD_PRELOAD: each fsync and fdatasync first waits
   KW_SLOW_SYNC_MS milliseconds, as the flush of an SD card or a busy disk makes the caller wait,
   and then syncs. With KW_SLOW_SYNC_LOG set, each one appends a line with the path of what it
   syncs before it waits, so that a test can kill the process in the middle of a chosen one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void slow_down(int fd) {
    const char *log = getenv("KW_SLOW_SYNC_LOG");
    if (log != NULL) {
        char link[64], line[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, line, sizeof line - 2);
        if (n < 0) n = 0;
        line[n++] = '\n';
        int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (out >= 0) {
            ssize_t written = write(out, line, (size_t)n);
            (void)written;
            close(out);
        }
    }
    const char *ms = getenv("KW_SLOW_SYNC_MS");
    long delay = ms != NULL ? strtol(ms, NULL, 10) : 0;
    if (delay > 0) {
        struct timespec t = {delay / 1000, (delay % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0) {
        }
    }
}

int fsync(int fd) {
    static int (*real)(int);
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slow_down(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slow_down(fd);
    return real(fd);
}
