// The headless mode: the local HTTP API alone, without the desktop, on the main thread.
#pragma once

#include "corvane/shell/runtime/assemble.h"

namespace corvane::shell::runtime {

// Runs the local HTTP API alone on the calling (main) thread, never returning: prints
// "corvane {version} starting (paired={}, update={})" under the web-state lock, logs
// "start mode=headless", binds 127.0.0.1:{port}, prints "local web on http://127.0.0.1:{port}/
// (6 routes, read-only mirror + local actions only)" and serves. Each banner line is flushed at its
// line feed. A bind failure prints "bind loopback: {error}" on standard error and exits with
// status 1; a banner that cannot be written (other than to a closed standard output) exits with
// status 1. Expects SIGPIPE to be ignored already (the program entry does that first thing, in
// both modes), so a client that has gone away fails a write instead of ending the process.
[[noreturn]] void run_headless(Assembled assembled);

}  // namespace corvane::shell::runtime
