/*
 * Provides the process-wide file system that routes every path-taking operation. A path spelled
 * under the current home goes through the home's open folder descriptor, with the rest of the
 * path; any other path goes to the plain path-based helpers. use_home opens a new home when the
 * name changes and swaps it in under the mutex, while readers take a copy of the shared pointer,
 * so an operation keeps the home it started with even if another thread replaces it. A home that
 * failed to open makes operations under it return its stored error.
 */
#include "corvane/core/file_system.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "corvane/core/posix.h"

namespace corvane::core::files {
namespace {

// The open home: its name as the caller spells it, and the folder or why there is none.
struct Home {
    std::filesystem::path path;
    posix::UniqueFd folder;
    std::error_code error;  // when `folder` is none
    std::string refusal;    // when the home fails the home rule
};

// Whether `a` and `b` name the same path, a trailing separator aside.
bool same_names(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Drops the empty element that a trailing separator yields, so "/a/b/" and "/a/b" compare
    // equal.
    const auto names = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> parts;
        for (const auto& part : path) {
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    return names(a) == names(b);
}

// `path` relative to `home` when it lies under it, spelled as `home` is: every name of `home`
// first, then at least one more, none of them "..".
std::optional<std::filesystem::path> inside(const std::filesystem::path& home,
                                            const std::filesystem::path& path) {
    // Compares whole names, so "/a/bc" is not inside "/a/b"; for example, home "/a/b" with
    // "/a/b/c/d" gives "c/d", while "/a/b" itself or "/a/b/../x" gives nothing.
    auto at = path.begin();
    for (const auto& part : home) {
        if (part.empty()) continue;  // a trailing separator
        if (at == path.end() || *at != part) return std::nullopt;
        ++at;
    }
    std::filesystem::path rest;
    for (; at != path.end(); ++at) {
        if (*at == "..") return std::nullopt;
        if (!at->empty()) rest /= *at;
    }
    if (rest.empty()) return std::nullopt;
    return rest;
}

class PosixFileSystem final : public FileSystem {
  public:
    Expected<std::string, std::error_code> read_file(const std::filesystem::path& path) override {
        if (auto [home, rest] = under_home(path); home) {
            if (!home->folder) return unexpected(home->error);
            return fs_util::read_file_in(home->folder.get(), *rest);
        }
        return fs_util::read_file(path);
    }
    Expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes, mode_t mode,
                                                 ModeRule rule) override {
        if (auto [home, rest] = under_home(path); home) {
            if (!home->folder) return unexpected(home->error);
            return fs_util::write_file_atomically_in(home->folder.get(), *rest, bytes, mode, rule);
        }
        return fs_util::write_file_atomically(path, bytes, mode, rule);
    }
    Expected<void, std::error_code> make_directories(const std::filesystem::path& path,
                                                     mode_t mode) override {
        // Asking for the home itself reports only whether it opened, since opening the home
        // already made its folders.
        if (auto current = home(); current && same_names(current->path, path)) {
            if (!current->folder) return unexpected(current->error);
            return {};
        }
        if (auto [home, rest] = under_home(path); home) {
            if (!home->folder) return unexpected(home->error);
            return fs_util::make_directories_in(home->folder.get(), *rest, mode);
        }
        return fs_util::make_directories(path, mode);
    }
    Expected<void, std::error_code> remove_file(const std::filesystem::path& path) override {
        if (auto [home, rest] = under_home(path); home) {
            if (!home->folder) return unexpected(home->error);
            return fs_util::remove_file_in(home->folder.get(), *rest);
        }
        return fs_util::remove_file(path);
    }
    void remove_leftovers(const std::filesystem::path& path) override {
        if (auto [home, rest] = under_home(path); home) {
            // A leftover sweep under a home that did not open is skipped silently, as this
            // operation has no error to return.
            if (home->folder) fs_util::remove_leftovers_in(home->folder.get(), *rest);
            return;
        }
        fs_util::remove_leftovers(path);
    }
    Expected<void, std::error_code> append_file(const std::filesystem::path& path,
                                                std::string_view bytes, mode_t mode) override {
        if (auto [home, rest] = under_home(path); home) {
            if (!home->folder) return unexpected(home->error);
            return fs_util::append_file_in(home->folder.get(), *rest, bytes, mode);
        }
        return fs_util::append_file(path, bytes, mode);
    }

    Expected<void, std::string> use_home(const std::filesystem::path& path) {
        auto current = home();
        // A repeat call with the same name keeps the already opened home and its result; the
        // comparison is exact, so "/a/b/" counts as a different home from "/a/b".
        if (!current || current->path != path) {
            auto next = std::make_shared<Home>();
            next->path = path;
            auto opened = fs_util::open_home(path);
            if (opened) {
                next->folder = std::move(*opened);
            } else {
                next->error = opened.error().error;
                // Only a home that breaks the home rule gets a refusal text; one that merely could
                // not be opened still returns success here but fails each later operation with its
                // error.
                if (opened.error().unsafe) next->refusal = opened.error().text;
            }
            // The home is opened before the lock is taken, so slow file system work never holds up
            // readers; the last caller to store wins.
            const std::lock_guard<std::mutex> lock(mutex_);
            home_ = next;
            current = std::move(next);
        }
        if (!current->refusal.empty()) return unexpected(current->refusal);
        return {};
    }

  private:
    // The copied pointer keeps the home alive for the caller even after a concurrent use_home
    // replaces it.
    std::shared_ptr<const Home> home() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return home_;
    }

    // The home and the rest of `path` inside it, or none when `path` is not under the home.
    std::pair<std::shared_ptr<const Home>, std::optional<std::filesystem::path>> under_home(
        const std::filesystem::path& path) const {
        auto current = home();
        // Before any use_home, every path counts as outside the home.
        if (!current) return {};
        auto rest = inside(current->path, path);
        if (!rest) return {};
        return {std::move(current), std::move(rest)};
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Home> home_;
};

PosixFileSystem& posix_instance() {
    // Never destroyed: detached threads may still log while the process exits.
    static PosixFileSystem* const instance = new PosixFileSystem();
    return *instance;
}

}  // namespace

FileSystem& posix_file_system() {
    return posix_instance();
}

Expected<void, std::string> use_home(const std::filesystem::path& home) {
    return posix_instance().use_home(home);
}

}  // namespace corvane::core::files
