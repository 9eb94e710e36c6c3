// Watches an X screen and a process: prints a line whenever the screen's pixels or the
// process's thread count change, or its resident memory moved by 1 MB since the last line (the
// time in ms on the monotonic clock, a hash of the screen, the mean colour of its centre's
// 64 x 64 pixels, the process's resident and most resident memory, its threads). Ends when the
// process does or after `seconds`.
//   cc -O2 screen_changes.c -o screen_changes -lX11 -lXext
//   DISPLAY=:N screen_changes <pid> [seconds]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Resident kB and threads of the process; 0 when it is gone.
static long Resident(int pid, int* threads)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return 0;
    long kb = 0;
    while (fgets(line, sizeof line, f)) {
        if (!strncmp(line, "VmRSS:", 6))
            kb = atol(line + 6);
        else if (!strncmp(line, "Threads:", 8))
            *threads = atoi(line + 8);
    }
    fclose(f);
    return kb;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const int pid = atoi(argv[1]);
    const double seconds = argc > 2 ? atof(argv[2]) : 600;
    Display* d = XOpenDisplay(NULL);
    if (!d || !XShmQueryExtension(d))
        return 1;
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XShmSegmentInfo info;
    XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, NULL, &info, w, h);
    info.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * h, IPC_CREAT | 0600);
    info.shmaddr = img->data = shmat(info.shmid, NULL, 0);
    info.readOnly = False;
    XShmAttach(d, &info);
    shmctl(info.shmid, IPC_RMID, NULL);
    const double start = Now();
    uint64_t last = 0;
    long peak = 0, lastKb = 0;
    int threads = 0, lastThreads = -1;
    while (Now() - start < seconds * 1000) {
        long kb = Resident(pid, &threads);
        if (!kb)
            break;
        if (kb > peak)
            peak = kb;
        XShmGetImage(d, RootWindow(d, screen), img, 0, 0, AllPlanes);
        uint64_t hash = 1469598103934665603ull;
        const uint64_t* p = (const uint64_t*)img->data;
        const size_t n = (size_t)img->bytes_per_line * h / 8;
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
        if (hash != last || threads != lastThreads || labs(kb - lastKb) >= 1024) {
            unsigned long sum[3] = {0, 0, 0};
            for (int y = h / 2 - 32; y < h / 2 + 32; ++y)
                for (int x = w / 2 - 32; x < w / 2 + 32; ++x) {
                    const unsigned long px = XGetPixel(img, x, y);
                    sum[0] += (px >> 16) & 0xFF, sum[1] += (px >> 8) & 0xFF, sum[2] += px & 0xFF;
                }
            printf("%.1f %016llx centre %lu,%lu,%lu rss_kb %ld peak_kb %ld threads %d\n", Now(),
                   (unsigned long long)hash, sum[0] / 4096, sum[1] / 4096, sum[2] / 4096, kb, peak, threads);
            fflush(stdout);
            last = hash;
            lastThreads = threads;
            lastKb = kb;
        }
        usleep(2000);
    }
    return 0;
}
