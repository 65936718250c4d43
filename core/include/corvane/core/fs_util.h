// The POSIX file operations behind the default FileSystem (file_system.h). Code that keeps state in
// files takes a FileSystem instead of calling these directly, so that tests can hand in a fake.
//
// Every failure is a std::error_code in the system category holding the errno value; turn it into
// the text that users see with posix::os_error_text. None of these functions throws or keeps
// state; all are safe to call from any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/expected.h"
#include "corvane/core/posix.h"

namespace corvane::core::fs_util {

// The largest file read_file reads. The JSON files the program reads are a few hundred bytes by
// nature; a larger one is damage or an attack, and reading it whole could exhaust memory.
inline constexpr std::size_t kReadLimit = 1 << 20;

// The path as UTF-8 text for messages; bytes that are not valid UTF-8 become U+FFFD.
std::string path_display(const std::filesystem::path& path);

// The whole file's bytes. Fails on a missing file, no permission, a directory (EISDIR), anything
// else that is not a regular file (EINVAL: a FIFO or a device, which could block or never end),
// a file larger than kReadLimit bytes (EFBIG, found without reading it), or a read error.
Expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// How write_file_atomically applies its mode to the new file.
enum class ModeRule {
    MaskedByUmask,  // created with the mode as narrowed by the process's file-creation mask
    Exact,          // exactly the mode, whatever the mask
};

// The mode of every folder make_directories creates: private to this user whatever the process's
// file-creation mask, so that no other user can replace or plant files in it.
inline constexpr mode_t kPrivateFolderMode = 0700;

// Replaces the file at `path` with `bytes`: a temporary file in the same directory, created with
// `mode` (see ModeRule), written whole, flushed to stable storage, renamed over `path`, and the
// directory flushed. The replaced file's permissions do not carry over, so a wider existing file is
// narrowed. The parent directory is not created. On any failure before the rename the temporary
// file is removed and the old file at `path` is left as it was; the error names the failing system
// call's errno.
//
// A symbolic link is followed only when this user made it and its folder can be written by no
// other user (owned by this user or root, without group or other write permission); for a chain
// of links, every link in it. When `path` is such a link (or chain) to a regular file or to
// nothing yet, the file it finally names is replaced the same way in that file's own directory,
// the link stays, and the new file is never wider in mode than the file it replaces. Any other
// link (one that another user made or could have changed, or one to a device, a FIFO or a
// directory) is itself replaced by the new file, and nothing is written through it. A link loop
// fails with ELOOP.
//
// The temporary file is named "." + file name + ".tmp-{pid}-{n}"; a writer killed before the
// rename leaves it behind, and remove_leftovers clears it.
Expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path,
                                                      std::string_view bytes, mode_t mode,
                                                      ModeRule rule = ModeRule::MaskedByUmask);

// Creates the directory and every missing parent, each with `mode` narrowed to kPrivateFolderMode
// and then by the file-creation mask. A directory that already exists is success and keeps its
// mode; an existing non-directory at `path` fails with EEXIST, a non-directory among the parents
// with ENOTDIR.
Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                 mode_t mode = kPrivateFolderMode);

// Deletes one file. A file that is not there counts as success, also when the file system refuses
// the unlink before looking the name up (EROFS on a read-only file system).
Expected<void, std::error_code> remove_file(const std::filesystem::path& path);

// Deletes what killed runs of write_file_atomically(path, ...) left behind in the directory of
// `path` (never in a link target's directory: a link there may be another user's): every entry
// whose name has the temporary-file form for that file name and that is a regular file owned by
// this process's user. Best effort: a directory that cannot be listed or an entry that cannot be
// deleted is skipped.
void remove_leftovers(const std::filesystem::path& path);

// Appends `bytes` to the file with one write(2) on a descriptor opened with O_APPEND, creating the
// file with `mode` before the file-creation mask. A symbolic link is followed under the rule of
// write_file_atomically; a link that may not be followed is replaced by a new file, and nothing is
// appended through it. A FIFO in the file's place fails (EAGAIN or ENXIO) rather than waiting for
// a reader. A short write is not retried: a second write could land between another writer's
// lines.
Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                            std::string_view bytes, mode_t mode = 0666);

// Why a home folder cannot be used (open_home).
struct HomeProblem {
    // The home or a folder on the way to it fails the home rule: the program refuses to run.
    // Otherwise the home could not be reached or made, and `error` says why.
    bool unsafe = false;
    std::string text;  // names the folder and what is wrong with it
    std::error_code error;
};

// Opens the home folder once, after checking it and every folder on the way to it (a relative
// `home` lies in the working folder, whose own way is checked too; a link on the way is followed):
// each must belong to this user or root, and the home can be written by no other user. A folder on
// the way that others can write is passed only when it is sticky and the next one down is this
// user's. Group write counts as other users' unless the group is this user's private one (their
// primary group, with no other member and no other user's primary group). Missing folders are made
// (kPrivateFolderMode) after the existing part has passed. The descriptor is opened with
// O_DIRECTORY and O_NOFOLLOW, so that every later use relative to it (the *_in functions) reaches
// this folder whatever is renamed on the way afterwards.
Expected<posix::UniqueFd, HomeProblem> open_home(const std::filesystem::path& home);

// The operations above on `relative`, a path inside the open folder `home`. A folder on the way
// inside it is entered only when it is a real folder of this user or a link that
// write_file_atomically would follow; anything else fails with EPERM, except in
// make_directories_in, which replaces it (a file or link is deleted, a foreign folder removed when
// empty) and makes its own folder. The last name follows the rules of the functions above, with
// every check and use relative to one open folder.
Expected<std::string, std::error_code> read_file_in(int home,
                                                    const std::filesystem::path& relative);
Expected<void, std::error_code> write_file_atomically_in(int home,
                                                         const std::filesystem::path& relative,
                                                         std::string_view bytes, mode_t mode,
                                                         ModeRule rule);
Expected<void, std::error_code> make_directories_in(int home, const std::filesystem::path& relative,
                                                    mode_t mode);
Expected<void, std::error_code> remove_file_in(int home, const std::filesystem::path& relative);
void remove_leftovers_in(int home, const std::filesystem::path& relative);
Expected<void, std::error_code> append_file_in(int home, const std::filesystem::path& relative,
                                               std::string_view bytes, mode_t mode);

}  // namespace corvane::core::fs_util
