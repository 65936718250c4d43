/*
 * Builds the release manifest text that the parse and read benchmarks consume: a fixed header with
 * version, notes, date and minimum version, then one platform entry per name, each with a download
 * URL and a filler signature.
 */
#include "fixtures.h"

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
    // The count matches the three names above. Only the last entry omits the trailing comma, so
    // the result stays valid JSON.
    for (int i = 0; i < 3; ++i) {
        text += std::string("    \"") + platforms[i] + "\": {\n" +
                "      \"url\": \"https://releases.example.com/corvane/0.3.1/Corvane_" +
                platforms[i] + ".app.tar.gz\",\n" + "      \"signature\": \"" + signature +
                "\"\n    }" + (i < 2 ? ",\n" : "\n");
    }
    text += "  }\n}\n";
    return text;
}

}  // namespace corvane::bench
