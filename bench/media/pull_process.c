/* One process that pulls RTSP streams through the SDK's flat API and nothing else, for the
 * whole-process receive benchmark: pull_process URL MODE UNITS [PULLS] [LIMIT_S].
 * Opens PULLS pulls of URL (MODE 1 TCP, 0 UDP), waits until each pull has delivered UNITS video
 * units after its parameter record (or LIMIT_S seconds passed), stops them and prints
 * "units=<total> lost=<missing>" on standard output. */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <netsdk/netsdk.h>

typedef struct {
    atomic_long units;
    atomic_int records;
} Counter;

static long OnData(CRtspPullClass* pull, long type, void* data, long length, FRAME_INFO* info) {
    (void)pull;
    (void)data;
    (void)length;
    Counter* c = (Counter*)info->user;
    if (type == STREAM_DATA_AV_PARAM)
        atomic_fetch_add(&c->records, 1);
    else if (type == STREAM_DATA_VIDEO && atomic_load(&c->records) == 1)
        atomic_fetch_add(&c->units, 1);
    return 0;
}

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s URL MODE UNITS [PULLS] [LIMIT_S]\n", argv[0]);
        return 2;
    }
    const char* url = argv[1];
    const int mode = atoi(argv[2]);
    const long want = atol(argv[3]);
    const int pulls = argc > 4 ? atoi(argv[4]) : 1;
    const double limit = argc > 5 ? atof(argv[5]) : 120.0;
    if (pulls < 1 || want < 1) return 2;
    Counter* counters = calloc((size_t)pulls, sizeof *counters);
    REALPLAY_HANDLE* handles = calloc((size_t)pulls, sizeof *handles);
    if (counters == NULL || handles == NULL || NetSdk_Init() != 0) return 1;
    for (int i = 0; i < pulls; ++i)
        handles[i] = NetSdk_RealPlayByUrl(url, "", "", mode, OnData, &counters[i]);
    const double end = Now() + limit;
    for (;;) {
        int done = 1;
        for (int i = 0; i < pulls && done; ++i) done = atomic_load(&counters[i].units) >= want;
        if (done || Now() > end) break;
        struct timespec pause = {0, 50 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    long total = 0, lost = 0;
    for (int i = 0; i < pulls; ++i) {
        NetSdk_StopRealPlay(handles[i]);
        const long got = atomic_load(&counters[i].units);
        total += got;
        if (got < want) lost += want - got;
    }
    NetSdk_Cleanup();
    printf("units=%ld lost=%ld\n", total, lost);
    free(counters);
    free(handles);
    return 0;
}
