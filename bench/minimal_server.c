/* The reference point for the loopback API's throughput: the least a server can do while keeping
 * the program's one-connection-at-a-time design. One thread, one connection at a time: accept,
 * read once, write a fixed reply, close. No parsing, no routing, no locking, no allocation.
 *
 * Usage: corvane_minimal_server PORT [REPLY_FILE]
 *   PORT        port on 127.0.0.1; 0 lets the system choose.
 *   REPLY_FILE  the exact bytes to answer every request with (the benchmark script captures the
 *               program's own status reply, so both servers write the same bytes). Without it a
 *               status reply of a fresh runtime is used.
 *
 * After the listener is bound it writes one line to standard output, "listening on
 * http://127.0.0.1:{port}/", with the port actually bound, and flushes it. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char default_reply[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: application/json\r\n"
    "Content-Length: 149\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"link_id\":null,\"paired\":false,\"pending_code\":null,\"pending_expires_at\":null,"
    "\"session_active\":false,\"update_verdict\":\"not_checked\",\"version\":\"0.2.0\"}";

static char reply_buffer[65536];

static size_t load_reply(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        perror(path);
        exit(2);
    }
    size_t size = fread(reply_buffer, 1, sizeof reply_buffer, file);
    if (ferror(file) || size == 0 || size == sizeof reply_buffer) {
        fprintf(stderr, "%s: empty, unreadable or too large\n", path);
        exit(2);
    }
    fclose(file);
    return size;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s PORT [REPLY_FILE]\n", argv[0]);
        return 2;
    }
    const char* reply = default_reply;
    size_t reply_size = sizeof default_reply - 1;
    if (argc == 3) {
        reply_size = load_reply(argv[2]);
        reply = reply_buffer;
    }

    /* A client that hangs up early must cost a failed write, not the process. */
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        perror("socket");
        return 1;
    }
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 128) != 0) {
        perror("bind loopback");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, (struct sockaddr*)&address, &length);
    printf("listening on http://127.0.0.1:%u/\n", (unsigned)ntohs(address.sin_port));
    fflush(stdout);

    static char request[8192];
    for (;;) {
        int connection = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (connection < 0) continue;
        if (read(connection, request, sizeof request) >= 0) {
            size_t sent = 0;
            while (sent < reply_size) {
                ssize_t n = write(connection, reply + sent, reply_size - sent);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                sent += (size_t)n;
            }
        }
        close(connection);
    }
}
