/*
 * Turns termination signals into an event-loop callback through a self-pipe: the handler writes
 * one byte to the non-blocking write end, and a socket notifier on the read end drains it and
 * calls quit. catch_quit_signals must run first.
 */
#include "quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

namespace corvane::app::desktop {
namespace {

// The pipe's ends: written by the handler, read on the event loop.
int noted_read = -1;
int noted_write = -1;

void note(int) {
    // write may change errno, and the interrupted code must see its own.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a note: nothing is lost.
    if (::write(noted_write, &byte, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

bool catch_quit_signals() {
    if (noted_read >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    noted_read = fds[0];
    noted_write = fds[1];
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

void on_quit_signal(QObject* context, std::function<void()> quit) {
    if (noted_read < 0) return;
    auto* notifier = new QSocketNotifier(noted_read, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [quit = std::move(quit)] {
        char bytes[64];
        // Every byte is drained so the notifier does not fire again for notes already handled;
        // several signals give one call.
        while (::read(noted_read, bytes, sizeof(bytes)) > 0) {
        }
        quit();
    });
}

}  // namespace corvane::app::desktop
