/*
 * Creates the sealed-blob directory and writes a blob into it under a name taken from the hex hash
 * of the blob's own bytes. Filesystem errors come back as text that names the failed step.
 */
#include "corvane/core/sealed.h"

#include "corvane/core/contract.h"
#include "corvane/core/fs_util.h"
#include "corvane/core/posix.h"

namespace corvane::core::sealed::detail {

Expected<void, std::string> create_sealed_dir(files::FileSystem& fs,
                                              const std::filesystem::path& dir) {
    if (auto made = fs.make_directories(dir, fs_util::kPrivateFolderMode); !made) {
        return unexpected(posix::os_error_message("create sealed dir", made.error()));
    }
    return {};
}

Expected<void, std::string> write_sealed(files::FileSystem& fs, const std::filesystem::path& dir,
                                         std::string_view sealed) {
    // The name depends only on the content, so the same sealed bytes always map to the same path.
    const std::filesystem::path path = dir / (contract::sha256_hex(sealed) + ".sealed");
    if (auto written = fs.replace_file(path, sealed, 0600, files::ModeRule::MaskedByUmask);
        !written) {
        // The message names the displayed path, so a failure shows which blob was being written.
        return unexpected(
            posix::os_error_message("write " + fs_util::path_display(path), written.error()));
    }
    return {};
}

}  // namespace corvane::core::sealed::detail
