// What the program makes sure of before anything else runs: standard streams that are open, and
// writes to a gone reader that fail instead of ending the process.
#pragma once

namespace corvane::app {

// Opens each of the standard descriptors 0, 1 and 2 that is closed on /dev/null (read-only for
// standard input, write-only for the other two), and ignores SIGPIPE for the whole process.
//
// Launchers and service managers may start the program with a stream closed; the first file or
// socket opened afterwards would then take that number, and a banner or error line meant for the
// stream would land in the log or on a client's connection. Call it first thing in `main`, before
// any descriptor is opened and before any other thread starts. Never fails: a descriptor that
// cannot be opened is left as it was.
void prepare_process();

}  // namespace corvane::app
