// latest.json: Manifest::from_json on arbitrary bytes, then the verdict and its debug text for the
// running version, as the runtime does with a manifest it could read.
//
// A manifest that reads must read again the same from the same text with white space around it
// (the only thing allowed around the value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvane/core/update.h"

namespace update = corvane::core::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = update::Manifest::from_json(text);
    if (!manifest) {
        return 0;
    }
    const auto again = update::Manifest::from_json(" \t\r\n" + std::string(text) + "\n ");
    if (!again || !(*again == *manifest)) {
        std::abort();
    }
    update::UpdateManager manager("0.2.0", "darwin-universal");
    (void)manager.check(*manifest);
    (void)update::debug_text(manager.last_verdict);
    return 0;
}
