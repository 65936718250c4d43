// Small file-system helpers over POSIX, shared by the core's stores and the shell's files.
//
// Every failure is a std::error_code in the system category holding the errno value; turn it into
// the text that users see with os_error_text. None of these functions throws or keeps state; all
// are safe to call from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/expected.h"

namespace corvane::core::fs_util {

// "{description} (os error {n})": the C library's description of the errno value, then the number,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& error);

// The path as UTF-8 text for messages; bytes that are not valid UTF-8 become U+FFFD.
std::string path_display(const std::filesystem::path& path);


// The whole file's bytes. Fails on a missing file, no permission, a directory (EISDIR), anything
// else that is not a regular file (EINVAL: a FIFO or a device, which could block or never end),
// or a read error.
Expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// How write_file_atomically applies its mode to the new file.
enum class ModeRule {
    MaskedByUmask,  // created with the mode as narrowed by the process's file-creation mask
    Exact,          // exactly the mode, whatever the mask
};

// Replaces the file at `path` with `bytes`: a temporary file in the same directory, created with
// `mode` (see ModeRule), written whole, flushed to stable storage, renamed over `path`, and the
// directory flushed. The replaced file's permissions do not carry over, so a wider existing file is
// narrowed. The parent directory is not created. On any failure before the rename the temporary
// file is removed and the old file at `path` is left as it was; the error names the failing system
// call's errno.
Expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      ModeRule rule = ModeRule::MaskedByUmask);

// Creates the directory and every missing parent, each with `mode` before the file-creation mask
// (0777 unless told otherwise). A directory that already exists is success; an existing
// non-directory at `path` fails with EEXIST, a non-directory among the parents with ENOTDIR.
Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                 mode_t mode = 0777);

// Deletes one file. A file that is not there counts as success.
Expected<void, std::error_code> remove_file(const std::filesystem::path& path);

}  // namespace corvane::core::fs_util
