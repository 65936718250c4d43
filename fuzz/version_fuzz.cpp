// Version texts: update::parse_version on arbitrary bytes, and the verdict of the running version
// against a manifest that carries the input as its latest and as its minimum version.
//
// Beyond "no crash", it checks what must hold for every input: a text that parses has exactly two
// full stops once trimmed, and parsing is the same whether the text is given as is or with a blank
// on each side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/core/update.h"

namespace update = corvane::core::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto parsed = update::parse_version(text);
    const auto padded = update::parse_version(" " + std::string(text) + "\n");
    if (parsed.has_value() != padded.has_value() || (parsed && *parsed != *padded)) {
        std::abort();
    }
    if (parsed) {
        std::size_t stops = 0;
        for (const char c : text) {
            stops += c == '.' ? 1 : 0;
        }
        if (stops != 2) {
            std::abort();
        }
    }

    update::Manifest manifest;
    manifest.version = std::string(text);
    manifest.min_supported_version = "0.1.0";
    update::UpdateManager manager("0.2.0", "darwin-universal");
    const auto verdict = manager.check(manifest);
    if (verdict.has_value() != parsed.has_value()) {
        std::abort();
    }
    (void)update::debug_text(manager.last_verdict);

    manifest.min_supported_version = std::string(text);
    manifest.version = "0.3.0";
    (void)update::debug_text(update::verdict("0.2.0", manifest));
    return 0;
}
