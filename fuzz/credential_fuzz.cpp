// credential.json: the store's reader on arbitrary bytes, and the round trip through its writer.
//
// Every file that reads must serialize, and what the store writes must read back as the same
// record: otherwise a credential that was loaded once would be lost by the next save.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvane/core/store.h"

namespace store = corvane::core::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto shape = store::parse_file_shape(text);
    if (!shape) {
        return 0;
    }
    const auto written = store::serialize_file_shape(*shape);
    if (!written) {
        std::abort();
    }
    const auto reread = store::parse_file_shape(*written);
    if (!reread || !(*reread == *shape)) {
        std::abort();
    }
    return 0;
}
