// shell-state.json: the settings reader on arbitrary bytes, and the round trip through its writer.
//
// The parse of a text and the load of a file holding that text must agree, and whatever reads must
// read back the same from the bytes the writer produces for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/core/file_system.h"
#include "corvane/shell/settings.h"
#include "corvane/test_support/temp_dir.h"

namespace files = corvane::core::files;
namespace settings = corvane::shell::settings;

namespace {

const std::filesystem::path& home() {
    return corvane::test_support::process_temp_dir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = settings::ShellSettings::parse(text);

    {
        std::ofstream file(home() / "shell-state.json", std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const auto loaded = settings::ShellSettings::load(home(), files::posix_file_system());
    if (loaded != parsed.value_or(settings::ShellSettings{})) {
        std::abort();
    }
    if (parsed && settings::ShellSettings::parse(parsed->file_text()) != parsed) {
        std::abort();
    }
    return 0;
}
