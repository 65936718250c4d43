// Typical inputs for the in-process benchmarks: the files a paired installation holds, to be
// written to a private temporary home (the shared TempDir) that is removed when the benchmark ends.
#pragma once

#include <string>
#include <string_view>

#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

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

// The shared scratch directory and file writer.
using test_support::TempDir;
using test_support::write_text;

}  // namespace corvane::bench
