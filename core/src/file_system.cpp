#include "corvane/core/file_system.h"

namespace corvane::core::files {
namespace {

class PosixFileSystem final : public FileSystem {
  public:
    Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) override {
        return fs_util::read_file(path);
    }
    Expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes, mode_t mode,
                                                 ModeRule rule) override {
        return fs_util::write_file_atomically(path, bytes, mode, rule);
    }
    Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                     mode_t mode) override {
        return fs_util::make_directories(path, mode);
    }
    Expected<void, std::error_code> remove_file(const std::filesystem::path& path) override {
        return fs_util::remove_file(path);
    }
    void remove_leftovers(const std::filesystem::path& path) override {
        fs_util::remove_leftovers(path);
    }
    Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                                std::string_view bytes, mode_t mode) override {
        return fs_util::append_file(path, bytes, mode);
    }
};

}  // namespace

FileSystem& posix_file_system() {
    // Never destroyed: detached threads may still log while the process exits.
    static PosixFileSystem* const instance = new PosixFileSystem();
    return *instance;
}

}  // namespace corvane::core::files
