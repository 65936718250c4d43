// shell-state.json: the settings reader on arbitrary bytes, and the round trip through its writer.
//
// The parse of a text and the load of a file holding that text must agree, and whatever reads must
// read back the same from the bytes the writer produces for it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "corvane/shell/settings.h"

namespace settings = corvane::shell::settings;

namespace {

std::filesystem::path g_home;

void remove_home() {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    g_home = pattern;
    std::atexit(remove_home);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = settings::ShellSettings::parse(text);

    {
        std::ofstream file(g_home / "shell-state.json", std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const auto loaded = settings::ShellSettings::load(g_home);
    if (loaded != parsed.value_or(settings::ShellSettings{})) {
        std::abort();
    }
    if (parsed && settings::ShellSettings::parse(parsed->file_text()) != parsed) {
        std::abort();
    }
    return 0;
}
