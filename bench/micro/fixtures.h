// Typical inputs for the in-process benchmarks: the files a paired installation holds, written to a
// private temporary home that is removed when the fixture ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::bench {

// credential.json of a paired computer, as the store writes it (compact, no session data).
inline constexpr std::string_view kCredentialJson =
    R"({"credential":{"link_id":"lnk_5f0c2a9e-7d41-4b8e-9a63-1c2e8d0f4b57",)"
    R"("token":"4e9b1c7a2f80d36e5a1b9c4d7e2f3a6b8c0d1e4f7a2b5c8d9e0f1a3b6c7d8e9f"},"session":{}})";

// release/latest.json as a release pipeline publishes it: indented, three platforms with URL and
// signature, release notes.
std::string typical_manifest_json();

// shell-state.json as the program writes it once the start-at-login decision is made.
inline constexpr std::string_view kShellStateJson = "{\n  \"autostart_decided\": true\n}";

// A fresh directory under the system's temporary directory, removed with everything in it on
// destruction.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `text` to `relative` under the home, creating parent directories.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const;

  private:
    std::filesystem::path path_;
};

}  // namespace corvane::bench
