#include "fixtures.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace corvane::bench {

std::string typical_manifest_json() {
    const std::string signature(412, 'Q');  // a base64 minisign-style signature is about this long
    std::string text =
        "{\n"
        "  \"version\": \"0.3.1\",\n"
        "  \"notes\": \"Pairing codes refresh faster; the tray menu follows the "
        "system language.\\nFixes a crash when the home directory is read-only.\",\n"
        "  \"pub_date\": \"2026-12-01T09:30:00Z\",\n"
        "  \"min_supported_version\": \"0.2.0\",\n"
        "  \"platforms\": {\n";
    const char* platforms[] = {"darwin-aarch64", "darwin-universal", "darwin-x86_64"};
    for (int i = 0; i < 3; ++i) {
        text += std::string("    \"") + platforms[i] + "\": {\n" +
                "      \"url\": \"https://releases.example.com/corvane/0.3.1/Corvane_" +
                platforms[i] + ".app.tar.gz\",\n" + "      \"signature\": \"" + signature +
                "\"\n    }" + (i < 2 ? ",\n" : "\n");
    }
    text += "  }\n}\n";
    return text;
}

TempHome::TempHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempHome::~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempHome::write(const std::filesystem::path& relative,
                                      std::string_view text) const {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    return target;
}

}  // namespace corvane::bench
