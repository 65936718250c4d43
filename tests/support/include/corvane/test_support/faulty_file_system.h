// A FileSystem for tests that wraps a real one and fails on demand, in the manner of a process
// limit or a file-creation mask but without touching the process: the test asks for the fault,
// and every other call reaches the wrapped file system unchanged (through ForwardingFileSystem).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/file_system.h"
#include "corvane/test_support/forwarding_file_system.h"

namespace corvane::test_support {

class FaultyFileSystem final : public ForwardingFileSystem {
  public:
    enum class Op { Read, Replace, MakeDirectories, Remove, Append };

    explicit FaultyFileSystem(core::files::FileSystem& real = core::files::posix_file_system())
        : ForwardingFileSystem(real) {}

    // Every later call of `op` fails with `errnum` and changes nothing on disk.
    void fail(Op op, int errnum) { failures_[op] = errnum; }
    void heal(Op op) { failures_.erase(op); }
    // A replacement longer than `bytes` fails with EFBIG and leaves the old file, as a file-size
    // limit would; nullopt lifts the limit.
    void limit_file_size(std::optional<std::size_t> bytes) { size_limit_ = bytes; }
    // The file-creation mask this file system applies to new files and directories, in place of
    // the process's own.
    void set_creation_mask(mode_t mask) { mask_ = mask; }

    Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) override {
        if (auto injected = injected_error(Op::Read)) return unexpected(*injected);
        return ForwardingFileSystem::read_file(path);
    }
    Expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes, mode_t mode,
                                                 core::files::ModeRule rule) override {
        if (auto injected = injected_error(Op::Replace)) return unexpected(*injected);
        if (size_limit_ && bytes.size() > *size_limit_) return unexpected(error(EFBIG));
        if (mask_ && rule == core::files::ModeRule::MaskedByUmask) {
            return ForwardingFileSystem::replace_file(path, bytes, mode & ~*mask_,
                                                      core::files::ModeRule::Exact);
        }
        return ForwardingFileSystem::replace_file(path, bytes, mode, rule);
    }
    Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                     mode_t mode) override {
        if (auto injected = injected_error(Op::MakeDirectories)) return unexpected(*injected);
        return ForwardingFileSystem::make_directories(path, mask_ ? mode & ~*mask_ : mode);
    }
    Expected<void, std::error_code> remove_file(const std::filesystem::path& path) override {
        if (auto injected = injected_error(Op::Remove)) return unexpected(*injected);
        return ForwardingFileSystem::remove_file(path);
    }
    void remove_leftovers(const std::filesystem::path& path) override {
        if (injected_error(Op::Remove)) return;
        ForwardingFileSystem::remove_leftovers(path);
    }
    Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                                std::string_view bytes, mode_t mode) override {
        if (auto injected = injected_error(Op::Append)) return unexpected(*injected);
        return ForwardingFileSystem::append_file(path, bytes, mask_ ? mode & ~*mask_ : mode);
    }

  private:
    static std::error_code error(int errnum) { return {errnum, std::system_category()}; }
    std::optional<std::error_code> injected_error(Op op) const {
        const auto found = failures_.find(op);
        if (found == failures_.end()) return std::nullopt;
        return error(found->second);
    }

    std::map<Op, int> failures_;
    std::optional<std::size_t> size_limit_;
    std::optional<mode_t> mask_;
};

}  // namespace corvane::test_support
