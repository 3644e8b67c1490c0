/* loadmark: an LD_PRELOAD shim that notes when a WebKitGTK program asks a
 * view to load a URI, which splits a peer's start-up into the program's own
 * part (exec to its first load request) and the engine's (that request to the
 * page). Each call appends "load_uri <CLOCK_MONOTONIC ns> <uri>" to the file
 * named by BENCH_LOADMARK, then goes on to WebKit's own function. Programs
 * that never call it (Chromium) are untouched.
 *
 * Only the launched process is traced: the constructor takes both variables
 * out of the environment, so the engine's helper processes (which a sandbox
 * would not let read this file anyway) start without the shim. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int fd = -1;

__attribute__((constructor)) static void loadmark_init(void)
{
    const char* path = getenv("BENCH_LOADMARK");
    if (path && *path)
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    unsetenv("BENCH_LOADMARK");
    unsetenv("LD_PRELOAD");
}

void webkit_web_view_load_uri(void* view, const char* uri)
{
    static void (*real)(void*, const char*);
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    if (fd >= 0) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        char buf[512];
        int n = snprintf(buf, sizeof buf, "load_uri %lld %.400s\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec,
            uri ? uri : "");
        if (n > 0 && write(fd, buf, (size_t)n) != n) { /* best effort */
        }
    }
    if (real)
        real(view, uri);
}
