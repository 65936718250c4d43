// The base of every fake file system: each operation goes to a wrapped file system unchanged, so a
// fake overrides only the operations it changes and calls the base for the rest of their work.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/file_system.h"

namespace corvane::test_support {

class ForwardingFileSystem : public core::files::FileSystem {
  public:
    // `target` must outlive this object.
    explicit ForwardingFileSystem(core::files::FileSystem& target) : target_(&target) {}

    Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) override {
        return target_->read_file(path);
    }
    Expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes, mode_t mode,
                                                 core::files::ModeRule rule) override {
        return target_->replace_file(path, bytes, mode, rule);
    }
    Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                     mode_t mode) override {
        return target_->make_directories(path, mode);
    }
    Expected<void, std::error_code> remove_file(const std::filesystem::path& path) override {
        return target_->remove_file(path);
    }
    void remove_leftovers(const std::filesystem::path& path) override {
        target_->remove_leftovers(path);
    }
    Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                                std::string_view bytes, mode_t mode) override {
        return target_->append_file(path, bytes, mode);
    }

  private:
    core::files::FileSystem* target_;
};

}  // namespace corvane::test_support
