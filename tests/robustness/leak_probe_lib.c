/* Preloaded into the program under test when it is built with AddressSanitizer: runs
 * LeakSanitizer's check on request, while the program keeps running. The headless program never
 * exits by itself, so the check that sanitizers make at exit would never happen.
 *
 * With CORVANE_LEAK_PROBE_FIFO and CORVANE_LEAK_PROBE_OUT set, a thread waits for a byte on the
 * FIFO, runs the check (its report goes to standard error as usual) and writes "0\n" (no leaks)
 * or "1\n" to the OUT file; then it waits for the next byte. */
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

static const char* fifo_path;
static const char* out_path;

static void* probe(void* unused) {
    (void)unused;
    for (;;) {
        const int fifo = open(fifo_path, O_RDONLY | O_CLOEXEC);
        if (fifo < 0) {
            return NULL;
        }
        char byte;
        const ssize_t n = read(fifo, &byte, 1);
        close(fifo);
        if (n != 1) {
            continue;
        }
        const int leaked =
            __lsan_do_recoverable_leak_check ? __lsan_do_recoverable_leak_check() : -1;
        FILE* out = fopen(out_path, "we");
        if (out) {
            fprintf(out, "%d\n", leaked != 0 ? (leaked < 0 ? 2 : 1) : 0);
            fclose(out);
        }
    }
}

__attribute__((constructor)) static void start_probe(void) {
    fifo_path = getenv("CORVANE_LEAK_PROBE_FIFO");
    out_path = getenv("CORVANE_LEAK_PROBE_OUT");
    if (!fifo_path || !out_path) {
        return;
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, probe, NULL) == 0) {
        pthread_detach(thread);
    }
}
