// The version is stated once, in CMake's project(); the files that cannot include the generated
// header must follow it.
#include "corvane/app/package_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "corvane/core/update.h"

namespace corvane::app {
namespace {

TEST(PackageInfo, VersionIsAPlainTriple) {
    const auto version = core::update::parse_version(kVersion);
    ASSERT_TRUE(version) << kVersion;
    EXPECT_EQ(std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                  std::to_string(version->patch),
              kVersion);
}

TEST(PackageInfo, NodePackageFollowsTheProjectVersion) {
    std::ifstream file(CORVANE_SOURCE_DIR "/package.json");
    ASSERT_TRUE(file) << "cannot open package.json";
    const auto manifest = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(manifest.is_discarded()) << "package.json is not JSON";
    ASSERT_TRUE(manifest.contains("version") && manifest["version"].is_string());
    EXPECT_EQ(manifest["version"].get<std::string>(), kVersion)
        << "package.json's version must be the one in the top-level CMakeLists.txt project()";
}

}  // namespace
}  // namespace corvane::app
