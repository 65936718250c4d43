/* Start-up time of a server program: the time from spawning it to the moment its Nth line of
 * standard output (its "listening" banner) can be read from a pipe. The program inherits this
 * process's environment; it is killed after each start.
 *
 * Usage: corvane_startup_probe RUNS LINE PROGRAM [ARGS...]
 * Prints "starts=RUNS median_ms=.. p10_ms=.. p90_ms=.. min_ms=.. max_ms=..". Three warm-up starts
 * (page cache, dynamic loader caches) come first and are not counted. Exit status 1 when a start
 * ends before printing LINE lines. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

/* One start; returns the milliseconds to the LINEth line, or a negative value on failure. */
static double one_start(int line, char** argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid;
    double t0 = now_ms();
    int rc = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        fprintf(stderr, "spawn %s: %s\n", argv[0], strerror(rc));
        return -1;
    }
    int seen = 0;
    double elapsed = -1;
    char buffer[4096];
    while (seen < line) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n' && ++seen == line) break;
        }
        if (seen >= line) elapsed = now_ms() - t0;
    }
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    return elapsed;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s RUNS LINE PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    int runs = atoi(argv[1]);
    int line = atoi(argv[2]);
    if (runs < 1 || line < 1) return 2;
    double* times = calloc((size_t)runs, sizeof *times);
    for (int i = -3; i < runs; ++i) {
        double ms = one_start(line, argv + 3);
        if (ms < 0) {
            fprintf(stderr, "%s ended before printing %d line(s)\n", argv[3], line);
            return 1;
        }
        if (i >= 0) times[i] = ms;
    }
    qsort(times, (size_t)runs, sizeof *times, compare);
    printf("starts=%d median_ms=%.2f p10_ms=%.2f p90_ms=%.2f min_ms=%.2f max_ms=%.2f\n", runs,
           times[runs / 2], times[runs / 10], times[runs * 9 / 10], times[0], times[runs - 1]);
    free(times);
    return 0;
}
