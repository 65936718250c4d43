// The file system as the stores, the settings and the log see it: a small interface handed in by
// whoever builds them, with the POSIX implementation as the default. Tests hand in a fake that
// fails on demand instead of changing the process (umask, file-size limits, permissions).
//
// Every failure is a std::error_code in the system category holding the errno value (show it with
// posix::os_error_text). The operations have the meaning of the fs_util functions of the same
// name; see fs_util.h for the details of each.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/expected.h"
#include "corvane/core/fs_util.h"

namespace corvane::core::files {

using fs_util::ModeRule;

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The whole file; a file larger than fs_util::kReadLimit fails with EFBIG unread.
    virtual Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) = 0;
    // Atomic replacement (temporary file, flush, rename, directory flush); through a symbolic
    // link to the file it names only when the link may be followed (this user's, in a folder no
    // other user can write), else the link itself is replaced. On failure the old file is left as
    // it was.
    virtual Expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                         std::string_view bytes, mode_t mode,
                                                         ModeRule rule) = 0;
    // The directory and every missing parent, each created private to this user (`mode` narrowed
    // to fs_util::kPrivateFolderMode); an existing directory is success and keeps its mode.
    virtual Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                             mode_t mode) = 0;
    // Deletes one file; a missing file is success, whatever the file system says to its unlink.
    virtual Expected<void, std::error_code> remove_file(const std::filesystem::path& path) = 0;
    // Deletes the temporary files that killed replacements of `path` left behind in the folder of
    // `path` (never in a link target's folder); best effort.
    virtual void remove_leftovers(const std::filesystem::path& path) = 0;
    // Appends `bytes` with one write on an O_APPEND descriptor, creating the file with `mode`
    // before the file-creation mask; a link that may not be followed is replaced, not written
    // through.
    virtual Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                                        std::string_view bytes, mode_t mode) = 0;

  protected:
    FileSystem() = default;
    FileSystem(const FileSystem&) = default;
    FileSystem& operator=(const FileSystem&) = default;
};

// The real file system through fs_util. One object for the whole process, never destroyed before
// the process ends; any thread may use it at any time. Its one state is the home (use_home).
FileSystem& posix_file_system();

// Opens `home` under the home rule (fs_util::open_home) and makes it the home of
// posix_file_system(): from then on every path under `home`, spelled as `home` is spelled, is used
// relative to that one open folder (the fs_util *_in functions), so no folder renamed on the way
// afterwards can lead it elsewhere. The text of the refusal when the home fails the rule; every
// operation under it then fails with EPERM. A home that cannot be reached or made is no refusal:
// every operation under it fails with that error. Asked again for the same home, it keeps the
// folder opened first; another home takes its place.
Expected<void, std::string> use_home(const std::filesystem::path& home);

}  // namespace corvane::core::files
