// The program's one log: `corvane.log` in the folder `logs` of the home directory.
//
// Each line is the Unix time in whole seconds, one blank, the message and a line feed. The file
// only grows; nothing truncates, rotates or reads it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "corvane/shell/env.h"

namespace corvane::shell::log {

// Appends one line for `message` to <home>/logs/corvane.log, creating the folder (with missing
// parents, each mode 0700 whatever the umask) and the file (mode 0666 before the umask) when
// needed. A link in the file's place is followed only under the rule of fs_util::append_file.
// Never fails towards the caller: a folder that cannot be created, a file that cannot be opened
// or a failed write lose the line quietly.
//
// Any thread may call it at any time; it takes no lock and keeps no state. The whole line reaches
// the file through one write(2) on a descriptor opened with O_APPEND, so lines written at the
// same moment by different threads or processes never mix within the file. The folder and the
// file are reached through the environment's file system and the time is its clock; the runtime
// passes the environment it was assembled with.
void log_line(const std::filesystem::path& home, std::string_view message, Env& env);

// The line that `log_line` writes at time `now`, line feed included. A time before the Unix epoch
// counts as second 0.
std::string format_line(std::chrono::system_clock::time_point now, std::string_view message);

}  // namespace corvane::shell::log
