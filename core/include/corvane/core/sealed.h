// A directory of sealed blobs: every blob is sealed by the sealer before it is written.
//
// No lock: the store lives inside the executor's trace sink, under the executor's mutex.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/core/expected.h"
#include "corvane/core/file_system.h"

namespace corvane::core::sealed {

// Turns a blob into its sealed form, or fails with an error text (returned to the caller
// unchanged).
template <typename S>
concept Sealer = requires(const S& sealer, std::string_view blob) {
    { sealer.seal(blob) } -> std::same_as<Expected<std::string, std::string>>;
};

namespace detail {
// Creates the directory with parents (each 0700, whatever the mask); "create sealed dir: {system
// error}".
Expected<void, std::string> create_sealed_dir(files::FileSystem& fs,
                                              const std::filesystem::path& dir);
// Writes sealed bytes as "{sha256 of the bytes}.sealed" in the directory, atomically, mode 0600;
// failure "write {path}: {system error}".
Expected<void, std::string> write_sealed(files::FileSystem& fs, const std::filesystem::path& dir,
                                         std::string_view sealed);
}  // namespace detail

template <Sealer S>
class SealedBlobStore {
  public:
    // Creates the directory and every missing parent, each private to this user (0700 whatever the
    // process's file-creation mask); an existing directory is success and keeps its mode. Fails
    // with "create sealed dir: {}" and the system's error text ("{description} (os error {n})").
    // Every file operation goes through `fs`, which must outlive the store.
    static Expected<SealedBlobStore, std::string> create(
        std::filesystem::path dir, S sealer = S{},
        files::FileSystem& fs = files::posix_file_system()) {
        if (auto made = detail::create_sealed_dir(fs, dir); !made) return unexpected(made.error());
        return SealedBlobStore(std::move(dir), std::move(sealer), fs);
    }

    // Seals the blob, then stores it in the directory under the hex SHA-256 of its sealed form. A
    // sealing failure is returned unchanged and nothing is written.
    Expected<void, std::string> put(std::string_view blob) const {
        Expected<std::string, std::string> sealed = sealer_.seal(blob);
        if (!sealed) return unexpected(std::move(sealed).error());
        return detail::write_sealed(*fs_, dir_, *sealed);
    }

    const std::filesystem::path& dir() const { return dir_; }

  private:
    SealedBlobStore(std::filesystem::path dir, S sealer, files::FileSystem& fs)
        : fs_(&fs), dir_(std::move(dir)), sealer_(std::move(sealer)) {}

    files::FileSystem* fs_;
    std::filesystem::path dir_;
    [[no_unique_address]] S sealer_;
};

}  // namespace corvane::core::sealed
